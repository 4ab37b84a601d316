// corvex-bind: the only part of Corvex that may hold the right to listen on a
// port below 1024 (the file capability cap_net_bind_service, set when the
// package is installed). It has no window and no toolkit, reads no
// environment beyond where its user's settings are, and does one thing: for
// a caller of its own user, on the Unix socket that is its standard input, it
// binds the wildcard address of the asked family on the asked port, listens,
// and sends the socket back (platform/sockets/PortLoan.h). The port must be
// the one in that user's settings ("Local Port") or one of the mail ports
// 25, 465 and 587; anything else, and any other caller, is refused with one
// line on standard error and status 1.
#include "platform/sockets/PortLoan.h"
#include "tools/corvex-bind/PortPolicy.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int kRequestWaitSeconds = 10; // a caller that sends nothing is not waited for longer

// Sends the reply, with the socket when there is one.
void Answer(int channel, int error, int socket) {
    portloan::Reply reply{error};
    ::iovec part{&reply, sizeof reply};
    alignas(::cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    ::msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (socket >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ::cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &socket, sizeof(int));
    }
    while (::sendmsg(channel, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Refuses with one line on standard error: the reason, then the reply.
int Refuse(int channel, int error, const std::string& why) {
    std::fprintf(stderr, "corvex-bind: %s\n", why.c_str());
    Answer(channel, error, -1);
    return EXIT_FAILURE;
}

// Reads the whole request; false when the caller sent less or nothing in time.
bool ReadRequest(int channel, portloan::Request& request) {
    const ::timeval limit{kRequestWaitSeconds, 0};
    ::setsockopt(channel, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char* bytes = reinterpret_cast<char*>(&request);
    std::size_t got = 0;
    while (got < sizeof request) {
        const ssize_t n = ::recv(channel, bytes + got, sizeof request - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A listening socket on the wildcard address of family at port; -1 with errno.
int Listen(int family, unsigned port, bool v6only) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int bound = -1;
    if (family == AF_INET) {
        ::sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bound = ::bind(fd, reinterpret_cast<const ::sockaddr*>(&address), sizeof address);
    } else {
        const int only = v6only ? 1 : 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        ::sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        address.sin6_addr = in6addr_any;
        bound = ::bind(fd, reinterpret_cast<const ::sockaddr*>(&address), sizeof address);
    }
    if (bound != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char**) {
    const int channel = STDIN_FILENO;
    if (argc != 1) {
        std::fputs("corvex-bind: Corvex starts this helper itself; it takes no arguments\n",
                   stderr);
        return EXIT_FAILURE;
    }
    ::ucred caller{};
    ::socklen_t length = sizeof caller;
    if (::getsockopt(channel, SOL_SOCKET, SO_PEERCRED, &caller, &length) != 0 ||
        length != sizeof caller) {
        std::fputs("corvex-bind: standard input is not a local socket; Corvex starts this "
                   "helper itself\n",
                   stderr);
        return EXIT_FAILURE;
    }
    if (caller.uid != ::getuid() || ::geteuid() != ::getuid()) {
        return Refuse(channel, EPERM,
                      "refused: the caller (user " + std::to_string(caller.uid) +
                          ") is not the user who started this helper (user " +
                          std::to_string(::getuid()) + ")");
    }
    portloan::Request request{};
    if (!ReadRequest(channel, request) || request.magic != portloan::kRequestMagic) {
        return Refuse(channel, EPROTO, "refused: the request is incomplete or not understood");
    }
    if (request.family != AF_INET && request.family != AF_INET6) {
        return Refuse(channel, EAFNOSUPPORT, "refused: only IPv4 and IPv6 ports are lent");
    }
    const PortChoice choice = ChoosePort(request.port, SettingsPort());
    if (!choice.allowed) {
        return Refuse(channel, EACCES, choice.reason);
    }
    const int socket = Listen(static_cast<int>(request.family), request.port, request.v6only != 0);
    if (socket < 0) {
        const int error = errno;
        if (error == EACCES) {
            // No capability: Corvex's own message says how to give it, once.
            Answer(channel, error, -1);
            return EXIT_FAILURE;
        }
        return Refuse(channel, error,
                      "cannot listen on port " + std::to_string(request.port) + ": " +
                          std::strerror(error));
    }
    Answer(channel, 0, socket);
    ::close(socket);
    return EXIT_SUCCESS;
}
