// What the parts of the socket library share: the calling thread's last error,
// the one translation of the system's error numbers into ours, the handle
// checks, and the machine's own host name and interface addresses. Include after
// platform/sockets/SocketApi.h and before any system socket header (the option
// aliases below must be taken first).
#pragma once

#include "platform/sockets/SocketApi.h"

#include <array>
#include <string>
#include <vector>

namespace wslib {

// Our option values, under names that the system's macros do not shadow.
constexpr int kSolSocket = ws::SOL_SOCKET;
constexpr int kSoDebug = ws::SO_DEBUG;
constexpr int kSoAcceptConn = ws::SO_ACCEPTCONN;
constexpr int kSoReuseAddr = ws::SO_REUSEADDR;
constexpr int kSoKeepAlive = ws::SO_KEEPALIVE;
constexpr int kSoDontRoute = ws::SO_DONTROUTE;
constexpr int kSoBroadcast = ws::SO_BROADCAST;
constexpr int kSoLinger = ws::SO_LINGER;
constexpr int kSoOobInline = ws::SO_OOBINLINE;
constexpr int kSoSndBuf = ws::SO_SNDBUF;
constexpr int kSoRcvBuf = ws::SO_RCVBUF;
constexpr int kSoSndTimeo = ws::SO_SNDTIMEO;
constexpr int kSoRcvTimeo = ws::SO_RCVTIMEO;
constexpr int kSoError = ws::SO_ERROR;
constexpr int kSoType = ws::SO_TYPE;
constexpr int kSoOriginalDestination = ws::SO_ORIGINAL_DESTINATION;
constexpr int kIpProtoTcp = ws::IPPROTO_TCP;
constexpr int kTcpNoDelay = ws::TCP_NODELAY;
constexpr int kAfInet = ws::AF_INET;
constexpr int kAfInet6 = ws::AF_INET6;
constexpr int kIpProtoIpv6 = ws::IPPROTO_IPV6;
constexpr int kIpv6V6Only = ws::IPV6_V6ONLY;
constexpr int kAiPassive = ws::AI_PASSIVE;
constexpr int kAiCanonName = ws::AI_CANONNAME;
constexpr int kAiNumericHost = ws::AI_NUMERICHOST;
constexpr int kNiNumericHost = ws::NI_NUMERICHOST;
constexpr int kNiNameReqd = ws::NI_NAMEREQD;
constexpr int kNiNumericServ = ws::NI_NUMERICSERV;
constexpr long kFionRead = ws::FIONREAD;
constexpr long kFionBio = ws::FIONBIO;
constexpr long kSiocAtMark = ws::SIOCATMARK;
constexpr ws::u_long kInaddrNone = ws::INADDR_NONE;

// The calling thread's last error (WSAGetLastError).
void SetError(int code);
int GetError();

// Our error number for a system errno value (WSASYSCALLFAILURE when there is no
// closer one).
int FromErrno(int errnoValue);
// Our error number for a name-service h_errno value.
int FromHostError(int hostError);

// Records FromErrno(errno) and returns SOCKET_ERROR.
int FailErrno();
// Records code and returns SOCKET_ERROR.
int Fail(int code);

// The descriptor of s, or -1 (with WSAENOTSOCK recorded) when s is not one of
// the process's sockets.
int SocketFd(SOCKET s);

// An IPv4 address as 4 bytes in network byte order.
using Address4 = std::array<char, 4>;

// The machine's host name into name; false (nothing recorded, name unchanged)
// when the system cannot give it.
bool ReadOwnHostName(std::string& name);
// True when name is the machine's host name, letter case aside; false for a null
// name or when the host name cannot be read.
bool IsOwnHostName(const char* name);
// The IPv4 addresses of the interfaces that are up, loopback interfaces left
// out, in the order the system lists them, each once. Empty when there are none
// or the system cannot list them.
std::vector<Address4> InterfaceAddresses();
// The same for IPv6: the addresses of the interfaces that are up, loopback
// interfaces left out, link-local ones with their interface as the scope.
std::vector<ws::sockaddr_in6> InterfaceAddresses6();

// The length of an address of family (sockaddr_in or sockaddr_in6); 0 for
// another family.
int AddressLength(int family);
// Copies a system address of length into out (room for outLength bytes),
// giving an IPv4-mapped IPv6 address as the plain IPv4 address; sets outLength
// to the length written. False when it does not fit.
bool CopyOutAddress(const void* address, int length, void* out, int& outLength);

} // namespace wslib
