// The socket calls of the library over POSIX sockets: creation, binding,
// listening, accepting, connecting, sending, receiving, options, shutdown,
// close and select. Handles are the system's descriptors. A call interrupted by
// a signal is resumed; sends never raise SIGPIPE; new descriptors are not
// inherited by programs that the process starts.
#include "platform/sockets/library/LibraryInternal.h"
#include "platform/sockets/library/PortLoan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace wslib;

// Our address structures are passed to the system as they are.
static_assert(sizeof(ws::sockaddr) == sizeof(::sockaddr));
static_assert(sizeof(ws::sockaddr_in) == sizeof(::sockaddr_in));
static_assert(offsetof(ws::sockaddr_in, sin_port) == offsetof(::sockaddr_in, sin_port));
static_assert(offsetof(ws::sockaddr_in, sin_addr) == offsetof(::sockaddr_in, sin_addr));
static_assert(kAfInet == AF_INET);
static_assert(kAfInet6 == AF_INET6);
static_assert(sizeof(ws::sockaddr_in6) == sizeof(::sockaddr_in6));
static_assert(offsetof(ws::sockaddr_in6, sin6_port) == offsetof(::sockaddr_in6, sin6_port));
static_assert(offsetof(ws::sockaddr_in6, sin6_addr) == offsetof(::sockaddr_in6, sin6_addr));
static_assert(offsetof(ws::sockaddr_in6, sin6_scope_id) == offsetof(::sockaddr_in6, sin6_scope_id));
static_assert(sizeof(ws::sockaddr_storage) == sizeof(::sockaddr_storage));

namespace {

// Accept reports some failures of a connection that is still in the queue (it
// was reset or aborted before it could be taken); those concern that peer only,
// and the listening socket goes on with the next connection.
bool IsPendingConnectionError(int e) {
    // ws_accept retries on these codes without telling its caller. A code belongs here only if the
    // next accept can succeed: EMFILE or EOPNOTSUPP would come back at once on each try and turn
    // the retry into an endless loop.
    switch (e) {
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNRESET:
        return true;
    default:
        return false;
    }
}

// The system's level and option for ours; false when we have no such option.
bool SystemOption(int level, int name, int& sysLevel, int& sysName) {
    if (level == kSolSocket) {
        sysLevel = SOL_SOCKET;
        switch (name) {
        case kSoDebug:
            sysName = SO_DEBUG;
            return true;
        case kSoAcceptConn:
            sysName = SO_ACCEPTCONN;
            return true;
        case kSoReuseAddr:
            sysName = SO_REUSEADDR;
            return true;
        case kSoKeepAlive:
            sysName = SO_KEEPALIVE;
            return true;
        case kSoDontRoute:
            sysName = SO_DONTROUTE;
            return true;
        case kSoBroadcast:
            sysName = SO_BROADCAST;
            return true;
        case kSoLinger:
            sysName = SO_LINGER;
            return true;
        case kSoOobInline:
            sysName = SO_OOBINLINE;
            return true;
        case kSoSndBuf:
            sysName = SO_SNDBUF;
            return true;
        case kSoRcvBuf:
            sysName = SO_RCVBUF;
            return true;
        case kSoSndTimeo:
            sysName = SO_SNDTIMEO;
            return true;
        case kSoRcvTimeo:
            sysName = SO_RCVTIMEO;
            return true;
        case kSoError:
            sysName = SO_ERROR;
            return true;
        case kSoType:
            sysName = SO_TYPE;
            return true;
        default:
            return false;
        }
    }
    if (level == kIpProtoIpv6 && name == kIpv6V6Only) {
        sysLevel = IPPROTO_IPV6;
        sysName = IPV6_V6ONLY;
        return true;
    }
    if (level == kIpProtoTcp && name == kTcpNoDelay) {
        sysLevel = IPPROTO_TCP;
        sysName = TCP_NODELAY;
        return true;
    }
    return false;
}

// The system's send flags for ours; sends never raise SIGPIPE.
int SystemSendFlags(int flags) {
    // The out-of-band and don't-route bits pass through by value. A bit that is neither of these
    // nor MSG_MORE_FOLLOWS is dropped without an error.
    int sys = MSG_NOSIGNAL | (flags & (MSG_OOB | MSG_DONTROUTE));
    if (flags & ws::MSG_MORE_FOLLOWS)
        sys |= MSG_MORE;
    return sys;
}

// The system's receive flags for ours.
int SystemReceiveFlags(int flags) {
    // MSG_NO_WAIT makes just this one call non-blocking and leaves the socket's own mode alone.
    // Other unknown bits are dropped, as for sends.
    int sys = flags & (MSG_OOB | MSG_PEEK);
    if (flags & ws::MSG_NO_WAIT)
        sys |= MSG_DONTWAIT;
    return sys;
}

// How long a blocking connect on fd may wait: the socket's send time limit, as
// the system applies it to connect too; -1 for no limit of its own.
int ConnectLimitMs(int fd) {
    ::timeval tv{};
    socklen_t len = sizeof(tv);
    // A zero timeval is how the system says "no limit", so it becomes -1, which poll takes as
    // waiting without end. A failed query is treated the same way.
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, &len) != 0 ||
        (tv.tv_sec == 0 && tv.tv_usec == 0))
        return -1;
    // Microseconds are rounded up, so that a tiny limit does not become 0 and time out at once: 1
    // s and 500 us give 1000 + (500 + 999) / 1000 = 1001 ms.
    return static_cast<int>(tv.tv_sec * 1000 + (tv.tv_usec + 999) / 1000);
}

