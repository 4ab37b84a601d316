// Plain POSIX socket helpers for the relay tests: listeners and clients on
// loopback addresses, whole reads and writes with time limits, and the counts of
// the process's open descriptors and threads (to show that nothing is left
// behind). Every address is in 127.0.0.0/8; ports are chosen by the system.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace loopback {

using namespace std::chrono_literals;

// A listening socket on address and a system-chosen port; -1 on failure.
int Listen(const char* address, std::uint16_t& port, int backlog = 64);
// A port that was free a moment ago (bound to 0.0.0.0 and released).
std::uint16_t FreePort();
// True while some socket is bound to the port on every interface.
bool PortTaken(std::uint16_t port);
// A socket connected from source (a loopback address, or nullptr for any) to
// address:port; -1 on failure.
int Connect(const char* source, const char* address, std::uint16_t port);
// The next connection on a listening socket, or -1 after limit.
int Accept(int listener, std::chrono::milliseconds limit = 10s);

// Sends every byte; false on failure.
bool SendAll(int fd, const std::string& data);
// Reads until the end of the stream; eof tells whether it came before limit.
std::string ReadAll(int fd, bool& eof, std::chrono::milliseconds limit = 10s);
// Reads until text holds at least count bytes, the stream ends or limit passes.
std::string ReadAtLeast(int fd, std::size_t count, std::chrono::milliseconds limit = 10s);
// Reads one line (up to and including "\n"), or what came before the end or limit.
// Works on pipes too.
std::string ReadLine(int fd, std::chrono::milliseconds limit = 10s);
// True when nothing can be read right now (no data, no end of stream).
bool NothingYet(int fd);
// Closes so that the peer gets a reset instead of an end of stream.
void Reset(int fd);

// A server on 127.0.0.1 whose queue is full, so that it leaves further
// connection requests unanswered, as a host that has gone away does. Close (or
// the end of the object) lets such a request fail.
class SilentServer {
public:
    SilentServer();
    ~SilentServer() { Close(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::uint16_t Port() const { return m_port; }
    bool Ready() const { return m_listener >= 0; }
    void Close();

private:
    std::uint16_t m_port = 0;
    int m_listener = -1;
    std::vector<int> m_queued; // the connections that fill its queue
};

int CountOpenDescriptors();
int CountThreads();
// The thread count to compare with later: taken after one thread has come and
// gone, so that helper threads a runtime starts with the first thread (the
// thread sanitizer has one) are already counted.
int BaselineThreads();

// Waits until condition holds, polling; false after limit.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        struct timespec pause = {0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

} // namespace loopback
