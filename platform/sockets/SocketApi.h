// The interface of Corvex's socket library: the stream-socket calls of the
// relay in their classic shape (handles, byte buffers, per-thread host and
// service records, error numbers read with WSAGetLastError), implemented over
// POSIX sockets in a shared library that the relay loads by name at run time.
//
// Everything here is our own definition. The record and address types live in
// namespace ws so that they never meet the C library's types of the same name;
// the structures that cross into the system (sockaddr, sockaddr_in, in_addr)
// have the system's layout, so the library passes them straight through.
//
// The library exports each entry point with the prefix "ws_" (ws_accept,
// ws_WSAStartup, ws___WSAFDIsSet ...). The prefix keeps the library from
// interposing on the C library's functions of the plain names; the binding
// resolves entry points by their plain names (FindSocketEntryPoint adds the
// prefix).
//
// Failures return the failure value of the call (SOCKET_ERROR, INVALID_SOCKET,
// a null record, INADDR_NONE) and leave an error number of the table below for
// WSAGetLastError on the calling thread. Records returned by the look-ups belong
// to the calling thread and stay valid until its next look-up of the same kind.
#pragma once

// The constants below share their names with the system's socket macros; a file
// that needs both includes this header first and refers to ours before the
// system's headers come in (the library does so through its own aliases).
#if defined(AF_INET) || defined(SOL_SOCKET) || defined(INADDR_ANY) || defined(FIONBIO)
#error "platform/sockets/SocketApi.h must be included before the system's socket headers"
#endif

#include "platform/sockets/SocketHandle.h"

#include <cstdint>

// The entry points are the library's exported interface.
#define WS_API __attribute__((visibility("default")))

namespace ws {

using u_char = std::uint8_t;
using u_short = std::uint16_t;
using u_int = std::uint32_t;
using u_long = std::uint32_t; // 32 bits, as in the classic interface

// Address families, socket types and protocols (the values are the system's).
constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int AF_INET6 = 10;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int IPPROTO_IP = 0;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;
constexpr int IPPROTO_IPV6 = 41;

constexpr u_long INADDR_ANY = 0x00000000;
constexpr u_long INADDR_LOOPBACK = 0x7f000001; // host byte order
constexpr u_long INADDR_NONE = 0xffffffff;     // the invalid address

// shutdown directions.
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// recv and send flags.
constexpr int MSG_OOB = 0x1;
constexpr int MSG_PEEK = 0x2;
constexpr int MSG_DONTROUTE = 0x4;
// Ours, beyond the classic set: more bytes follow at once, so the system may hold
// this send back to fill a whole segment (the next send without it pushes it).
constexpr int MSG_MORE_FOLLOWS = 0x10000;
// Ours: a receive that finds nothing waiting fails with WSAEWOULDBLOCK at once.
constexpr int MSG_NO_WAIT = 0x20000;

// Socket options (classic numbering; the library maps them to the system's).
constexpr int SOL_SOCKET = 0xffff;
constexpr int SO_DEBUG = 0x0001;
constexpr int SO_ACCEPTCONN = 0x0002;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_KEEPALIVE = 0x0008;
constexpr int SO_DONTROUTE = 0x0010;
constexpr int SO_BROADCAST = 0x0020;
constexpr int SO_LINGER = 0x0080;
constexpr int SO_OOBINLINE = 0x0100;
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int SO_SNDTIMEO = 0x1005; // milliseconds, a 32-bit value
constexpr int SO_RCVTIMEO = 0x1006; // milliseconds, a 32-bit value
constexpr int SO_ERROR = 0x1007;    // the pending error as an error number of this table
constexpr int SO_TYPE = 0x1008;
// Ours: the local address and port that a connection accepted here was made to
// before the system redirected it to this socket, as a socket address (the
// socket's own address when nothing redirected it). getsockopt only.
constexpr int SO_ORIGINAL_DESTINATION = 0x7001;
constexpr int TCP_NODELAY = 0x0001; // level IPPROTO_TCP
constexpr int IPV6_V6ONLY = 27;     // level IPPROTO_IPV6: nonzero, IPv6 peers only

// ioctlsocket commands.
constexpr long FIONREAD = 0x4004667F;   // bytes ready to be received
constexpr long FIONBIO = 0x8004667EL;   // nonzero: non-blocking mode
constexpr long SIOCATMARK = 0x40047307; // whether all urgent data has been read

// Error numbers (WSAGetLastError, WSAStartup's result, SO_ERROR).
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAENOTEMPTY = 10066;
constexpr int WSAEUSERS = 10068;
constexpr int WSAEDQUOT = 10069;
constexpr int WSAESTALE = 10070;
constexpr int WSAEREMOTE = 10071;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSASYSCALLFAILURE = 10107; // a system failure without a closer number
constexpr int WSAHOST_NOT_FOUND = 11001; // the name service knows no such host
constexpr int WSATRY_AGAIN = 11002;      // the name service did not answer in time
constexpr int WSANO_RECOVERY = 11003;    // the name service failed
constexpr int WSANO_DATA = 11004;        // the name is known but has no address

// Errors that the binding's stand-ins for missing entry points report.
constexpr int ERROR_CALL_NOT_IMPLEMENTED = 120;

struct in_addr {
    u_long s_addr; // network byte order
};

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    std::int16_t sin_family; // AF_INET
    u_short sin_port;        // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};

// IPv6 addresses (beyond the classic set; the layouts are the system's).
struct in6_addr {
    u_char s6_addr[16];
};

struct sockaddr_in6 {
    std::int16_t sin6_family; // AF_INET6
    u_short sin6_port;        // network byte order
    u_long sin6_flowinfo;
    in6_addr sin6_addr;
    u_long sin6_scope_id; // the interface of a link-local address; 0 for none
};

// Room for an address of either family.
struct alignas(8) sockaddr_storage {
    u_short ss_family;
    char ss_data[126];
};

// Name and address look-ups of both families (beyond the classic set).
constexpr int AI_PASSIVE = 0x01;     // no node: the "any" address instead of loopback
constexpr int AI_CANONNAME = 0x02;   // the first answer carries the official name
constexpr int AI_NUMERICHOST = 0x04; // the node must be an address text; no name service
constexpr int NI_NUMERICHOST = 0x01; // the address as text, no reverse look-up
constexpr int NI_NAMEREQD = 0x04;    // fail instead of giving the address text
constexpr int NI_NUMERICSERV = 0x08; // the port as a number
constexpr int NI_MAXHOST = 1025;
constexpr int NI_MAXSERV = 32;
constexpr int INET6_ADDRSTRLEN = 46; // the longest IPv6 text without a scope, with its NUL

// One answer of getaddrinfo; the list belongs to the library until freeaddrinfo.
struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    int ai_addrlen;
    char* ai_canonname;
    sockaddr* ai_addr;
    addrinfo* ai_next;
};