// Checks an address argument: present and long enough for an IPv4 address.
bool ValidAddressLength(const void* addr, int len) {
    // The length is signed, and a negative one fails here too because sizeof is cast to int before
    // the comparison. Longer buffers are accepted; the callers use only the first
    // sizeof(sockaddr_in) bytes.
    return addr != nullptr && len >= static_cast<int>(sizeof(ws::sockaddr_in));
}

// The length of the address argument for the system: its family's; 0 when it
// is absent, of another family or shorter than that.
socklen_t GivenAddressLength(const ws::sockaddr* addr, int len) {
    if (addr == nullptr || len < static_cast<int>(sizeof(ws::u_short)))
        return 0;
    const int wanted = AddressLength(addr->sa_family);
    return wanted != 0 && len >= wanted ? static_cast<socklen_t>(wanted) : 0;
}

// Whether the address (length bytes, its family's) is that family's wildcard:
// every address of the machine, the only one the port helper binds.
bool IsWildcardAddress(const ws::sockaddr* name, socklen_t length) {
    ::sockaddr_storage address{};
    std::memcpy(&address, name, std::min<std::size_t>(length, sizeof address));
    if (address.ss_family == AF_INET)
        return reinterpret_cast<const ::sockaddr_in&>(address).sin_addr.s_addr == htonl(INADDR_ANY);
    if (address.ss_family == AF_INET6)
        return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const ::sockaddr_in6&>(address).sin6_addr);
    return false;
}

// For an IPv6 address: whether the socket takes IPv6 peers only.
bool IsIpv6Only(int fd, const ws::sockaddr* name) {
    int only = 0;
    socklen_t length = sizeof only;
    return name->sa_family == AF_INET6 &&
           ::getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, &length) == 0 && only != 0;
}

// The peer's or the socket's own address (query is getpeername or getsockname).
int EndpointAddress(SOCKET s, ws::sockaddr* name, int* namelen,
                    int (*query)(int, ::sockaddr*, socklen_t*)) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    if (namelen == nullptr || !ValidAddressLength(name, *namelen)) {
        return Fail(ws::WSAEFAULT);
    }
    ::sockaddr_storage address{};
    socklen_t len = sizeof(address);
    if (query(fd, reinterpret_cast<::sockaddr*>(&address), &len) != 0) {
        return FailErrno();
    }
    return CopyOutAddress(&address, static_cast<int>(len), name, *namelen) ? 0
                                                                           : Fail(ws::WSAEFAULT);
}

