// The connecting child of PeerChild.h. After the fork the child makes system
// calls only.
#include "tests/connections/PeerChild.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Sets the saved id along with the effective one, so once the ids are another unprivileged user's,
// the child cannot switch back.
bool TakeIds(uid_t real, uid_t effective) {
    return ::setresuid(real, effective, effective) == 0;
}

// The child's work; the port it connected from, 0 on failure.
std::uint16_t Connect(std::uint16_t port, PeerUser user, bool ipv6, const char* source) {
    const uid_t me = ::getuid();
    // Ids change before the socket is made, because Linux records a socket's owner when it is
    // created.
    if (user == PeerUser::OtherBeforeConnect && !TakeIds(kOtherUser, kOtherUser))
        return 0;
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    int connected;
    if (ipv6) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(port);
        ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr);
        // The mapped address makes this an IPv4 connection on the wire, held by an IPv6 socket.
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } else {
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &from.sin_addr);
            // The port in from is still 0, so bind fixes the address and leaves the port to the
            // system.
            if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
                return 0;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    if (connected != 0)
        return 0;
    sockaddr_storage own{};
    socklen_t length = sizeof own;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0)
        return 0;
    const std::uint16_t ownPort = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&own)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&own)->sin_port);
    bool ids = true;
    switch (user) {
    case PeerUser::OtherAfterConnect:
        ids = TakeIds(kOtherUser, kOtherUser);
        break;
    case PeerUser::OtherRealOnly:
        // Effective and saved ids stay ours; only the real one differs.
        ids = ::setresuid(kOtherUser, me, me) == 0;
        break;
    case PeerUser::OtherEffectiveOnly:
        ids = ::setresuid(me, kOtherUser, me) == 0;
        break;
    default:
        break;
    }
    return ids ? ownPort : 0;
}

} // namespace

// Returns only after the child has reported or ended, so the connection and the ids are settled by
// then. If a pipe or the fork fails, LocalPort() stays 0.
PeerChild::PeerChild(std::uint16_t port, PeerUser user, bool ipv6, const char* source) {
    int report[2], hold[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        ::prctl(PR_SET_NAME, kPeerChildName, 0, 0, 0);
        const std::uint16_t ownPort = Connect(port, user, ipv6, source);
        (void)!::write(report[1], &ownPort, sizeof ownPort);
        char c;
        // Nothing is ever written to this pipe: read blocks until the parent closes its end, then
        // returns 0. The child closed its own copy of that end above, as otherwise the end of file
        // would never come.
        while (::read(hold[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    m_hold = hold[1];
    if (m_pid > 0) {
        std::uint16_t ownPort = 0;
        ssize_t n;
        // With the parent's write end closed, a child that dies early gives 0 here instead of a
        // hang.
        while ((n = ::read(report[0], &ownPort, sizeof ownPort)) < 0 && errno == EINTR) {
        }
        if (n == sizeof ownPort)
            m_localPort = ownPort;
    }
    ::close(report[0]);
}

PeerChild::~PeerChild() {
    End();
}

// The pipe must be closed before the wait, or both processes would wait for each other. Resetting
// both fields makes a second call, such as the destructor's, do nothing.
void PeerChild::End() {
    if (m_hold >= 0)
        ::close(m_hold);
    m_hold = -1;
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}