struct linger {
    u_short l_onoff;
    u_short l_linger; // seconds
};

struct timeval {
    std::int32_t tv_sec;
    std::int32_t tv_usec;
};

// A set of sockets for select: a count and an array of handles, so that any
// handle value can be a member (there is no bit per descriptor number).
constexpr u_int FD_SETSIZE_MAX = 64;
struct fd_set {
    u_int fd_count;
    SOCKET fd_array[FD_SETSIZE_MAX];
};

inline void FdZero(fd_set& set) {
    set.fd_count = 0;
}
// Adds s unless present; a full set stays as it is.
inline void FdSet(SOCKET s, fd_set& set) {
    for (u_int i = 0; i < set.fd_count; ++i) {
        if (set.fd_array[i] == s) {
            return;
        }
    }
    if (set.fd_count < FD_SETSIZE_MAX) {
        set.fd_array[set.fd_count++] = s;
    }
}

struct hostent {
    char* h_name;            // official name
    char** h_aliases;        // alias names, ending with a null pointer
    std::int16_t h_addrtype; // AF_INET
    std::int16_t h_length;   // 4
    char** h_addr_list;      // 4-byte addresses in network byte order, ending with a null pointer
};

struct servent {
    char* s_name;        // official service name
    char** s_aliases;    // alias names, ending with a null pointer
    std::int16_t s_port; // network byte order
    char* s_proto;       // "tcp", "udp" ...
};

struct protoent {
    char* p_name;
    char** p_aliases;
    std::int16_t p_proto;
};

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;
struct WSADATA {
    std::uint16_t wVersion;     // the version the caller will use
    std::uint16_t wHighVersion; // the highest version the library offers
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    std::uint16_t iMaxSockets;
    std::uint16_t iMaxUdpDg;
    char* lpVendorInfo;
};

