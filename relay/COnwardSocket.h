// COnwardSocket: the relay's connection onward to a provider's server. It is a
// connecting socket that keeps the local port of each of its connect attempts
// on a process-wide list for as long as the attempt (and then the connection)
// is open, so that the relay can tell when a connection it accepts is one of
// its own onward connections come back to it: the provider's server then is
// the relay itself, reached by a way that no address comparison sees (an
// address on a loopback interface, a port redirected by the system).
//
// The system chooses each attempt's port in its connect call, and such a port
// may be shared with connections that go elsewhere (a mail program's to the
// relay among them): a connection the relay accepts is one of its own onward
// connections only when both of its ends are those of one on the list, the end
// it came in at being the one the onward connection went to, or, when the
// system redirected it, the one it went to before that. The list knows of
// connect calls still under way, so that a look-up never answers before the
// port of a connection that may already have arrived is on it.
//
// It can also carry the connection encrypted (StartTls): the session then sits
// between the socket and its users, so the relay's pumps send plain bytes and
// receive plain bytes as before while only records cross the network. The
// session's rules for threads are the socket's: one thread receives while
// another sends, and any thread may close. Sends marked "more to follow" are
// gathered into records of up to kRecordSize plain bytes, as a relayed stream in
// full flow comes in 1024-byte chunks and a record per chunk would cost the
// server dearly; the gathered bytes leave with the next send that is not so
// marked, at SendWithoutDelay, at ShutdownSend, or when a record is full.
#pragma once

#include "platform/tls/TlsSession.h"
#include "relay/CConnectingSocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class COnwardSocket : public CConnectingSocket {
public:
    // Its host's and port's names are not looked up: nothing shows them, and a
    // slow name service must not hold up the connection for them.
    COnwardSocket() { SetNameLookUps(false); }
    ~COnwardSocket() override; // leaves the list, then closes

    // Leaves the list, then closes as every socket does.
    void Close() override;

    // Whether the accepted connection (handle accepted, peerPort its peer's
    // port in host byte order) is an open onward connection of this process
    // come back to it.
    static bool IsOnwardConnection(SOCKET accepted, WORD peerPort);

    static constexpr int kRecordSize = 16384; // plain bytes gathered into one record at most

    // Makes the TLS handshake with the server known as hostName on this
    // connected socket; whatever the socket receives next must be the server's
    // first handshake byte. Established: from then on every receive, send,
    // shutdown and close goes through the session. Any other outcome leaves no
    // session: the caller closes the socket and sends nothing more on it.
    // deadline bounds the whole handshake (tls::Session::Start): a server that
    // trickles its bytes or goes silent gives ConnectionClosed when it passes.
    // The default waits as long as the server takes.
    tls::Outcome
    StartTls(const std::string& hostName,
             std::chrono::steady_clock::time_point deadline = tls::Session::kNoDeadline);

    // The string id of why the secure connection failed after its set-up
    // (IDS_TLS_LOST_*), for the connection's record; 0 when it has not.
    UINT SecureFailure() const override;
    // While the connection is set up: every receive that would wait for the
    // server waits at most until deadline, and fails at once when peer (the
    // mail program) closes its side meanwhile, so that neither a server that
    // trickles nor a mail program that has given up holds the connection. A
    // peer that sends instead is no longer watched (its bytes wait for the
    // set-up). nullptr ends the watch. Called on the set-up's thread only.
    void WatchDuringSetUp(CSimpleSocket* peer, std::chrono::steady_clock::time_point deadline);

    // The first bytes (up to kHandshakeStartSize) that the server sent during
    // the last StartTls: when it failed, they tell a server that answered in
    // plain text from one that spoke TLS. Read on StartTls's thread.
    static constexpr std::size_t kHandshakeStartSize = 8;
    const std::string& HandshakeStart() const { return m_handshakeStart; }

    // Before StartTls: the session of this connection is resumed and kept
    // under key (tls::ResumptionKey; routing gives the provider's). Without
    // one every handshake is full.
    void SetResumptionKey(std::string key) { m_resumptionKey = std::move(key); }
    // After StartTls: the handshake resumed a kept session.
    bool Resumed() const { return m_tls && m_tls->Resumed(); }

    // Decrypted when secure: the end of the stream is the server's close_notify
    // or the connection's end. wait false: kNothingWaiting when neither the
    // session nor the socket holds a byte.
    int ReceiveChunk(char* buffer, int capacity, bool wait = true) override;
    // Encrypted when secure; moreFollows as for a plain socket.
    bool SendChunk(const char* buffer, int count, bool moreFollows) override;
    // When secure, the gathered bytes and close_notify first, then the end of
    // the stream.
    void ShutdownSend() override;
    // When secure, the gathered bytes leave now.
    void SendWithoutDelay() override;
    void Abort() override;
    // The file-like calls go through the session too, so nothing written to a
    // secure socket ever leaves in the clear.
    void SendAll(const char* buffer, int count) override;
    int Receive(char* buffer, int capacity) override;

protected:
    // Counts a connect under way, then enters its port in the list.
    bool BeforeConnect(SOCKET handle) override;
    void ConnectStarted(SOCKET handle, bool started) override;
    // Takes the attempt's port off the list.
    void AttemptAbandoned(SOCKET handle) override;

private:
    void LeaveList();
    // Waits up to limit until a receive would not wait; false when it passed first.
    bool WaitReadable(std::chrono::milliseconds limit);
    // The wait of a receive during the set-up (see WatchDuringSetUp): true when
    // the server has something; false, the code recorded, when the deadline
    // passed (10060) or the watched peer has gone (10053).
    bool WaitForServer();
    // Takes handle's entry for port off the list; under the list's lock.
    static void ForgetPort(WORD port, SOCKET handle);
    // Sends the gathered bytes and then count bytes of buffer through the
    // session; true when all went.
    bool SendGathered(const char* buffer, int count);
    // SendGathered for a send that is not "more to follow"; with nothing given,
    // the gathered bytes alone.
    bool SendNow(const char* buffer = nullptr, int count = 0);

    // The attempts' (then the connection's) local ports on the list, host byte
    // order, by socket; under the list's lock.
    std::vector<std::pair<SOCKET, WORD>> m_ownPorts;
    // The ticket of this socket's connect call under way (one at a time); under
    // the list's lock.
    std::uint64_t m_connectTicket = 0;
    std::unique_ptr<tls::Session> m_tls;     // the encryption once StartTls succeeded; else none
    std::string m_resumptionKey;             // see SetResumptionKey
    std::atomic<bool> m_bMoreFollows{false}; // the hint of the send in progress, for its records
    std::string m_gathered;              // plain bytes sent "more to follow", not yet encrypted;
                                         // touched by the sending thread only
    CSimpleSocket* m_pWatched = nullptr; // the mail program during the set-up; else none
    std::chrono::steady_clock::time_point m_setUpDeadline; // the set-up's end, while watched
    std::string m_handshakeStart;       // see HandshakeStart; StartTls's thread only
    bool m_bRecordingHandshake = false; // StartTls is running: receives are recorded
};