// SO_ORIGINAL_DESTINATION: the connection tracker's record of where the peer
// connected to. Without a record (nothing redirected the connection, or the
// system tracks no connections) that is the socket's own address.
int OriginalDestination(int fd, char* optval, int* optlen) {
    if (optval == nullptr || optlen == nullptr || !ValidAddressLength(optval, *optlen)) {
        return Fail(ws::WSAEFAULT);
    }
    ::sockaddr_storage local{};
    socklen_t localLength = sizeof(local);
    if (::getsockname(fd, reinterpret_cast<::sockaddr*>(&local), &localLength) != 0) {
        return FailErrno();
    }
    // The tracker's query has the same number at both levels; an IPv4
    // connection on an IPv6 socket is tracked as IPv4.
    constexpr int kQuery = 80;
    ::sockaddr_storage original{};
    socklen_t originalLength = 0;
    const auto* local6 = reinterpret_cast<const ::sockaddr_in6*>(&local);
    if (local.ss_family == AF_INET6 && !IN6_IS_ADDR_V4MAPPED(&local6->sin6_addr)) {
        originalLength = sizeof(::sockaddr_in6);
        if (::getsockopt(fd, IPPROTO_IPV6, kQuery, &original, &originalLength) != 0)
            originalLength = 0;
    } else {
        originalLength = sizeof(::sockaddr_in);
        if (::getsockopt(fd, IPPROTO_IP, kQuery, &original, &originalLength) != 0)
            originalLength = 0;
    }
    const bool tracked = originalLength != 0;
    return CopyOutAddress(tracked ? &original : &local,
                          static_cast<int>(tracked ? originalLength : localLength), optval, *optlen)
               ? 0
               : Fail(ws::WSAEFAULT);
}

} // namespace

extern "C" {

SOCKET ws_socket(int af, int type, int protocol) {
    if (af != AF_INET && af != AF_INET6) {
        Fail(ws::WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    const int fd = ::socket(af, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        FailErrno();
        return INVALID_SOCKET;
    }
    return static_cast<SOCKET>(fd);
}

int ws_bind(SOCKET s, const ws::sockaddr* name, int namelen) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    const socklen_t length = GivenAddressLength(name, namelen);
    if (length == 0) {
        return Fail(ws::WSAEFAULT);
    }
    // A stream socket may bind a port whose earlier connections still linger
    // after their close (as the classic interface allows), so that a server can
    // listen again at once; a port that another socket listens on stays refused.
    // A port of the system's choosing (0) is a fresh one anyway.
    ws::u_short wantedPort = 0; // at the same place in both families' addresses
    std::memcpy(&wantedPort,
                reinterpret_cast<const char*>(name) + offsetof(::sockaddr_in, sin_port),
                sizeof(wantedPort));
    int type = 0;
    socklen_t typeLength = sizeof(type);
    if (wantedPort != 0 && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 &&
        type == SOCK_STREAM) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    if (::bind(fd, reinterpret_cast<const ::sockaddr*>(name), length) != 0) {
        // A port below 1024 on every address: the port helper may lend it.
        const int refusal = errno;
        if (refusal == EACCES && type == SOCK_STREAM && IsWildcardAddress(name, length) &&
            BorrowBoundSocket(fd, name->sa_family, ntohs(wantedPort), IsIpv6Only(fd, name))) {
            return 0;
        }
        errno = refusal;
        return FailErrno();
    }
    return 0;
}

int ws_listen(SOCKET s, int backlog) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    return ::listen(fd, backlog) == 0 ? 0 : FailErrno();
}

SOCKET ws_accept(SOCKET s, ws::sockaddr* addr, int* addrlen) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return INVALID_SOCKET;
    }
    if (addr != nullptr && (addrlen == nullptr || !ValidAddressLength(addr, *addrlen))) {
        Fail(ws::WSAEFAULT);
        return INVALID_SOCKET;
    }
    for (;;) {
        ::sockaddr_storage peer{};
        socklen_t peerLen = sizeof(peer);
        const int accepted =
            ::accept4(fd, reinterpret_cast<::sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
        if (accepted >= 0) {
            if (addr != nullptr &&
                !CopyOutAddress(&peer, static_cast<int>(peerLen), addr, *addrlen)) {
                // An IPv6 peer for a caller with room for IPv4 only.
                ::close(accepted);
                Fail(ws::WSAEFAULT);
                return INVALID_SOCKET;
            }
            return static_cast<SOCKET>(accepted);
        }
        if (errno == EINTR || IsPendingConnectionError(errno)) {
            continue;
        }
        FailErrno();
        return INVALID_SOCKET;
    }
}

