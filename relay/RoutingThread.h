// RoutingThread: the thread of one accepted connection. The listener only
// accepts and hands each connection over at once; this thread routes it (see
// ConnectionRouting.h) and then, when it was not turned away, becomes the
// connection's primary transfer thread. It deletes itself when it is done.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/sockets/SocketHandle.h"
#include "relay/ConnectionRecord.h"
#include "relay/XferThread.h"

#include <chrono>
#include <string>

class RoutingThread : public XferThread {
public:
    RoutingThread(RelayRouter* router, SOCKET accepted, std::string address, WORD peerPort);

    // Routes the connection, then relays it as a primary transfer thread.
    void Run() override;

    // The connections whose threads have not yet ended their work: counted from
    // the hand-over until after the thread's last use of its router. Whoever
    // destroys a router waits for 0 first (the relay's threads end with the
    // process otherwise).
    static int InFlight();
    // Waits until InFlight() is 0 or limit has passed; true when it is 0.
    static bool WaitUntilNoneInFlight(std::chrono::milliseconds limit);

private:
    ConnectionRecord m_record; // what becomes of the connection (the peer's address and port
                               // among it), handed to the router at its end
    SOCKET m_hAccepted;        // the accepted connection, until routing takes it over
};

// A record for a connection just accepted from address and peerPort: the next
// connection number, the time now, the peer and the router's local port.
ConnectionRecord NewConnectionRecord(RelayRouter& router, const std::string& address,
                                     WORD peerPort);

// Starts the thread for an accepted connection (auto-delete). Returns once it
// runs; nullptr when it cannot be allocated or started, and the handle is then
// still the caller's.
RoutingThread* CreateRoutingThread(RelayRouter* router, SOCKET accepted, const std::string& address,
                                   WORD peerPort);
