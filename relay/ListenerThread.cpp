// The listener thread: open the local port, accept and route until stopped.
#include "relay/ListenerThread.h"

#include "relay/RelayRouter.h"
#include "res/StringIds.h"

#include <new>

ListenerThread::ListenerThread(RelayRouter* router) : m_pRouter(router) {}

ListenerThread::~ListenerThread() = default;

ListenerThread* CreateListenerThread(RelayRouter* router) {
    auto* listener = new (std::nothrow) ListenerThread(router);
    if (!listener)
        return nullptr;
    if (!listener->Start(false)) {
        delete listener;
        return nullptr;
    }
    return listener;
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
        // then refuses to open; that is a stop, not a failure.
        if (!IsStopRequested()) {
            m_pRouter->ShowMessage(IDS_LOCAL_SERVER_FAILED, MB_ICONEXCLAMATION);
            return;
        }
    } else {
        while (!IsStopRequested()) {
            if (!m_socket.Accept()) {
                if (!IsStopRequested()) {
                    m_pRouter->StopRelay(false);
                    m_pRouter->ShowMessage(IDS_NETWORK_ERROR, MB_ICONEXCLAMATION);
                }
                break;
            }
        }
    }

    m_socket.Close();
    SetRanCleanly(true);
    SetFinished(true);
    m_pRouter->NotifyRelayState();
}
