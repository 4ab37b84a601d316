// CSmtpListenSocket: the relay's listening socket. The listener thread only
// accepts: each connection is handed at once to a thread of its own, which
// decides whether the peer may use the relay at all (only this machine may),
// which provider's server to use and whether that would connect the relay to
// itself, then connects to the server and relays (see ConnectionRouting.h and
// RoutingThread.h). So one slow look-up, one server that does not answer or one
// box nobody answers holds up that connection alone. The only text the relay
// ever writes itself is one of two reply lines, to a client that it turns away.
#pragma once

#include "relay/CListeningSocket.h"

#include <mutex>

class RelayRouter;

class CSmtpListenSocket : public CListeningSocket {
public:
    // The relay's queue of connections not yet accepted. Mail programs connect
    // in bursts (a queue flushed at once, many sessions in parallel); with a short
    // queue the system drops the excess and each of those clients waits a second
    // or more before it tries again.
    static constexpr int kRelayBacklog = 4096;

    CSmtpListenSocket() { m_nBacklog = kRelayBacklog; }
    ~CSmtpListenSocket() override = default;

    // Accepts one connection and hands it to its routing thread. FALSE (code
    // recorded) as CListeningSocket::Accept fails. When no thread can be
    // started for it, the connection is closed without a reply and box 118 is
    // asked for; that is not a failure of the listener.
    BOOL Accept() override;

    // Routes one accepted connection on the calling thread and hands it to a
    // primary transfer thread. Takes over hSocket: on every path it ends up
    // closed or owned by a transfer. The outcomes, each answer before its box:
    //   peer not one of the machine's own addresses   string 123 line, no box
    //   no current provider (port 0)                  string 125 line, box 122
    //   the server is this relay itself               string 125 line, box 124
    //   the server cannot be reached                  closed without reply, box 117
    //   no transfer thread                            closed without reply, box 118
    //   otherwise                                     relayed byte for byte
    void OnAccept(SOCKET hSocket, const char* hostName, const char* address) override;

    // Bind and listen, unless the socket has been retired. Never overlaps Retire.
    BOOL Establish() override;

    // Closes the socket for good, from any thread: a blocked Accept returns at
    // once, and no later Accept or Open can listen again. This is how the
    // listener is stopped; without it an Accept that starts just after the close
    // would quietly listen anew and never return.
    void Retire();

    RelayRouter* m_pRouter = nullptr; // the main window; set before the socket is opened

private:
    std::mutex m_establishLock; // keeps Retire's close out of a socket being set up
    bool m_bRetired = false;    // Retire was called; guarded by m_establishLock
};