// Version words: low byte major, high byte minor.
constexpr std::uint16_t MakeVersion(std::uint8_t major, std::uint8_t minor) {
    return static_cast<std::uint16_t>(major | (minor << 8));
}

} // namespace ws

// The entry points, under their exported names. Callers outside the library go
// through a table resolved at run time (relay/SocketEntryTable.h), never through
// these declarations; they fix the signatures both sides agree on.
extern "C" {
WS_API SOCKET ws_accept(SOCKET s, ws::sockaddr* addr, int* addrlen);
WS_API int ws_bind(SOCKET s, const ws::sockaddr* name, int namelen);
WS_API int ws_closesocket(SOCKET s);
WS_API int ws_connect(SOCKET s, const ws::sockaddr* name, int namelen);
WS_API int ws_ioctlsocket(SOCKET s, long cmd, ws::u_long* argp);
WS_API int ws_getpeername(SOCKET s, ws::sockaddr* name, int* namelen);
WS_API int ws_getsockname(SOCKET s, ws::sockaddr* name, int* namelen);
WS_API int ws_getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
WS_API ws::u_long ws_htonl(ws::u_long hostlong);
WS_API ws::u_short ws_htons(ws::u_short hostshort);
WS_API ws::u_long ws_inet_addr(const char* cp);
WS_API char* ws_inet_ntoa(ws::in_addr in);
WS_API int ws_listen(SOCKET s, int backlog);
WS_API ws::u_long ws_ntohl(ws::u_long netlong);
WS_API ws::u_short ws_ntohs(ws::u_short netshort);
WS_API int ws_recv(SOCKET s, char* buf, int len, int flags);
WS_API int ws_recvfrom(SOCKET s, char* buf, int len, int flags, ws::sockaddr* from, int* fromlen);
WS_API int ws_select(int nfds, ws::fd_set* readfds, ws::fd_set* writefds, ws::fd_set* exceptfds,
                     const ws::timeval* timeout);
WS_API int ws_send(SOCKET s, const char* buf, int len, int flags);
WS_API int ws_sendto(SOCKET s, const char* buf, int len, int flags, const ws::sockaddr* to,
                     int tolen);
WS_API int ws_setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
WS_API int ws_shutdown(SOCKET s, int how);
WS_API SOCKET ws_socket(int af, int type, int protocol);
WS_API ws::hostent* ws_gethostbyaddr(const char* addr, int len, int type);
WS_API ws::hostent* ws_gethostbyname(const char* name);
WS_API int ws_gethostname(char* name, int namelen);
WS_API ws::servent* ws_getservbyport(int port, const char* proto);
WS_API ws::servent* ws_getservbyname(const char* name, const char* proto);
WS_API ws::protoent* ws_getprotobynumber(int number);
WS_API ws::protoent* ws_getprotobyname(const char* name);
// Beyond Windows Sockets 1.1. getaddrinfo and getnameinfo return 0 or one of
// the error numbers above (also left for WSAGetLastError); inet_pton returns 1,
// 0 for a text that is not an address of family af, -1 for another family.
// getaddrinfo's answer for the machine's own host name lists the addresses of
// the interfaces that are up first (loopback left out, IPv6 link-local ones
// with their scope), as gethostbyname does. Addresses of both families are
// taken by bind and connect; accept, getpeername, getsockname and recvfrom give
// an IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the plain IPv4 address.
WS_API int ws_getaddrinfo(const char* node, const char* service, const ws::addrinfo* hints,
                          ws::addrinfo** result);
WS_API void ws_freeaddrinfo(ws::addrinfo* list);
WS_API int ws_getnameinfo(const ws::sockaddr* address, int length, char* host, int hostLength,
                          char* service, int serviceLength, int flags);
WS_API int ws_inet_pton(int af, const char* text, void* address);
WS_API const char* ws_inet_ntop(int af, const void* address, char* text, int size);
WS_API int ws_WSAStartup(std::uint16_t wVersionRequested, ws::WSADATA* lpWSAData);
WS_API int ws_WSACleanup();
WS_API void ws_WSASetLastError(int iError);
WS_API int ws_WSAGetLastError();
// Exported as "ws___WSAFDIsSet": nonzero when s is a member of set.
WS_API int ws_WSAFDIsSet(SOCKET s, ws::fd_set* set) __asm__("ws___WSAFDIsSet");
}
