// The transfer threads of one relayed connection.
#include "relay/XferThread.h"

#include "relay/CSimpleSocket.h"
#include "relay/RelayRouter.h"
#include "res/StringIds.h"

#include <memory>
#include <new>

XferThread::XferThread(RelayRouter* router, bool primary, CSimpleSocket* source,
                       CSimpleSocket* destination)
    : m_pRouter(router), m_bPrimary(primary), m_pSource(source), m_pDestination(destination) {}

namespace {

// Allocates and starts a transfer thread with these fields; nullptr when it
// cannot be started. The object is not the only allocation a start needs (the
// start's shared state and the system thread's too), so running out of memory
// in any of them counts as a thread that cannot be started, and the sockets
// are not touched.
XferThread* StartTransfer(RelayRouter* router, bool primary, CSimpleSocket* source,
                          CSimpleSocket* destination, bool autoDelete) {
    try {
        auto thread = std::make_unique<XferThread>(router, primary, source, destination);
        if (!thread->Start(autoDelete))
            return nullptr;
        return thread.release(); // it runs; with auto-delete it deletes itself
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

XferThread* CreateXferThread(RelayRouter* router, std::unique_ptr<CSimpleSocket>& source,
                             std::unique_ptr<CSimpleSocket>& destination, bool autoDelete) {
    XferThread* thread = StartTransfer(router, true, source.get(), destination.get(), autoDelete);
    if (thread) {
        // The primary runs and owns both sockets (it may be done with them already).
        source.release();
        destination.release();
    }
    return thread;
}

void XferThread::Run() {
    m_pRouter->AddTransfer(this);
    m_pRouter->PostRelayState();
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
    m_pRouter->PostRelayState();
}

void XferThread::RunPrimary() {
    m_pSource->SendWithoutDelay();
    m_pDestination->SendWithoutDelay();
    XferThread* secondary = StartTransfer(m_pRouter, false, m_pDestination, m_pSource, false);
    if (!secondary) {
        m_pRouter->ShowRelayMessage(IDS_THREAD_START_FAILED, MB_ICONSTOP);
        return;
    }
    m_bSecondaryStarted = true;
    Pump();
    try {
        secondary->RequestStop(); // the pumps never read it; the sockets end the secondary
        secondary->WaitUntilEnded();
        m_nBytesPumpedBack = secondary->BytesPumped();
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
    bool failed = false;
    // A full chunk is sent as "more to follow": a stream in full flow leaves in
    // whole segments. When the source then has nothing waiting, what was held
    // back goes out before the pump waits, so a reply never waits for the next.
    bool held = false;
    try {
        for (;;) {
            int received = m_pSource->ReceiveChunk(buffer, kChunkSize, !held);
            if (received == CSimpleSocket::kNothingWaiting) {
                m_pDestination->SendWithoutDelay();
                held = false;
                received = m_pSource->ReceiveChunk(buffer, kChunkSize);
            }
            if (received == 0)
                break; // the end of the source's stream (the shutdown sends what was held)
            if (received < 0) {
                failed = true;
                break;
            }
            held = received == kChunkSize;
            if (!m_pDestination->SendChunk(buffer, received, held)) {
                failed = true;
                break;
            }
            m_nBytesPumped += static_cast<std::uint64_t>(received);
        }
    } catch (...) {
        failed = true;
    }
    try {
        if (failed) {
            // The connection is broken: end both directions now; the other pump's
            // receive returns at once.
            m_pSource->Abort();
            m_pDestination->Abort();
        } else {
            m_pDestination->ShutdownSend();
        }
    } catch (...) {
    }
}
