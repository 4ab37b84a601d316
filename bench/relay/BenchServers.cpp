// Servers and socket calls of the relay benchmark.
#include "bench/relay/BenchServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace bench {
namespace {

// Runs the loopback servers and supplies the socket calls used by them and by the clients. The
// BenchServer constructor binds and listens, so the port is known at once; the derived
// constructors then start the accept loop, which gives each connection a detached thread that runs
// Serve and closes the descriptor. SendAll, ReadExactly and Drain loop because one call may move
// fewer bytes than asked, and they retry when a signal interrupts. The functions with a time limit
// fix one deadline at the start and measure every wait against it.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

int Connect(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    // The descriptor is tested first, so connect() is not tried on -1, and a socket whose
    // connect() failed is closed before returning.
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    const int on = 1;
    // Without TCP_NODELAY a small write could be held back until earlier data is acknowledged,
    // which would distort the timings.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

int Connect6(std::uint16_t port) {
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the whole process.
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadExactly(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed before size bytes had come; what was read so far stays in
        // data.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Drain(int fd, std::uint64_t size) {
    std::vector<char> buffer(1 << 16);
    while (size > 0) {
        // Asking for no more than is left keeps later bytes in the socket. For 100000 bytes the
        // first call asks for 65536, and if that is filled the next asks for 34464.
        const ssize_t n = recv(fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), size), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        size -= static_cast<std::uint64_t>(n);
    }
    return true;
}

std::string ReadLine(int fd) {
    std::string line;
    char c;
    // Reading byte by byte takes nothing beyond the newline, so the next call starts at the next
    // line. The newline is kept: a blank line comes back as "\n", and an empty string can only
    // mean failure. A line cut off by the end of the stream is dropped.
    while (recv(fd, &c, 1, 0) == 1) {
        line.push_back(c);
        if (c == '\n')
            return line;
    }
    return {};
}

namespace {

// Milliseconds left until deadline, at least 0.
int MsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The floor of 0 matters because poll() takes a negative timeout as "wait for ever".
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Waits for fd to become readable before deadline.
bool ReadableBy(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The time left is worked out anew on each pass, so interruptions do not lengthen the
        // wait. A closed or failed connection also counts as ready, and the recv() that follows
        // reports it.
        const int ready = poll(&p, 1, MsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

} // namespace

std::string ReadLineWithin(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    char c;
    // The deadline covers the whole line, so a peer sending one byte now and then cannot stretch
    // it.
    while (ReadableBy(fd, deadline) && recv(fd, &c, 1, 0) == 1) {
        line.push_back(c);
        if (c == '\n')
            return line;
    }
    return {};
}

bool WaitForClose(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[256];
    while (ReadableBy(fd, deadline)) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0)
            return true;
        // A real error, such as a reset, is not counted as a close; an interrupted call goes round
        // again.
        if (n < 0 && errno != EINTR)
            return false;
    }
    return false;
}

std::uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t length = sizeof a;
    // Port 0 lets the kernel choose, and getsockname() reads the choice back. Closing the socket
    // releases the port for the caller to bind.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

} // namespace bench

BenchServer::BenchServer() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // From here the kernel queues connections, so clients may connect before the accept thread
    // runs.
    listen(m_listener, 1024);
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length);
    m_port = ntohs(a.sin_port);
}

BenchServer::~BenchServer() {
    // The order matters: the flag is set first, then shutdown() wakes the blocked accept4() with
    // an error, and the loop sees the flag and ends. The listener is closed only after the join,
    // so its number cannot be reused while the thread still uses it.
    m_stop = true;
    shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    close(m_listener);
}

// Called from the derived constructors, not the base one: Serve is pure virtual there, and a
// connection could arrive before the derived part exists.
void BenchServer::StartAccepting() {
    m_acceptor = std::thread([this] {
        while (!m_stop) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (m_stop)
                    break;
                continue;
            }
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::thread([this, fd] {
                Serve(fd);
                close(fd);
            }).detach();
        }
    });
}

void BulkServer::Serve(int fd) {
    char command = 0;
    std::uint64_t count = 0;
    // The count arrives as raw bytes in this machine's own byte order, with no conversion.
    if (!bench::ReadExactly(fd, &command, 1) || !bench::ReadExactly(fd, &count, sizeof count))
        return;
    if (command == 'U') {
        // The answer goes out only after the last byte has been read, so it tells the client that
        // the whole upload arrived.
        if (bench::Drain(fd, count))
            bench::SendAll(fd, "!", 1);
    } else if (command == 'D') {
        std::vector<char> block(1 << 16, 'x');
        while (count > 0) {
            // The last block is cut to what is left: a count of 100000 goes out as 65536 and 34464
            // bytes.
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), count));
            if (!bench::SendAll(fd, block.data(), n))
                return;
            count -= n;
        }
    }
    // Wait for the client's close, so that the client decides when the connection ends.
    char c;
    while (recv(fd, &c, 1, 0) > 0)
        ;
}

void GreetingServer::Serve(int fd) {
    static const char greeting[] = "220 bench.test ESMTP ready\r\n";
    static const char bye[] = "221 bench.test closing\r\n";
    // The size less one leaves out the string's terminating zero.
    if (!bench::SendAll(fd, greeting, sizeof greeting - 1))
        return;
    // An empty string from ReadLine means the client closed or the read failed, and ends the loop.
    // Lines that do not begin with "QUIT" are read and get no answer.
    for (std::string line; !(line = bench::ReadLine(fd)).empty();) {
        if (line.rfind("QUIT", 0) == 0) {
            bench::SendAll(fd, bye, sizeof bye - 1);
            return; // the caller closes the connection
        }
    }
}
