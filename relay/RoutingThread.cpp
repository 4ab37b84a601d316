// The per-connection thread: routing, then the client-to-server transfer.
#include "relay/RoutingThread.h"

#include "relay/ConnectionRouting.h"

#include <new>
#include <utility>

RoutingThread::RoutingThread(RelayRouter* router, SOCKET accepted, std::string address,
                             WORD peerPort)
    : XferThread(router, true, nullptr, nullptr), m_hAccepted(accepted),
      m_strAddress(std::move(address)), m_nPeerPort(peerPort) {}

RoutingThread* CreateRoutingThread(RelayRouter* router, SOCKET accepted, const std::string& address,
                                   WORD peerPort) {
    auto* thread = new (std::nothrow) RoutingThread(router, accepted, address, peerPort);
    if (!thread)
        return nullptr;
    if (!thread->Start(true)) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void RoutingThread::Run() {
    std::optional<RoutedConnection> routed =
        RouteAcceptedConnection(*m_pRouter, m_hAccepted, m_strAddress, m_nPeerPort);
    m_hAccepted = INVALID_SOCKET; // routing took it over
    if (!routed)
        return; // turned away; the client has its answer
    m_pSource = routed->client.release();
    m_pDestination = routed->server.release();
    XferThread::Run();
}
