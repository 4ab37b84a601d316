// tls::Session: the client end of an encrypted connection to a provider's
// server, over a byte transport that the caller owns. The transport is two
// calls (send and receive) and an optional close, so the relay keeps routing
// every socket call through its own socket table; the session never touches a
// descriptor. A session starts on a fresh connection (TLS from the first byte)
// or on one that has already carried plain text (the upgrade after the
// server's greeting and EHLO): whatever the transport delivers next must be the
// server's first handshake byte.
//
// The handshake accepts TLS 1.2 or later only and verifies the server's
// certificate against the system's default trust store and for the host name
// (or the address) that the caller connected to. There is no way to accept a
// certificate that fails verification. Nothing is logged.
//
// Threads and locking. After Start, one thread may call Receive while another
// thread calls Send (or Shutdown) at the same time, as the relay's two pumps
// do; Close and IsClosed may be called from any thread at any time. Inside:
//   - one lock guards the encryption state; every call into the TLS machinery
//     is made under it, and it is never held while the transport is called, so
//     a Receive that waits for the server's bytes never holds up a Send;
//   - encrypted bytes leave through one sender at a time, in the order they
//     were produced: the thread that produced them sends them, and bytes that a
//     Receive produces (a key update answer, an alert) while a Send is on the
//     wire are sent by that Send before it returns;
//   - the transport's receive is called by one thread at a time (Start's, then
//     Receive's), its send by one thread at a time.
// Start runs on one thread before any Send or Receive. Destroying the session
// while another thread is inside one of its calls is not allowed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tls {

// The byte stream under the session.
struct Transport {
    // Sends up to count bytes; the number sent (at least 1), or -1 on failure.
    std::function<int(const char* buffer, int count)> send;
    // Receives up to capacity bytes, waiting until at least one byte has come;
    // the number received, 0 at the end of the stream, -1 on failure.
    std::function<int(char* buffer, int capacity)> receive;
    // Optional: closes the byte stream so that a receive waiting in another
    // thread returns at once (0 or -1). Called by Session::Close.
    std::function<void()> close;
    // Optional: waits until a receive would not wait (a byte, the end or a
    // failure has come), for at most limit; false when the limit passed first.
    // Start needs it to keep a deadline; without it Start waits as long as the
    // server takes.
    std::function<bool(std::chrono::milliseconds limit)> waitReadable;
};

// Why an established session failed (Session::LastFailure).
enum class Failure {
    None,           // no failure of the encryption: ended cleanly, or by Close, or by the transport
    Damaged,        // the server sent what is not valid TLS (garbage, a record that fails)
    RecordOverflow, // the server sent a record longer than TLS allows
    Truncated,      // the connection ended without the server's close_notify
    Renegotiation,  // the server asked to renegotiate, which is refused, and ended
                    // (failed, or sent close_notify) before it sent more data
};

// The outcome of the handshake.
enum class Outcome {
    Established,          // the session is ready for Send and Receive
    CertificateUntrusted, // self-signed, or from an issuer the trust store does not know
    CertificateExpired,   // the certificate has expired or is not yet valid
    HostMismatch,         // the certificate is for another name or address
    ProtocolTooOld,       // the server offers nothing of TLS 1.2 or later
    HandshakeFailed,      // any other failure of the handshake
    ConnectionClosed,     // the server closed, or the transport failed, during the handshake
};

// A short English sentence for an outcome with the server's host name, e.g.
// "the certificate is not valid for mail.example.com"; "" for Established.
std::string Describe(Outcome outcome, const std::string& hostName);

// Session resumption. A client session cache in memory only: a session given a
// resumption key offers the server what the last session with the same key
// agreed (a TLS 1.3 ticket or a TLS 1.2 session id), and keeps what its own
// handshake agrees for the next one. The key names who connects where (the
// relay: the provider, its server and port and its settings); a session is
// never offered under another key. A resumed handshake verifies nothing anew:
// what it resumes was verified, for the same host name, in the full handshake
// that made it; a full handshake verifies the certificate as always.
//
// ResumptionKey builds a key whose first part is owner: keeping a session
// under a key drops every session kept for the same owner under another key,
// so a changed setting of the owner (another server, port or security) leaves
// nothing of the old ones.
std::string ResumptionKey(const std::string& owner, const std::string& rest);
// Forgets every session kept for owner; all sessions when owner is empty.
void ForgetSessions(const std::string& owner = {});

class Session {
public:
    // The session keeps the transport's calls until it is destroyed.
    explicit Session(Transport transport);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // No deadline: Start waits as long as the server takes.
    static constexpr std::chrono::steady_clock::time_point kNoDeadline =
        std::chrono::steady_clock::time_point::max();

    // Performs the handshake with the server known as hostName: a host name
    // (sent as the server name, and the certificate must be valid for it) or an
    // IPv4 or IPv6 address in text form (no server name is sent; the
    // certificate must name that address). Blocks in the transport's calls until
    // the handshake is done or failed. Anything but Established leaves the
    // session unusable (Send fails, Receive returns -1); the transport is left
    // open for the caller to close. Called once: a second call gives
    // HandshakeFailed, as do an empty host name and a closed session.
    // deadline bounds the whole handshake, however the server spreads its
    // bytes: when it passes before the handshake is done, ConnectionClosed (the
    // server went silent). It needs the transport's waitReadable.
    Outcome Start(const std::string& hostName,
                  std::chrono::steady_clock::time_point deadline = kNoDeadline);

    // Before Start: the key under which the session is resumed and kept (see
    // ResumptionKey); without one the handshake is full and nothing is kept.
    void SetResumptionKey(std::string key);
    // After Start: the handshake resumed a kept session.
    bool Resumed() const;

    // Encrypts and sends all count bytes. True when every byte went to the
    // transport; false on a transport failure, on a closed or unstarted session,
    // or for bad arguments. After a failure the session is closed.
    bool Send(const char* buffer, int count);

    // Receives up to capacity decrypted bytes into buffer, waiting until at
    // least one has come. Returns the count; 0 at the end of the stream (the
    // server's close_notify); -1 on a failure (a transport failure, a damaged
    // record, the transport's end of stream without close_notify, an unstarted
    // session, bad arguments), and always -1 once Close has been called.
    int Receive(char* buffer, int capacity);

    // Why the established session failed in Receive or Send; None while it has
    // not, or when it ended by Close or a failure of the transport itself. A
    // server that asks to renegotiate gets a warning and the session goes on;
    // Renegotiation when the server ends it over that instead, even with
    // close_notify (Receive then returns 0).
    Failure LastFailure() const;

    // Tells the server that this side sends no more (close_notify). Best effort:
    // a failure closes the session. Receive may go on until the server's end.
    void Shutdown();

    // Marks the session closed and closes the transport (its close call), so a
    // Receive waiting in another thread returns -1 and a Send in progress stops.
    // Does not send close_notify. Any thread; more than once is harmless.
    void Close();
    bool IsClosed() const;

    // Whether decrypted bytes, or server bytes not yet decrypted, are held
    // inside the session: a Receive then need not wait for the transport (or
    // waits only for the rest of a record already begun).
    bool HasBufferedBytes() const;

    // The protocol version agreed, e.g. "TLSv1.3"; "" before the handshake.
    std::string Protocol() const;

private:
    struct State;
    std::unique_ptr<State> m_state; // the encryption state and the locks, in TlsSession.cpp
};

} // namespace tls
