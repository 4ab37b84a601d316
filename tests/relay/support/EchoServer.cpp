// The echoing stand-in server of the routing tests.
#include "tests/relay/support/EchoServer.h"

#include "tests/relay/support/Loopback.h"

#include <sys/socket.h>
#include <unistd.h>

EchoServer::EchoServer(const char* address) {
    m_listener = loopback::Listen(address, m_port);
    // The thread starts after Listen has returned, so a client can connect as soon as the
    // constructor is done, even before Serve first accepts.
    m_thread = std::thread([this] { Serve(); });
}

EchoServer::~EchoServer() {
    m_stop = true;
    shutdown(m_listener, SHUT_RDWR);
    // Serve's thread is joined first because it adds to m_sessions; only then can the list be
    // walked. Each session ends when its client closes, so clients must be closed before the
    // server is destroyed.
    m_thread.join();
    for (std::thread& session : m_sessions)
        session.join();
    close(m_listener);
}

void EchoServer::Serve() {
    while (!m_stop) {
        // The short limit brings the loop back to m_stop about ten times a second when no one
        // connects.
        const int fd = loopback::Accept(m_listener, std::chrono::milliseconds(100));
        if (fd < 0)
            continue;
        ++m_connections;
        m_sessions.emplace_back([this, fd] {
            if (loopback::SendAll(fd, kGreeting)) {
                char buffer[4096];
                for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
                    if (!loopback::SendAll(fd, std::string(buffer, static_cast<std::size_t>(n))))
                        break;
            }
            close(fd);
        });
    }
}
