// tls::Session over memory buffers: the TLS machinery never reads or writes the
// transport itself. Bytes from the server are received outside the lock and
// then fed to it; the records it produces are taken out under the lock and
// sent outside it by whichever thread holds the sender role (the locking rule
// is at the top of TlsSession.h).
#include "platform/tls/TlsSession.h"

#include "platform/tls/TlsClientContext.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace tls {

namespace {

constexpr int kPlainPiece = 16384;   // plain bytes per record written: one full record
constexpr int kReceiveChunk = 17408; // raw bytes asked of the transport: a full record and more

// Whether the text is an IPv4 or IPv6 address, which is checked against the
// certificate's addresses and never sent as a server name.
bool IsAddress(const std::string& host) {
    in6_addr address6;
    in_addr address4;
    return inet_pton(AF_INET, host.c_str(), &address4) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &address6) == 1;
}

// Why a read or write of an established session failed, from the TLS machinery's
// first queued error (read before the queue is cleared).
Failure ClassifyUse() {
    switch (ERR_GET_REASON(ERR_peek_error())) {
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_ENCRYPTED_LENGTH_TOO_LONG:
    case SSL_R_DATA_LENGTH_TOO_LONG:
    case SSL_R_EXCESSIVE_MESSAGE_SIZE:
        return Failure::RecordOverflow;
    case SSL_R_NO_RENEGOTIATION:
    case SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED:
    case SSL_R_RENEGOTIATION_MISMATCH:
    case SSL_R_RENEGOTIATION_ENCODING_ERR:
    // Once the session is set up, the only handshake that can fail is the
    // renegotiation that the server asked for and was refused: its fatal
    // alert also comes when its data crossed the refusal on the way.
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
        return Failure::Renegotiation;
    case SSL_R_UNEXPECTED_EOF_WHILE_READING:
        return Failure::Truncated;
    default:
        return Failure::Damaged;
    }
}

// The TLS machinery answers a server's request to renegotiate with a warning
// alert of its own and reads on. A server that insists then ends the session,
// by an alert or by its end of the stream (even with close_notify), and only
// that warning tells that the end is over the refusal. So it is watched for
// here: arg is the session's flag, set under its lock (the machinery calls
// this from inside the session's reads).
void NoteRefusal(int writing, int, int contentType, const void* bytes, std::size_t length, SSL*,
                 void* arg) {
    const auto* alert = static_cast<const unsigned char*>(bytes);
    if (writing == 1 && contentType == SSL3_RT_ALERT && length == 2 &&
        alert[0] == SSL3_AL_WARNING && alert[1] == SSL_AD_NO_RENEGOTIATION)
        *static_cast<bool*>(arg) = true;
}

} // namespace

struct Session::State {
    explicit State(Transport t) : transport(std::move(t)) {}
    ~State() {
        if (ssl)
            SSL_free(ssl); // frees both memory buffers too
    }

    // Takes the sender role; false when the session was closed meanwhile.
    bool AcquireSender(std::unique_lock<std::mutex>& held);
    // With the sender role held: sends every byte waiting in the outgoing buffer
    // (the lock is released around each transport call), then gives the role
    // up. False when the transport failed (the session is then closed) or the
    // session was closed.
    bool SendOutgoing(std::unique_lock<std::mutex>& held);
    // Sends what a read produced (an alert, a key update answer) when no other
    // thread is sending; otherwise that sender takes it before it lets go.
    void SendOutgoingIfIdle(std::unique_lock<std::mutex>& held);
    // Receives from the transport outside the lock and feeds the bytes in.
    // The transport's result: > 0 bytes fed, 0 end of stream, -1 failure.
    int FeedIncoming(std::unique_lock<std::mutex>& held);
    // Marks the session closed and wakes a thread waiting for the sender role.
    void MarkClosed();
    // Keeps the first failure: seen, or Renegotiation while a refusal is
    // pending (the server ended the session over it).
    void Fail(Failure seen);

    Transport transport;                         // the caller's byte stream
    std::mutex lock;                             // guards everything below but the two flags
    std::condition_variable senderFree;          // signalled when the sender role is given up
    SSL* ssl = nullptr;                          // the session's TLS state; owns the two buffers
    BIO* incoming = nullptr;                     // bytes from the server not yet decrypted
    BIO* outgoing = nullptr;                     // records produced and not yet taken for sending
    std::string resumptionKey;                   // see SetResumptionKey; ssl points at it
    bool attempted = false;                      // Start was called
    bool established = false;                    // the handshake succeeded
    bool sending = false;                        // a thread holds the sender role
    bool shutdownSent = false;                   // close_notify has been produced
    bool refusalPending = false;                 // renegotiation refused, no server data since
    std::atomic<bool> closed{false};             // Close was called, or sending failed
    std::atomic<Failure> failure{Failure::None}; // the first failure of the encryption
    std::atomic<bool> transportClosed{false};    // the transport's close was called
};

