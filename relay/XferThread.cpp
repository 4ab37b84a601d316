// The transfer threads of one relayed connection.
#include "relay/XferThread.h"

#include "platform/core/ThreadStack.h"
#include "relay/CSimpleSocket.h"
#include "relay/RelayRouter.h"
#include "relay/SmtpLines.h"
#include "res/StringIds.h"

#include <memory>
#include <string>

XferThread::XferThread(RelayRouter* router, bool primary, CSimpleSocket* source,
                       CSimpleSocket* destination)
    : m_pRouter(router), m_bPrimary(primary), m_pSource(source), m_pDestination(destination) {
    if (!primary)
        SetStackSize(kSecondaryStackSize);
}

XferThread* CreateXferThread(RelayRouter* router, std::unique_ptr<CSimpleSocket>& source,
                             std::unique_ptr<CSimpleSocket>& destination) {
    XferThread* thread =
        StartNewThread<XferThread>(true, router, true, source.get(), destination.get());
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
    XferThread* secondary =
        StartNewThread<XferThread>(false, m_pRouter, false, m_pDestination, m_pSource);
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

bool XferThread::PassFirstLine(char* buffer) {
    // A web page can make a browser send its request to any port: the first
    // line decides whether anything goes on. A browser sends its request line
    // whole in its first segment, so the first chunk decides; waiting for a
    // whole line could hold up a peer that speaks first in pieces.
    const int received = m_pSource->ReceiveChunk(buffer, kChunkSize);
    if (received <= 0)
        return received == 0; // the end follows in the pump
    const std::string chunk(buffer, static_cast<std::size_t>(received));
    if (IsHttpRequestLine(chunk.substr(0, chunk.find('\n')))) {
        m_bFirstLineRefused = true;
        return false;
    }
    if (!m_pDestination->SendChunk(buffer, received, false))
        return false;
    m_nBytesPumped += static_cast<std::uint64_t>(received);
    return true;
}

void XferThread::Pump() {
    // What the thread touched on the way here (routing goes deep: name
    // look-ups, the TLS handshake) is not needed while the connection is
    // relayed, which may be for hours.
    ReleaseStackBelowHere();
    char buffer[kChunkSize];
    bool failed = false;
    if (m_bCheckFirstLine && m_bPrimary && !PassFirstLine(buffer)) {
        m_pSource->Abort();
        m_pDestination->Abort();
        return;
    }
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
