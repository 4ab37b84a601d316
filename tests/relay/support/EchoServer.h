// EchoServer: a stand-in for a provider's mail server on a loopback address. Each
// connection gets a greeting line, then everything it sends comes back, until it
// closes. Runs on its own thread until destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class EchoServer {
public:
    static constexpr const char* kGreeting = "220 upstream ready\r\n";

    explicit EchoServer(const char* address = "127.0.0.1");
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    int Connections() const { return m_connections; }

private:
    void Serve();

    std::uint16_t m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::vector<std::thread> m_sessions;
    std::thread m_thread;
};
