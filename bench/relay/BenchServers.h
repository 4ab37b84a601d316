// The servers the relay benchmark talks to, each on 127.0.0.1 with a
// system-chosen port and one thread per connection:
//   BulkServer     "U" + 8-byte count: reads that many bytes, answers one byte;
//                  "D" + 8-byte count: sends that many bytes.
//   GreetingServer sends an SMTP greeting line at once and holds the connection
//                  until the client closes it; a "QUIT" line is answered with
//                  "221" and the server closes first.
// Plus the plain socket calls the benchmark's clients make.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class BenchServer {
public:
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;
    virtual ~BenchServer();
    std::uint16_t Port() const { return m_port; }

protected:
    BenchServer();
    void StartAccepting();
    virtual void Serve(int fd) = 0;

private:
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
};

class BulkServer : public BenchServer {
public:
    BulkServer() { StartAccepting(); }

protected:
    void Serve(int fd) override;
};

class GreetingServer : public BenchServer {
public:
    GreetingServer() { StartAccepting(); }

protected:
    void Serve(int fd) override;
};

namespace bench {

int Connect(std::uint16_t port);  // to 127.0.0.1; -1 on failure
int Connect6(std::uint16_t port); // to ::1; -1 on failure
bool SendAll(int fd, const void* data, std::size_t size);
bool ReadExactly(int fd, void* data, std::size_t size);
// Reads and discards size bytes; false when the stream ends first.
bool Drain(int fd, std::uint64_t size);
// Reads one line; empty on failure.
std::string ReadLine(int fd);
// Reads one line, waiting at most timeoutMs for all of it; empty on failure or
// when the time is up.
std::string ReadLineWithin(int fd, int timeoutMs);
// Waits at most timeoutMs for the peer to close; true when it did (data that
// comes first is discarded).
bool WaitForClose(int fd, int timeoutMs);
std::uint16_t FreePort();

} // namespace bench