int ws_connect(SOCKET s, const ws::sockaddr* name, int namelen) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    const socklen_t length = GivenAddressLength(name, namelen);
    if (length == 0) {
        return Fail(ws::WSAEFAULT);
    }
    if (::connect(fd, reinterpret_cast<const ::sockaddr*>(name), length) == 0) {
        return 0;
    }
    if (errno == EINPROGRESS) {
        // A non-blocking connect goes on in the background, as the classic
        // interface reports it; a blocking one ran out of its socket's send
        // time limit.
        return Fail((::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0 ? ws::WSAEWOULDBLOCK
                                                             : ws::WSAETIMEDOUT);
    }
    if (errno != EINTR) {
        return FailErrno();
    }
    // Interrupted: the connection goes on in the background; wait for its outcome,
    // within the socket's time limit when it has one.
    using Clock = std::chrono::steady_clock;
    const int limitMs = ConnectLimitMs(fd);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(limitMs, 0));
    for (;;) {
        int waitMs = -1;
        if (limitMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            waitMs = static_cast<int>(std::max<long long>(left.count(), 0));
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return FailErrno();
        }
        if (ready == 0) {
            return Fail(ws::WSAETIMEDOUT);
        }
        int pending = 0;
        socklen_t len = sizeof(pending);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
            return FailErrno();
        }
        return pending == 0 ? 0 : Fail(FromErrno(pending));
    }
}

int ws_recv(SOCKET s, char* buf, int len, int flags) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    // A negative length must be caught before the cast to size_t, which would turn -1 into the
    // largest possible size. A null buffer is accepted with length 0.
    if (len < 0 || (buf == nullptr && len > 0)) {
        return Fail(ws::WSAEFAULT);
    }
    const int sysFlags = SystemReceiveFlags(flags);
    for (;;) {
        const ssize_t n = ::recv(fd, buf, static_cast<size_t>(len), sysFlags);
        // On a stream socket a result of 0 for a non-zero length means that the peer has finished
        // sending; it is not an error.
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            return FailErrno();
        }
    }
}

int ws_recvfrom(SOCKET s, char* buf, int len, int flags, ws::sockaddr* from, int* fromlen) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    if (len < 0 || (buf == nullptr && len > 0)) {
        return Fail(ws::WSAEFAULT);
    }
    if (from != nullptr && (fromlen == nullptr || !ValidAddressLength(from, *fromlen))) {
        return Fail(ws::WSAEFAULT);
    }
    for (;;) {
        ::sockaddr_storage peer{};
        socklen_t peerLen = sizeof(peer);
        const ssize_t n = ::recvfrom(fd, buf, static_cast<size_t>(len), flags,
                                     reinterpret_cast<::sockaddr*>(&peer), &peerLen);
        if (n >= 0) {
            if (from != nullptr &&
                !CopyOutAddress(&peer, static_cast<int>(peerLen), from, *fromlen)) {
                return Fail(ws::WSAEFAULT);
            }
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            return FailErrno();
        }
    }
}

int ws_send(SOCKET s, const char* buf, int len, int flags) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    if (len < 0 || (buf == nullptr && len > 0)) {
        return Fail(ws::WSAEFAULT);
    }
#ifdef CORVEX_SOCKETS_SHORT_SENDS
    // A test build: each send takes at most this many bytes, as a send may.
    len = std::min(len, CORVEX_SOCKETS_SHORT_SENDS);
#endif
    const int sysFlags = SystemSendFlags(flags);
    for (;;) {
        // The system may take fewer bytes than asked, and the count is returned as it is, so the
        // caller has to send the rest. EINTR is reported only when nothing was taken, so the retry
        // cannot send data twice.
        const ssize_t n = ::send(fd, buf, static_cast<size_t>(len), sysFlags);
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            return FailErrno();
        }
    }
}

