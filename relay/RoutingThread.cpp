// The per-connection thread: routing, then the client-to-server transfer.
#include "relay/RoutingThread.h"

#include "relay/ConnectionRouting.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

namespace {

struct InFlightCount {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0; // connections handed over whose threads have not ended their work
};

// Never destroyed: connection threads end with the process, and may still be
// counting while its static objects go.
InFlightCount& Connections() {
    static InFlightCount* const count = new InFlightCount;
    return *count;
}

void ChangeInFlight(int by) {
    InFlightCount& c = Connections();
    std::lock_guard<std::mutex> hold(c.lock);
    c.count += by;
    c.changed.notify_all();
}

} // namespace

int RoutingThread::InFlight() {
    InFlightCount& c = Connections();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.count;
}

bool RoutingThread::WaitUntilNoneInFlight(std::chrono::milliseconds limit) {
    InFlightCount& c = Connections();
    std::unique_lock<std::mutex> hold(c.lock);
    return c.changed.wait_for(hold, limit, [&c] { return c.count == 0; });
}

RoutingThread::RoutingThread(RelayRouter* router, SOCKET accepted, std::string address,
                             WORD peerPort)
    : XferThread(router, true, nullptr, nullptr), m_hAccepted(accepted),
      m_strAddress(std::move(address)), m_nPeerPort(peerPort) {}

RoutingThread* CreateRoutingThread(RelayRouter* router, SOCKET accepted, const std::string& address,
                                   WORD peerPort) {
    auto* thread = new (std::nothrow) RoutingThread(router, accepted, address, peerPort);
    if (!thread)
        return nullptr;
    ChangeInFlight(+1);
    if (!thread->Start(true)) {
        delete thread;
        ChangeInFlight(-1);
        return nullptr;
    }
    return thread;
}

void RoutingThread::Run() {
    std::optional<RoutedConnection> routed =
        RouteAcceptedConnection(*m_pRouter, m_hAccepted, m_strAddress, m_nPeerPort);
    m_hAccepted = INVALID_SOCKET; // routing took it over
    if (routed) {
        m_pSource = routed->client.release();
        m_pDestination = routed->server.release();
        XferThread::Run(); // ends after the secondary has ended
    }
    ChangeInFlight(-1); // the router is not touched again
}
