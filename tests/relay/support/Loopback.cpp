// Plain socket helpers of the relay tests.
#include "tests/relay/support/Loopback.h"

#include "General/ThreadPark.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

namespace loopback {
namespace {

// An address of either family ("fe80::2%corvex0" with its interface) and port.
struct Endpoint {
    sockaddr_storage storage{};
    socklen_t length = 0;
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }
};

Endpoint Address(const char* address, std::uint16_t port) {
    Endpoint e;
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(address, nullptr, &hints, &found) == 0 && found != nullptr) {
        std::memcpy(&e.storage, found->ai_addr, found->ai_addrlen);
        e.length = found->ai_addrlen;
        freeaddrinfo(found);
    } else {
        auto& in = reinterpret_cast<sockaddr_in&>(e.storage);
        in.sin_family = AF_INET; // no address: INADDR_ANY
        e.length = sizeof in;
    }
    // The port sits at the same place in both families' addresses.
    reinterpret_cast<sockaddr_in&>(e.storage).sin_port = htons(port);
    return e;
}

// The result is never negative, because poll takes a negative time as no limit at all. A deadline
// 250 ms in the past gives 0, which still checks the descriptor once without waiting.
int Remaining(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// An end of stream or a socket error also counts as readable, and the caller's next read tells
// which it is. After a signal the remaining time is worked out anew, so interruptions do not
// lengthen the wait.
bool Readable(int fd, std::chrono::steady_clock::time_point until) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do
        r = poll(&p, 1, Remaining(until));
    while (r < 0 && errno == EINTR);
    return r > 0;
}

// Names that begin with a dot are skipped, which leaves out "." and "..". A folder that cannot be
// opened gives -1, distinct from an empty one.
int CountEntries(const char* folder) {
    DIR* dir = opendir(folder);
    if (!dir)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

} // namespace

int Listen(const char* address, std::uint16_t& port, int backlog) {
    Endpoint a = Address(address, port);
    const int fd = socket(a.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof a.storage;
    if (bind(fd, a.get(), a.length) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, a.get(), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(reinterpret_cast<sockaddr_in&>(a.storage).sin_port);
    return fd;
}

std::uint16_t FreePort() {
    std::uint16_t port = 0;
    const int fd = Listen("0.0.0.0", port);
    if (fd >= 0)
        close(fd);
    return port;
}

bool PortTaken(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Endpoint a = Address("0.0.0.0", port);
    const bool taken = bind(fd, a.get(), a.length) != 0 && errno == EADDRINUSE;
    close(fd);
    return taken;
}

int Connect(const char* source, const char* address, std::uint16_t port) {
    Endpoint to = Address(address, port);
    const int fd = socket(to.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (source) {
        Endpoint from = Address(source, 0);
        if (bind(fd, from.get(), from.length) != 0) {
            close(fd);
            return -1;
        }
    }
    int r;
    do
        r = connect(fd, to.get(), to.length);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int Accept(int listener, std::chrono::milliseconds limit) {
    // Waiting for readability first gives accept4 a time limit, which it does not have by itself.
    if (!Readable(listener, std::chrono::steady_clock::now() + limit))
        return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, so the loop goes on from the count sent so far.
        // MSG_NOSIGNAL turns a write to a closed peer into a false result instead of a SIGPIPE
        // that would end the test program.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string ReadAll(int fd, bool& eof, std::chrono::milliseconds limit) {
    // The deadline is fixed once for the whole call, so a peer that sends a little at a time
    // cannot extend it.
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string text;
    eof = false;
    char buffer[16384];
    while (Readable(fd, until)) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A failed read, such as one after a reset, ends the stream here just as an orderly close
        // does.
        if (n <= 0) {
            eof = true;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string ReadAtLeast(int fd, std::size_t count, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string text;
    char buffer[16384];
    // The count is a minimum. With 5000 asked for and 4999 held, one more read can add up to 16384
    // bytes, so callers that need an exact length must cut the result or know that nothing
    // follows.
    while (text.size() < count && Readable(fd, until)) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string ReadLine(int fd, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string line;
    char c;
    while (Readable(fd, until)) {
        // Reading byte by byte takes nothing beyond the line feed, so what follows stays in the
        // descriptor for the next call.
        const ssize_t n = read(fd, &c, 1); // a pipe as well as a socket
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.push_back(c);
        if (c == '\n')
            break;
    }
    return line;
}

bool NothingYet(int fd) {
    char c;
    // Peeking leaves the byte in place for a later read, and MSG_DONTWAIT makes an empty socket
    // return at once. At the end of the stream recv gives 0, so the answer is then false.
    const ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void Reset(int fd) {
    // Lingering switched on with a time of zero makes close drop unsent data and send a reset.
    linger abrupt{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    close(fd);
}

// The listing holds the descriptor of the folder being read; it is not counted.
int CountOpenDescriptors() {
    return CountEntries("/proc/self/fd") - 1;
}
// Threads that wait in the park for the next work are not counted: they are
// ready for it, not left behind by the last.
int CountThreads() {
    return threadpark::WithoutParked([] { return CountEntries("/proc/self/task"); });
}

int BaselineThreads() {
    std::thread([] {}).join();
    return CountThreads();
}

SilentServer::SilentServer() {
    // A backlog of 0 keeps the queue as short as the system allows, so the few connections below
    // are enough to fill it.
    m_listener = Listen("127.0.0.1", m_port, 0);
    if (m_listener < 0)
        return;
    // Connections that no one accepts fill the queue; their own connects go on
    // in the background.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a connect that the full queue leaves unanswered would otherwise
        // hold up the constructor.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(m_port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
        m_queued.push_back(fd);
    }
}

void SilentServer::Close() {
    for (const int fd : m_queued)
        close(fd);
    // Emptying the list and setting the listener to -1 make a second call do nothing, so the
    // destructor can follow an explicit Close.
    m_queued.clear();
    if (m_listener >= 0)
        close(m_listener);
    m_listener = -1;
}

} // namespace loopback