int ws_sendto(SOCKET s, const char* buf, int len, int flags, const ws::sockaddr* to, int tolen) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    if (len < 0 || (buf == nullptr && len > 0)) {
        return Fail(ws::WSAEFAULT);
    }
    const socklen_t toLength = GivenAddressLength(to, tolen);
    if (to != nullptr && toLength == 0) {
        return Fail(ws::WSAEFAULT);
    }
    for (;;) {
        const ssize_t n = ::sendto(fd, buf, static_cast<size_t>(len), SystemSendFlags(flags),
                                   reinterpret_cast<const ::sockaddr*>(to), to ? toLength : 0);
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            return FailErrno();
        }
    }
}

int ws_shutdown(SOCKET s, int how) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    int sysHow = 0;
    switch (how) {
    case ws::SD_RECEIVE:
        sysHow = SHUT_RD;
        break;
    case ws::SD_SEND:
        sysHow = SHUT_WR;
        break;
    case ws::SD_BOTH:
        sysHow = SHUT_RDWR;
        break;
    default:
        return Fail(ws::WSAEINVAL);
    }
    // Shutting down ends traffic in the chosen direction but keeps the descriptor, so
    // ws_closesocket is still needed to release it.
    return ::shutdown(fd, sysHow) == 0 ? 0 : FailErrno();
}

int ws_closesocket(SOCKET s) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    // Only ever close sockets: a stale handle must not close someone's file.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return Fail(ws::WSAENOTSOCK);
    }
    // The descriptor is released even when close reports an interruption.
    if (::close(fd) != 0 && errno != EINTR) {
        return FailErrno();
    }
    return 0;
}

int ws_getpeername(SOCKET s, ws::sockaddr* name, int* namelen) {
    return EndpointAddress(s, name, namelen, &::getpeername);
}

int ws_getsockname(SOCKET s, ws::sockaddr* name, int* namelen) {
    return EndpointAddress(s, name, namelen, &::getsockname);
}

int ws_setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    int sysLevel = 0;
    int sysName = 0;
    if (!SystemOption(level, optname, sysLevel, sysName)) {
        return Fail(ws::WSAENOPROTOOPT);
    }
    if (optval == nullptr) {
        return Fail(ws::WSAEFAULT);
    }
    int rc = 0;
    // The level is compared as well as the name, since the same number can stand for another
    // option at the TCP level.
    if (sysName == SO_LINGER && sysLevel == SOL_SOCKET) {
        if (optlen < static_cast<int>(sizeof(ws::linger))) {
            return Fail(ws::WSAEFAULT);
        }
        ws::linger ours{};
        std::memcpy(&ours, optval, sizeof(ours));
        // The two linger structures have fields of different widths, so they are converted field
        // by field and cannot be copied as bytes. Any non-zero switch becomes 1.
        const ::linger theirs{ours.l_onoff != 0, ours.l_linger};
        rc = ::setsockopt(fd, sysLevel, sysName, &theirs, sizeof(theirs));
    } else if (sysLevel == SOL_SOCKET && (sysName == SO_SNDTIMEO || sysName == SO_RCVTIMEO)) {
        if (optlen < static_cast<int>(sizeof(std::uint32_t))) {
            return Fail(ws::WSAEFAULT);
        }
        std::uint32_t ms = 0;
        std::memcpy(&ms, optval, sizeof(ms));
        // Our time limits are a count of milliseconds, the system's a timeval: 1500 becomes 1 s
        // and 500000 us. Zero becomes a zero timeval, which removes the limit, and ConnectLimitMs
        // reads that back as -1.
        const ::timeval tv{static_cast<time_t>(ms / 1000),
                           static_cast<suseconds_t>(ms % 1000 * 1000)};
        rc = ::setsockopt(fd, sysLevel, sysName, &tv, sizeof(tv));
    } else {
        if (optlen < static_cast<int>(sizeof(int))) {
            return Fail(ws::WSAEFAULT);
        }
        int value = 0;
        std::memcpy(&value, optval, sizeof(value));
        // The remaining options are plain ints. A longer value is accepted but only its first
        // sizeof(int) bytes count.
        rc = ::setsockopt(fd, sysLevel, sysName, &value, sizeof(value));
    }
    return rc == 0 ? 0 : FailErrno();
}

