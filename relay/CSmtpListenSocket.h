// CSmtpListenSocket: the relay's listening socket. Its accept handler decides for
// each connection whether the peer may use the relay (only this machine may),
// which provider's server to use, and whether that would connect the relay to
// itself; then it connects to the server and hands both connections to a
// primary transfer thread. The only text it ever writes itself is one of two
// reply lines, to a client that it turns away.
//
// Everything runs on the listener thread inside Accept: the next connection is
// accepted only after OnAccept has returned.
#pragma once

#include "relay/CListeningSocket.h"

#include <mutex>

class RelayRouter;

class CSmtpListenSocket : public CListeningSocket {
public:
    CSmtpListenSocket() = default;
    ~CSmtpListenSocket() override = default;

    // Routes one accepted connection. Takes over hSocket: on every path it ends
    // up closed or owned by a transfer. The outcomes:
    //   peer not one of the machine's own addresses   string 123 line, no box
    //   no current provider (port 0)                  box 122, then string 125 line
    //   the server is this relay itself               box 124, then string 125 line
    //   the server cannot be reached                  box 117, closed without reply
    //   no transfer thread                            box 118, closed without reply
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
