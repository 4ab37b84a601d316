// The calling thread's last error and the translation of the system's error
// numbers (errno, h_errno) into the library's. This is the only place where a
// system error number becomes one of ours.
#include "platform/sockets/library/LibraryInternal.h"

#include <cerrno>
#include <limits>
#include <netdb.h>

namespace wslib {

namespace {
// Starts at 0 on each thread and changes only through SetError; nothing in this file clears it
// after a success, so an old code stays until the next one is recorded.
thread_local int t_lastError = 0; // per thread, as WSAGetLastError reads it
}

void SetError(int code) {
    t_lastError = code;
}
int GetError() {
    return t_lastError;
}

// Only translates and records nothing; FailErrno does both. Several system errors share one
// result, so the mapping cannot be reversed.
int FromErrno(int e) {
    switch (e) {
    case EINTR:
        return ws::WSAEINTR;
    // A closed or never opened descriptor gives the same answer as ENOTSOCK below.
    case EBADF:
        return ws::WSAENOTSOCK;
    case EACCES:
    case EPERM:
        return ws::WSAEACCES;
    case EFAULT:
        return ws::WSAEFAULT;
    case EINVAL:
        return ws::WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return ws::WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // On Linux both names have one value, and two equal case labels would not compile, hence the
    // condition around this one.
    case EAGAIN:
#endif
    case EWOULDBLOCK:
        return ws::WSAEWOULDBLOCK;
    case EINPROGRESS:
        return ws::WSAEINPROGRESS;
    case EALREADY:
        return ws::WSAEALREADY;
    case ENOTSOCK:
        return ws::WSAENOTSOCK;
    case EDESTADDRREQ:
        return ws::WSAEDESTADDRREQ;
    case EMSGSIZE:
        return ws::WSAEMSGSIZE;
    case EPROTOTYPE:
        return ws::WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return ws::WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return ws::WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return ws::WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return ws::WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return ws::WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return ws::WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return ws::WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return ws::WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return ws::WSAENETDOWN;
    case ENETUNREACH:
        return ws::WSAENETUNREACH;
    case ENETRESET:
        return ws::WSAENETRESET;
    case ECONNABORTED:
        return ws::WSAECONNABORTED;
    case ECONNRESET:
        return ws::WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return ws::WSAENOBUFS;
    case EISCONN:
        return ws::WSAEISCONN;
    case ENOTCONN:
        return ws::WSAENOTCONN;
    // A send on a socket whose sending side is shut down, locally or by a reset.
    case EPIPE:
    case ESHUTDOWN:
        return ws::WSAESHUTDOWN;
    case ETOOMANYREFS:
        return ws::WSAETOOMANYREFS;
    case ETIMEDOUT:
        return ws::WSAETIMEDOUT;
    case ECONNREFUSED:
        return ws::WSAECONNREFUSED;
    case ELOOP:
        return ws::WSAELOOP;
    case ENAMETOOLONG:
        return ws::WSAENAMETOOLONG;
    case EHOSTDOWN:
        return ws::WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return ws::WSAEHOSTUNREACH;
    case ENOTEMPTY:
        return ws::WSAENOTEMPTY;
    case EUSERS:
        return ws::WSAEUSERS;
    case EDQUOT:
        return ws::WSAEDQUOT;
    case ESTALE:
        return ws::WSAESTALE;
    case EREMOTE:
        return ws::WSAEREMOTE;
    // Also reached by 0, so a call made when nothing failed still yields an error code.
    default:
        return ws::WSASYSCALLFAILURE;
    }
}

int FromHostError(int h) {
    switch (h) {
    case HOST_NOT_FOUND:
        return ws::WSAHOST_NOT_FOUND;
    case TRY_AGAIN:
        return ws::WSATRY_AGAIN;
    case NO_RECOVERY:
        return ws::WSANO_RECOVERY;
    case NO_DATA:
        return ws::WSANO_DATA;
    case NETDB_INTERNAL:
        // Holds only while errno is still the one the failed look-up left; a system call made in
        // between may overwrite it.
        return FromErrno(errno); // a system failure: errno tells which
    default:
        return ws::WSANO_RECOVERY;
    }
}

// Call it straight after the failing call, before any clean-up such as close, which may change
// errno. With ECONNREFUSED it records WSAECONNREFUSED and returns -1.
int FailErrno() {
    return Fail(FromErrno(errno));
}

// Tests the range only: a number that fits an int passes even when no socket is open under it, and
// the EBADF of a later system call then becomes WSAENOTSOCK through FromErrno.
int SocketFd(SOCKET s) {
    // Compared before narrowing, since with a 64-bit handle 0x100000003 would otherwise be cut to
    // descriptor 3. INVALID_SOCKET, all bits set, is refused here too.
    if (s > static_cast<SOCKET>(std::numeric_limits<int>::max())) {
        SetError(ws::WSAENOTSOCK);
        return -1;
    }
    return static_cast<int>(s);
}

int Fail(int code) {
    SetError(code);
    return SOCKET_ERROR;
}

} // namespace wslib