int ws_getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    if (level == kSolSocket && optname == kSoOriginalDestination) {
        return OriginalDestination(fd, optval, optlen);
    }
    int sysLevel = 0;
    int sysName = 0;
    if (!SystemOption(level, optname, sysLevel, sysName)) {
        return Fail(ws::WSAENOPROTOOPT);
    }
    if (optval == nullptr || optlen == nullptr) {
        return Fail(ws::WSAEFAULT);
    }
    if (sysLevel == SOL_SOCKET && sysName == SO_LINGER) {
        if (*optlen < static_cast<int>(sizeof(ws::linger))) {
            return Fail(ws::WSAEFAULT);
        }
        ::linger theirs{};
        socklen_t len = sizeof(theirs);
        if (::getsockopt(fd, sysLevel, sysName, &theirs, &len) != 0) {
            return FailErrno();
        }
        const ws::linger ours{static_cast<ws::u_short>(theirs.l_onoff != 0),
                              static_cast<ws::u_short>(theirs.l_linger)};
        std::memcpy(optval, &ours, sizeof(ours));
        *optlen = sizeof(ours);
        return 0;
    }
    if (*optlen < static_cast<int>(sizeof(int))) {
        return Fail(ws::WSAEFAULT);
    }
    int value = 0;
    if (sysLevel == SOL_SOCKET && (sysName == SO_SNDTIMEO || sysName == SO_RCVTIMEO)) {
        ::timeval tv{};
        socklen_t len = sizeof(tv);
        if (::getsockopt(fd, sysLevel, sysName, &tv, &len) != 0) {
            return FailErrno();
        }
        value = static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    } else {
        socklen_t len = sizeof(value);
        if (::getsockopt(fd, sysLevel, sysName, &value, &len) != 0) {
            return FailErrno();
        }
        if (sysLevel == SOL_SOCKET && sysName == SO_ERROR && value != 0) {
            value = FromErrno(value);
        }
    }
    std::memcpy(optval, &value, sizeof(value));
    *optlen = sizeof(value);
    return 0;
}

int ws_ioctlsocket(SOCKET s, long cmd, ws::u_long* argp) {
    const int fd = SocketFd(s);
    if (fd < 0) {
        return SOCKET_ERROR;
    }
    if (argp == nullptr) {
        return Fail(ws::WSAEFAULT);
    }
    // These requests work on an int, so the argument goes through value instead of handing argp to
    // the system. For FIONBIO it is the input, non-zero for non-blocking; the two queries
    // overwrite it.
    int value = static_cast<int>(*argp);
    unsigned long request = 0;
    if (cmd == kFionBio) {
        request = FIONBIO;
    } else if (cmd == kFionRead) {
        request = FIONREAD;
    } else if (cmd == kSiocAtMark) {
        request = SIOCATMARK;
    } else {
        return Fail(ws::WSAEINVAL);
    }
    if (::ioctl(fd, request, &value) != 0) {
        return FailErrno();
    }
    // Only the queries have a result to hand back; for FIONBIO the caller's argument is left as it
    // was.
    if (cmd != kFionBio) {
        *argp = static_cast<ws::u_long>(value);
    }
    return 0;
}

