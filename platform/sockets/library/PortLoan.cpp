// The socket library's side of the port helper (platform/sockets/PortLoan.h):
// when the system refuses a bind with "permission denied", the helper beside
// this library is asked for a socket bound to the same port, and that socket
// takes the place of the caller's descriptor, so that the caller's handle
// stays what it was. Nothing that holds a toolkit needs a capability this way.
#include "platform/sockets/library/PortLoan.h"

#include "platform/sockets/PortLoan.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace wslib {
namespace {

// How long the helper may take to answer: it binds one port and reads one
// small store, so this only bounds a helper that hangs.
constexpr int kAnswerLimitMs = 10000;

// The helper's path: beside the file this library was loaded from. Empty when
// that file cannot be named or has no helper beside it.
std::string HelperPath() {
    ::Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&HelperPath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::string path(info.dli_fname);
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    path = path.substr(0, slash + 1) + portloan::kHelperFileName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::access(path.c_str(), X_OK) != 0) {
        return {};
    }
    return path;
}

// Sends the whole request; false when the helper went away.
bool SendRequest(int fd, const portloan::Request& request) {
    const char* bytes = reinterpret_cast<const char*>(&request);
    std::size_t sent = 0;
    while (sent < sizeof request) {
        const ssize_t n = ::send(fd, bytes + sent, sizeof request - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The reply's descriptor, or -1 when the helper refused, hung or sent no socket.
int ReceiveSocket(int fd) {
    ::pollfd ready{fd, POLLIN, 0};
    int polled = 0;
    do {
        polled = ::poll(&ready, 1, kAnswerLimitMs);
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0) {
        return -1;
    }
    portloan::Reply reply{};
    ::iovec part{&reply, sizeof reply};
    alignas(::cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    ::msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = 0;
    do {
        n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    int received = -1;
    for (::cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len == CMSG_LEN(sizeof(int))) {
            std::memcpy(&received, CMSG_DATA(c), sizeof(int));
        }
    }
    if (n != static_cast<ssize_t>(sizeof reply) || reply.error != 0 ||
        (message.msg_flags & MSG_CTRUNC) != 0) {
        if (received >= 0) {
            ::close(received);
        }
        return -1;
    }
    return received;
}

// Waits for the helper to end; one that has not answered in time is ended.
void Reap(pid_t child, bool answered) {
    if (!answered) {
        ::kill(child, SIGKILL);
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

bool BorrowBoundSocket(int fd, int family, unsigned port, bool v6only) {
    const std::string helper = HelperPath();
    if (helper.empty()) {
        return false;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    // The helper's end becomes its standard input; its output and errors are ours.
    ::posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    char* const argv[] = {const_cast<char*>(portloan::kHelperFileName), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, helper.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return false;
    }
    const portloan::Request request{portloan::kRequestMagic, static_cast<std::uint32_t>(family),
                                    port, v6only ? 1u : 0u};
    int received = -1;
    if (SendRequest(ends[0], request)) {
        received = ReceiveSocket(ends[0]);
    }
    ::close(ends[0]);
    Reap(child, received >= 0);
    if (received < 0) {
        return false;
    }
    // The number stays the caller's handle; only what it refers to changes.
    const bool placed = ::dup3(received, fd, O_CLOEXEC) == fd;
    ::close(received);
    return placed;
}

} // namespace wslib
