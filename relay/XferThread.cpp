// The transfer threads of one relayed connection.
#include "relay/XferThread.h"

#include "relay/CSimpleSocket.h"
#include "relay/RelayRouter.h"
#include "res/StringIds.h"

#include <chrono>
#include <new>
#include <thread>

XferThread::XferThread(RelayRouter* router, bool primary, CSimpleSocket* source,
                       CSimpleSocket* destination)
    : m_pRouter(router), m_bPrimary(primary), m_pSource(source), m_pDestination(destination) {}

XferThread* CreateXferThread(RelayRouter* router, bool primary, CSimpleSocket* source,
                             CSimpleSocket* destination, bool autoDelete) {
    auto* thread = new (std::nothrow) XferThread(router, primary, source, destination);
    if (!thread)
        return nullptr;
    if (!thread->Start(autoDelete)) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void XferThread::Run() {
    m_pRouter->AddTransfer(this);
    m_pRouter->NotifyRelayState();
    if (m_bPrimary)
        RunPrimary();
    else
        RunSecondary();
    if (m_bPrimary) {
        delete m_pSource; // each destructor closes its socket if it is still open
        delete m_pDestination;
        m_pSource = nullptr;
        m_pDestination = nullptr;
    }
    m_pRouter->RemoveTransfer(this);
    m_pRouter->NotifyRelayState();
}

void XferThread::RunPrimary() {
    XferThread* secondary = CreateXferThread(m_pRouter, false, m_pDestination, m_pSource, false);
    if (!secondary) {
        m_pRouter->ShowMessage(IDS_THREAD_START_FAILED, MB_ICONSTOP);
        return;
    }
    Pump();
    try {
        secondary->RequestStop(); // the pumps never read it; the closed sockets end the secondary
        while (secondary->IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        secondary->StopAndDelete();
    } catch (...) {
    }
    m_pRouter->RemoveTransfer(this);
}

void XferThread::RunSecondary() {
    Pump();
}

void XferThread::Pump() {
    char buffer[kChunkSize];
    try {
        for (;;) {
            const int received = m_pSource->Receive(buffer, kChunkSize);
            if (received == 0 || m_pSource->IsClosed() || m_pDestination->IsClosed())
                break;
            m_pDestination->SendAll(buffer, received);
        }
    } catch (...) {
    }
    try {
        m_pSource->Close();
    } catch (...) {
    }
    try {
        m_pDestination->Close();
    } catch (...) {
    }
}
