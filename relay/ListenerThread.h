// ListenerThread: the thread that owns the relay's listening socket. It opens the
// local port and accepts connections, handing each to a thread of its own
// (CSmtpListenSocket::Accept), until it is asked to stop or an accept fails.
// Running short of descriptors or memory is not a failure: it waits 100 ms and
// accepts again, and says so once (box 138).
//
// It notifies the router's window when it begins, tells the router when the
// local port is open (RelayListening), and notifies once more when it has
// stopped, after marking itself finished, so that the window sees it stopped
// while it handles that notification (and may discard it from there). A local
// port that cannot be opened ends it with message 119, then that same last
// notification.
#pragma once

#include "General/KyThread.h"
#include "relay/CSmtpListenSocket.h"

class RelayRouter;

class ListenerThread : public KyThread {
public:
    explicit ListenerThread(RelayRouter* router);
    ~ListenerThread() override; // destroys the socket, closing it if it is still open

    void Run() override;
    // Sets the stop flag, then closes the listening socket from the calling
    // thread, so that an accept waiting in the listener returns at once.
    void RequestStop() override;

protected:
    CSmtpListenSocket m_socket; // the local server's socket
    RelayRouter* m_pRouter;     // the main window
};

// Allocates a listener for router and starts it without auto-delete. nullptr
// when it cannot be allocated or its thread cannot be created.
ListenerThread* CreateListenerThread(RelayRouter* router);