int ws_select(int /*nfds*/, ws::fd_set* readfds, ws::fd_set* writefds, ws::fd_set* exceptfds,
              const ws::timeval* timeout) {
    struct Watch {
        ws::fd_set* set;
        short events;
    };
    // A hang-up or error counts as readable and writable, so a caller waiting for either wakes up
    // and meets the condition in its next call. An error also counts as exceptional, which is how
    // a failed non-blocking connect shows up in exceptfds.
    const Watch watches[] = {{readfds, POLLIN | POLLHUP | POLLERR},
                             {writefds, POLLOUT | POLLHUP | POLLERR},
                             {exceptfds, POLLPRI | POLLERR}};
    std::vector<pollfd> polls;
    for (const Watch& w : watches) {
        if (w.set == nullptr) {
            continue;
        }
        // The count comes from the caller and bounds the reads of fd_array, so it is checked
        // before the loop. Failures in this first pass leave all three sets unchanged.
        if (w.set->fd_count > ws::FD_SETSIZE_MAX) {
            return Fail(ws::WSAEINVAL);
        }
        for (ws::u_int i = 0; i < w.set->fd_count; ++i) {
            const int fd = SocketFd(w.set->fd_array[i]);
            if (fd < 0) {
                return SOCKET_ERROR;
            }
            // A socket named in several sets, or twice in one, shares a single poll entry whose
            // events are merged: in readfds and writefds it waits for POLLIN | POLLOUT.
            auto it = std::find_if(polls.begin(), polls.end(),
                                   [fd](const pollfd& p) { return p.fd == fd; });
            if (it == polls.end()) {
                polls.push_back({fd, 0, 0});
                it = polls.end() - 1;
            }
            // poll reports hang-ups and errors unasked and ignores them in a request, so they are
            // masked out here and matter only when the results are sorted.
            it->events |= static_cast<short>(w.events & (POLLIN | POLLOUT | POLLPRI));
        }
    }
    if (polls.empty()) {
        return Fail(ws::WSAEINVAL); // nothing to wait for
    }
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout == nullptr;
    // Negative parts count as 0, and a zero timeout makes the deadline the present moment, so poll
    // checks once and returns. Without a timeout the deadline is only a placeholder, never read.
    const auto deadline =
        forever ? Clock::time_point::max()
                : Clock::now() + std::chrono::seconds(std::max<std::int32_t>(timeout->tv_sec, 0)) +
                      std::chrono::microseconds(std::max<std::int32_t>(timeout->tv_usec, 0));
    int ready = 0;
    for (;;) {
        int waitMs = -1;
        if (!forever) {
            // As in ws_connect, a fixed deadline keeps signals from lengthening the wait, and
            // rounding up makes 250 us a 1 ms wait, not a busy check. The clamp keeps the value
            // within poll's int.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
        }
        ready = ::poll(polls.data(), polls.size(), waitMs);
        if (ready >= 0) {
            break;
        }
        if (errno != EINTR) {
            return FailErrno();
        }
    }
    // poll's own count is not returned because it counts descriptors, while callers expect one for
    // each set a socket is ready in: ready for both reading and writing counts as 2.
    int total = 0;
    for (const Watch& w : watches) {
        if (w.set == nullptr) {
            continue;
        }
        ws::u_int kept = 0;
        for (ws::u_int i = 0; i < w.set->fd_count; ++i) {
            const int fd = static_cast<int>(w.set->fd_array[i]);
            const auto it = std::find_if(polls.begin(), polls.end(),
                                         [fd](const pollfd& p) { return p.fd == fd; });
            // poll does not fail for a descriptor that is not open; it marks the entry, so that
            // case has to be looked for here.
            if (it->revents & POLLNVAL) {
                return Fail(ws::WSAENOTSOCK);
            }
            if (it->revents & w.events) {
                // Ready sockets move to the front of the same array. kept never exceeds i, so no
                // unread entry is overwritten: {5, 7, 9} with 5 and 9 ready becomes {5, 9, 9} with
                // a count of 2.
                w.set->fd_array[kept++] = w.set->fd_array[i];
            }
        }
        w.set->fd_count = kept;
        total += static_cast<int>(kept);
    }
    // After a timeout this is 0 and each given set is empty. As the sets are overwritten with the
    // result, a caller must fill them again before the next call.
    return total;
}

#ifndef CORVEX_SOCKETS_WITHOUT_FD_IS_SET
int ws_WSAFDIsSet(SOCKET s, ws::fd_set* set) {
    if (set == nullptr) {
        return 0;
    }
    // An oversized count is cut to the array's size, where ws_select refuses it, because this test
    // has no way to report an error. Entries past the count are leftovers of ws_select's
    // compaction and do not count as members.
    const ws::u_int count = std::min(set->fd_count, ws::FD_SETSIZE_MAX);
    for (ws::u_int i = 0; i < count; ++i) {
        if (set->fd_array[i] == s) {
            return 1;
        }
    }
    return 0;
}
#endif

} // extern "C"