bool Session::State::AcquireSender(std::unique_lock<std::mutex>& held) {
    senderFree.wait(held, [this] { return !sending || closed.load(); });
    if (closed.load())
        return false;
    sending = true;
    return true;
}

bool Session::State::SendOutgoing(std::unique_lock<std::mutex>& held) {
    bool ok = true;
    std::string bytes;
    for (;;) {
        const std::size_t pending = BIO_ctrl_pending(outgoing);
        if (pending == 0 || !ok)
            break;
        bytes.resize(pending);
        const int taken = BIO_read(outgoing, bytes.data(), static_cast<int>(pending));
        if (taken <= 0)
            break;
        bytes.resize(static_cast<std::size_t>(taken));
        held.unlock();
        for (std::size_t done = 0; ok && done < bytes.size();) {
            if (closed.load()) {
                ok = false;
                break;
            }
            const std::size_t rest = bytes.size() - done;
            const int sent = transport.send(bytes.data() + done, static_cast<int>(rest));
            if (sent <= 0 || static_cast<std::size_t>(sent) > rest)
                ok = false;
            else
                done += static_cast<std::size_t>(sent);
        }
        held.lock();
    }
    sending = false;
    if (!ok)
        closed.store(true);
    senderFree.notify_all();
    return ok;
}

void Session::State::SendOutgoingIfIdle(std::unique_lock<std::mutex>& held) {
    if (sending || closed.load() || BIO_ctrl_pending(outgoing) == 0)
        return;
    sending = true;
    SendOutgoing(held);
}

int Session::State::FeedIncoming(std::unique_lock<std::mutex>& held) {
    char raw[kReceiveChunk];
    held.unlock();
    const int received = transport.receive(raw, kReceiveChunk);
    held.lock();
    if (received <= 0)
        return received < 0 ? -1 : 0;
    if (received > kReceiveChunk || BIO_write(incoming, raw, received) != received)
        return -1;
    return received;
}

void Session::State::Fail(Failure seen) {
    Failure none = Failure::None;
    failure.compare_exchange_strong(none, refusalPending ? Failure::Renegotiation : seen);
}

void Session::State::MarkClosed() {
    {
        std::lock_guard<std::mutex> guard(lock);
        closed.store(true);
    }
    senderFree.notify_all();
}

Session::Session(Transport transport) : m_state(std::make_unique<State>(std::move(transport))) {}

Session::~Session() = default;

Outcome Session::Start(const std::string& hostName,
                       std::chrono::steady_clock::time_point deadline) {
    State& s = *m_state;
    std::unique_lock<std::mutex> held(s.lock);
    if (s.attempted)
        return Outcome::HandshakeFailed;
    s.attempted = true;
    if (s.closed.load() || hostName.empty() || hostName.find('\0') != std::string::npos)
        return Outcome::HandshakeFailed;

    SSL_CTX* context = detail::ClientContext();
    if (!context)
        return Outcome::HandshakeFailed;
    s.ssl = SSL_new(context);
    if (!s.ssl)
        return Outcome::HandshakeFailed;
    BIO* incoming = BIO_new(BIO_s_mem());
    BIO* outgoing = BIO_new(BIO_s_mem());
    if (!incoming || !outgoing) {
        BIO_free(incoming);
        BIO_free(outgoing);
        return Outcome::HandshakeFailed;
    }
    // An empty buffer means "more to come", not the end of the stream: the end
    // is the transport's to report, and we report it ourselves.
    BIO_set_mem_eof_return(incoming, -1);
    BIO_set_mem_eof_return(outgoing, -1);
    SSL_set_bio(s.ssl, incoming, outgoing);
    SSL_set_msg_callback(s.ssl, NoteRefusal);
    SSL_set_msg_callback_arg(s.ssl, &s.refusalPending);
    s.incoming = incoming;
    s.outgoing = outgoing;

    bool named;
    if (IsAddress(hostName)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl), hostName.c_str()) == 1;
    } else {
        SSL_set_hostflags(s.ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set_tlsext_host_name(s.ssl, hostName.c_str()) == 1 &&
                SSL_set1_host(s.ssl, hostName.c_str()) == 1;
    }
    if (!named) {
        ERR_clear_error();
        return Outcome::HandshakeFailed;
    }
    if (!s.resumptionKey.empty())
        detail::TieToKey(s.ssl, &s.resumptionKey);
    SSL_set_connect_state(s.ssl);

    for (;;) {
        ERR_clear_error();
        const int result = SSL_do_handshake(s.ssl);
        const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(s.ssl, result);
        Outcome failure = Outcome::Established;
        if (result != 1 && error != SSL_ERROR_WANT_READ)
            failure = detail::ClassifyFailure(s.ssl);
        // What the handshake produced goes out first: the next flight, or the
        // alert that tells the server why we give up.
        s.sending = true;
        const bool sent = s.SendOutgoing(held);
        if (failure != Outcome::Established)
            return failure;
        if (!sent)
            return Outcome::ConnectionClosed;
        if (result == 1) {
            s.established = true;
            return Outcome::Established;
        }
        if (deadline != kNoDeadline && s.transport.waitReadable) {
            // Each wait gets only what is left, so a server that trickles its
            // bytes cannot stretch the handshake.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            held.unlock();
            const bool readable = left.count() > 0 && s.transport.waitReadable(left);
            held.lock();
            if (!readable)
                return Outcome::ConnectionClosed;
        }
        if (s.FeedIncoming(held) <= 0 || s.closed.load())
            return Outcome::ConnectionClosed;
    }
}

