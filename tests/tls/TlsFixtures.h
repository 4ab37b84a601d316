// What the TLS session tests share: certificates made with the openssl command
// line in this process's temporary folder (a test CA, which becomes the trust
// store of this process, and server certificates: good, expired, self-signed),
// the Python TLS server of tls_server.py, and a transport over a real socket
// connected to it on 127.0.0.1.
#pragma once

#include "platform/tls/TlsSession.h"
#include "tests/relay/support/ChildProcess.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

namespace tlstest {

// The files made by MakeCertificates, in the temporary folder.
struct Certificates {
    std::string authority;  // the test CA's certificate (the trust store)
    std::string key;        // the server's key, shared by the certificates below
    std::string good;       // from the CA, for DNS mail.test and IP 127.0.0.1, valid now
    std::string expired;    // from the CA, same names, valid in January 2020 only
    std::string selfSigned; // same names, signed by its own key
};

// Makes the CA and the certificates once per process and points SSL_CERT_FILE
// at the CA and SSL_CERT_DIR at an empty folder, so that only the test CA is
// trusted. nullptr (with a failure recorded) when the command line failed.
const Certificates* MakeCertificates();

// tls_server.py serving one connection in the given mode ("echo", "tls11",
// "close") with the given certificate (the key is Certificates::key); or
// another server script of the source tree that takes the same arguments and
// prints its port first (script: its path from the source tree's top).
class Server {
public:
    static constexpr const char* kScript = "tests/tls/tls_server.py";
    Server(const std::string& mode, const std::string& certificate,
           const std::string& script = kScript);
    std::uint16_t Port() const { return m_port; } // 0 when the server did not start
    // The next line the server prints, e.g. "server name mail.test".
    std::string ReadLine() { return m_process->ReadLine(); }

private:
    std::unique_ptr<ChildProcess> m_process;
    std::uint16_t m_port = 0;
};

// A blocking socket connected to 127.0.0.1:port, as the session's transport.
class Connection {
public:
    explicit Connection(std::uint16_t port);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // send, receive, and close (a shutdown of both directions, which wakes a
    // receive in another thread; the descriptor is released by the destructor).
    tls::Transport Transport();
    // Shuts the socket down in both directions, as the owner of the socket
    // closing it from another thread does.
    void ShutDown();
    // Fulfilled when the transport's receive is next entered (once).
    std::future<void> NextReceive();

private:
    int m_fd = -1;                    // the connected socket
    std::atomic<bool> m_armed{false}; // NextReceive is waiting for a receive
    std::promise<void> m_entered;     // fulfilled by the receive that finds m_armed
};

} // namespace tlstest
