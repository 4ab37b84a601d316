// The per-connection thread: routing, then the client-to-server transfer.
#include "relay/RoutingThread.h"

#include "relay/ConnectionRouting.h"
#include "relay/RelayRouter.h"
#include "res/StringIds.h"

#include <atomic>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

// Takes an accepted socket through routing and then relays it on the same thread, filling one
// record that the router is given at the start and again at the end. CreateRoutingThread raises a
// process-wide count before the thread starts, and Run lowers it as its last step. Whoever waits
// for 0 therefore knows that no such thread still uses its router.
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
    // The predicate is tested before the first wait and again at the timeout, so a count already
    // at 0 gives true at once, even with a limit of 0.
    return c.changed.wait_for(hold, limit, [&c] { return c.count == 0; });
}

ConnectionRecord NewConnectionRecord(RelayRouter& router, const std::string& address,
                                     WORD peerPort) {
    static std::atomic<std::uint64_t> lastId{0};
    ConnectionRecord record;
    // The atomic increment gives concurrent callers distinct numbers, starting at 1.
    record.id = ++lastId;
    record.accepted = std::chrono::system_clock::now();
    record.peerAddress = address;
    record.peerPort = peerPort;
    record.localPort = static_cast<WORD>(router.GetLocalPort());
    return record;
}

RoutingThread::RoutingThread(RelayRouter* router, SOCKET accepted, std::string address,
                             WORD peerPort)
    : XferThread(router, true, nullptr, nullptr),
      m_record(NewConnectionRecord(*router, address, peerPort)), m_hAccepted(accepted) {}

RoutingThread* CreateRoutingThread(RelayRouter* router, SOCKET accepted, const std::string& address,
                                   WORD peerPort) {
    ChangeInFlight(+1);
    RoutingThread* thread =
        StartNewThread<RoutingThread>(true, router, accepted, std::string(address), peerPort);
    if (!thread)
        ChangeInFlight(-1); // the handle is not touched
    return thread;
}

void RoutingThread::Run() {
    const auto started = std::chrono::steady_clock::now();
    m_pRouter->ConnectionAccepted(m_record);
    std::optional<RoutedConnection> routed =
        RouteAcceptedConnection(*m_pRouter, m_hAccepted, m_record, this);
    m_hAccepted = INVALID_SOCKET; // routing took it over
    if (routed) {
        m_pSource = routed->client.release();
        m_pDestination = routed->server.release();
        m_bCheckFirstLine = !routed->firstLineSeen;
        if (routed->tracker)
            Track(std::move(routed->tracker), std::move(routed->pending));
        XferThread::Run(); // ends after the secondary has ended
        // The set-up's bytes are in the record already.
        m_record.bytesFromClient += BytesPumped();
        m_record.bytesToClient += BytesPumpedBack();
        if (!SecondaryStarted()) {
            m_record.outcome = ConnectionOutcome::ThreadFailed;
            m_record.stringId = IDS_THREAD_START_FAILED;
        } else if (FirstLineRefused()) {
            m_record.outcome = ConnectionOutcome::NotSmtp;
        } else if (SecureFailure() != 0) {
            // The bytes went both ways, but the encryption broke (or was cut off).
            m_record.outcome = ConnectionOutcome::TlsFailed;
            m_record.stringId = SecureFailure();
        }
    }
    m_record.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    m_pRouter->ConnectionEnded(m_record);
    ChangeInFlight(-1); // the router is not touched again
}