void Session::SetResumptionKey(std::string key) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.attempted)
        s.resumptionKey = std::move(key);
}

bool Session::Resumed() const {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    return s.established && SSL_session_reused(s.ssl) == 1;
}

bool Session::Send(const char* buffer, int count) {
    State& s = *m_state;
    if (!buffer || count < 0)
        return false;
    std::unique_lock<std::mutex> held(s.lock);
    if (!s.established || s.closed.load() || s.shutdownSent)
        return false;
    // One record at a time, so the outgoing buffer never holds more than one.
    for (int done = 0; done < count;) {
        if (!s.AcquireSender(held))
            return false;
        const int piece = std::min(kPlainPiece, count - done);
        ERR_clear_error();
        const int written = SSL_write(s.ssl, buffer + done, piece);
        if (written <= 0) {
            // Cannot wait for the server: renegotiation is refused, so this is
            // a broken session.
            s.Fail(ClassifyUse());
            ERR_clear_error();
            s.closed.store(true);
            s.sending = false;
            s.senderFree.notify_all();
            return false;
        }
        done += written;
        if (!s.SendOutgoing(held))
            return false;
    }
    return true;
}

int Session::Receive(char* buffer, int capacity) {
    State& s = *m_state;
    if (!buffer || capacity <= 0)
        return -1;
    std::unique_lock<std::mutex> held(s.lock);
    if (!s.established)
        return -1;
    for (;;) {
        if (s.closed.load())
            return -1;
        ERR_clear_error();
        const int read = SSL_read(s.ssl, buffer, capacity);
        const int error = read > 0 ? SSL_ERROR_NONE : SSL_get_error(s.ssl, read);
        if (read <= 0 && error != SSL_ERROR_ZERO_RETURN && error != SSL_ERROR_WANT_READ &&
            !s.closed.load())
            s.Fail(ClassifyUse());
        if (read <= 0)
            ERR_clear_error();
        s.SendOutgoingIfIdle(held);
        if (read > 0) {
            s.refusalPending = false; // the server went on without renegotiating
            return read;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            // The server's close_notify: a clean end, unless it is the
            // server's answer to a refused renegotiation.
            if (s.refusalPending)
                s.Fail(Failure::Renegotiation);
            return 0;
        }
        if (error != SSL_ERROR_WANT_READ)
            return -1;
        const int fed = s.FeedIncoming(held);
        if (s.closed.load())
            return -1;
        if (fed == 0) {
            // The stream ended without close_notify: what came last may have
            // been cut off, so this is no clean end.
            s.Fail(Failure::Truncated);
            return -1;
        }
        if (fed < 0)
            return -1;
    }
}

void Session::Shutdown() {
    State& s = *m_state;
    std::unique_lock<std::mutex> held(s.lock);
    if (!s.established || s.shutdownSent || !s.AcquireSender(held))
        return;
    s.shutdownSent = true;
    ERR_clear_error();
    SSL_shutdown(s.ssl); // produces close_notify; the server's answer is Receive's
    ERR_clear_error();
    s.SendOutgoing(held);
}

void Session::Close() {
    State& s = *m_state;
    s.MarkClosed();
    if (!s.transportClosed.exchange(true) && s.transport.close)
        s.transport.close();
}

Failure Session::LastFailure() const {
    return m_state->failure.load();
}

bool Session::IsClosed() const {
    return m_state->closed.load();
}

bool Session::HasBufferedBytes() const {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    return s.established && (SSL_pending(s.ssl) > 0 || BIO_ctrl_pending(s.incoming) > 0);
}

std::string Session::Protocol() const {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    return s.established ? SSL_get_version(s.ssl) : "";
}

} // namespace tls
