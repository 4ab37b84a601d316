// The listener thread: open the local port, accept and route until stopped.
#include "relay/ListenerThread.h"

#include "platform/sockets/SocketApi.h"
#include "relay/RelayRouter.h"
#include "res/StringIds.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// How long the listener waits before it accepts again after running short.
constexpr std::chrono::milliseconds kShortageWait{100};

// Errors of accept that say the process or the system is short of descriptors
// or memory for the moment, not that the listening socket is broken.
bool IsResourceShortage(std::int32_t code) {
    return code == ws::WSAEMFILE || code == ws::WSAENOBUFS;
}

} // namespace

ListenerThread::ListenerThread(RelayRouter* router) : m_pRouter(router) {}

ListenerThread::~ListenerThread() = default;

ListenerThread* CreateListenerThread(RelayRouter* router) {
    return StartNewThread<ListenerThread>(false, router);
}

void ListenerThread::RequestStop() {
    KyThread::RequestStop();
    m_socket.Retire();
}

void ListenerThread::Run() {
    m_pRouter->NotifyRelayState();
    m_socket.m_pRouter = m_pRouter;
    const UINT port = m_pRouter->GetLocalPort();

    if (!m_socket.Open(nullptr, port)) {
        // A stop requested before the port was opened retires the socket, which
        // then refuses to open; that is a stop, not a failure. Either way the
        // window hears of the end below like after any other: an exit or a
        // restart asked for while the box is up waits for that notification.
        if (!IsStopRequested())
            m_pRouter->LocalPortFailed(port, m_socket.GetError());
    } else {
        m_pRouter->RelayListening(port);
        bool shortageShown = false;
        while (!IsStopRequested()) {
            if (m_socket.Accept())
                continue;
            if (IsStopRequested())
                break;
            if (IsResourceShortage(m_socket.GetError())) {
                // Out of descriptors or memory for now: connections that end give
                // them back, so wait a little and go on; say so once.
                if (!shortageShown) {
                    shortageShown = true;
                    m_pRouter->ShowRelayMessage(IDS_CONNECTIONS_DELAYED, MB_ICONEXCLAMATION);
                }
                std::this_thread::sleep_for(kShortageWait);
                continue;
            }
            m_pRouter->StopRelay(false);
            m_pRouter->ShowRelayMessage(IDS_NETWORK_ERROR, MB_ICONEXCLAMATION);
            break;
        }
    }

    m_socket.Close();
    SetRanCleanly(true);
    SetFinished(true);
    m_pRouter->NotifyRelayState();
}
