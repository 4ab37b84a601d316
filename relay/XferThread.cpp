// The transfer threads of one relayed connection.
#include "relay/XferThread.h"

#include "platform/core/ThreadStack.h"
#include "platform/sockets/SocketApi.h"
#include "relay/CSimpleSocket.h"
#include "relay/RelayRouter.h"
#include "relay/SmtpLines.h"
#include "res/StringIds.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

XferThread::XferThread(RelayRouter* router, bool primary, CSimpleSocket* source,
                       CSimpleSocket* destination, XferThread* primaryThread,
                       std::unique_ptr<CommandTracker> tracker)
    : m_pRouter(router), m_bPrimary(primary), m_pSource(source), m_pDestination(destination),
      m_pPrimary(primaryThread), m_pTracker(std::move(tracker)) {
    if (!primary)
        SetStackSize(kSecondaryStackSize);
}

XferThread* CreateXferThread(RelayRouter* router, std::unique_ptr<CSimpleSocket>& source,
                             std::unique_ptr<CSimpleSocket>& destination,
                             std::unique_ptr<CommandTracker> tracker) {
    XferThread* thread = StartNewThread<XferThread>(true, router, true, source.get(),
                                                    destination.get(), nullptr, std::move(tracker));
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
        if (m_pSource && m_pDestination)
            m_nSecureFailure =
                std::max(m_pSource->SecureFailure(), m_pDestination->SecureFailure());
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
        StartNewThread<XferThread>(false, m_pRouter, false, m_pDestination, m_pSource, this);
    if (!secondary) {
        m_pRouter->ShowRelayMessage(IDS_THREAD_START_FAILED, MB_ICONSTOP);
        return;
    }
    m_bSecondaryStarted = true;
    Pump();
    if (m_bPeerReset.load()) {
        // The other direction delivers what the resetting side sent; a peer
        // that neither sends nor closes gets only so long for it.
        std::unique_lock<std::mutex> hold(m_pumpsLock);
        if (!m_secondaryPumpedSignal.wait_for(hold, std::chrono::milliseconds(kDeliverLimitMs),
                                              [this] { return m_bSecondaryPumped; })) {
            hold.unlock();
            m_pSource->Abort();
            m_pDestination->Abort();
        }
    }
    try {
        secondary->RequestStop(); // the pumps never read it; the sockets end the secondary
        secondary->WaitUntilEnded();
        m_nBytesPumpedBack = secondary->BytesPumped() + m_nBytesAnswered;
        secondary->StopAndDelete();
    } catch (...) {
    }
    if (m_bPeerReset.load()) {
        // Both directions are done. What was sent on to a side must reach it: a
        // close that drains what it still sends, never a reset, and bounded.
        m_pSource->CloseWithin(kDeliverLimitMs);
        m_pDestination->CloseWithin(kDeliverLimitMs);
    }
    m_pRouter->RemoveTransfer(this);
}

void XferThread::RunSecondary() {
    Pump();
    if (m_pPrimary) {
        {
            std::lock_guard<std::mutex> hold(m_pPrimary->m_pumpsLock);
            m_pPrimary->m_bSecondaryPumped = true;
        }
        m_pPrimary->m_secondaryPumpedSignal.notify_all();
    }
}

namespace {

// Whether a socket's code says its peer reset or ended the connection (as
// against a failure of our own, or a close by another thread of ours).
bool IsPeerReset(std::int32_t code) {
    return code == ws::WSAECONNRESET || code == ws::WSAECONNABORTED || code == ws::WSAESHUTDOWN;
}

// Whether a chunk's first line is an HTTP request.
bool StartsWithHttpRequest(const char* buffer, int received) {
    const std::string chunk(buffer, static_cast<std::size_t>(received));
    return IsHttpRequestLine(chunk.substr(0, chunk.find('\n')));
}

} // namespace

void XferThread::Track(std::unique_ptr<CommandTracker> tracker, std::string pending) {
    m_pTracker = std::move(tracker);
    m_pending = std::move(pending);
}

CommandTracker* XferThread::Tracker() const {
    if (m_bPrimary)
        return m_pTracker.get();
    return m_pPrimary ? m_pPrimary->m_pTracker.get() : nullptr;
}

std::unique_lock<std::mutex> XferThread::HoldClientSends() {
    // The secondary sends to the mail program; on a tracked connection the
    // primary may answer it at the same time.
    if (m_bPrimary || !m_pPrimary || !m_pPrimary->m_pTracker)
        return {};
    return std::unique_lock<std::mutex>(m_pPrimary->m_clientSendLock);
}

bool XferThread::PassFirstLine(char* buffer) {
    // A web page can make a browser send its request to any port: the first
    // line decides whether anything goes on. A browser sends its request line
    // whole in its first segment, so the first chunk decides; waiting for a
    // whole line could hold up a peer that speaks first in pieces.
    const int received = m_pSource->ReceiveChunk(buffer, kChunkSize);
    if (received <= 0)
        return received == 0; // the end follows in the pump
    if (StartsWithHttpRequest(buffer, received)) {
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
    CommandTracker* tracker = Tracker();
    const PumpEnd end = tracker ? CopyTracked(buffer, *tracker) : CopyChunks(buffer);
    if (end.refused) {
        m_pSource->Abort();
        m_pDestination->Abort();
        return;
    }
    XferThread& primary = m_bPrimary || !m_pPrimary ? *this : *m_pPrimary;
    try {
        if (end.sourceReset) {
            // Everything the source sent before it reset has gone to the
            // destination; it must arrive, so the destination sees an end.
            primary.m_bPeerReset.store(true);
            ShutdownDestination();
            m_pSource->Abort();
        } else if (end.destinationReset) {
            // The other pump reads what the destination sent before its reset
            // (its last reply) and delivers it; nothing here may cut that off.
            primary.m_bPeerReset.store(true);
        } else if (end.failed && primary.m_bPeerReset.load()) {
            // The other pump met a reset first and closed that side under this
            // one; it ends the connection in order, so nothing is cut off here.
        } else if (end.failed) {
            // The connection is broken: end both directions now; the other pump's
            // receive returns at once.
            m_pSource->Abort();
            m_pDestination->Abort();
        } else {
            ShutdownDestination();
        }
    } catch (...) {
    }
}

XferThread::PumpEnd XferThread::CopyChunks(char* buffer) {
    PumpEnd end;
    if (m_bCheckFirstLine && m_bPrimary && !PassFirstLine(buffer)) {
        end.refused = true;
        return end;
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
                end.failed = true;
                // An encrypted source that broke (or ended without close_notify)
                // has also had everything it sent before sent on.
                end.sourceReset =
                    IsPeerReset(m_pSource->GetReceiveError()) || m_pSource->SecureFailure() != 0;
                break;
            }
            held = received == kChunkSize;
            if (!m_pDestination->SendChunk(buffer, received, held)) {
                end.failed = true;
                end.destinationReset = IsPeerReset(m_pDestination->GetSendError());
                break;
            }
            m_nBytesPumped += static_cast<std::uint64_t>(received);
        }
    } catch (...) {
        end.failed = true;
    }
    return end;
}

XferThread::PumpEnd XferThread::CopyTracked(char* buffer, CommandTracker& tracker) {
    // As CopyChunks, with every chunk handed through the tracker; what it holds
    // back goes on before the end of the source's stream does.
    PumpEnd end;
    bool checkFirst = m_bCheckFirstLine && m_bPrimary;
    bool held = false;
    std::vector<CommandTracker::Piece> pieces;
    try {
        if (m_bPrimary && !m_pending.empty()) {
            tracker.FromClient(m_pending.data(), m_pending.size(), pieces);
            m_pending.clear();
            if (!SendPieces(pieces, false, false, end))
                return end;
        }
        for (;;) {
            int received = m_pSource->ReceiveChunk(buffer, kChunkSize, !held);
            if (received == CSimpleSocket::kNothingWaiting) {
                SendNowToDestination();
                held = false;
                received = m_pSource->ReceiveChunk(buffer, kChunkSize);
            }
            if (received <= 0) {
                const std::string rest = m_bPrimary ? tracker.ClientEnded() : tracker.ServerEnded();
                if (!rest.empty() && !Deliver(rest, false, end))
                    break;
                if (received < 0) {
                    end.failed = true;
                    end.sourceReset = IsPeerReset(m_pSource->GetReceiveError()) ||
                                      m_pSource->SecureFailure() != 0;
                }
                break;
            }
            if (checkFirst) {
                checkFirst = false;
                if (StartsWithHttpRequest(buffer, received)) {
                    m_bFirstLineRefused = true;
                    end.refused = true;
                    break;
                }
            }
            held = received == kChunkSize;
            if (m_bPrimary) {
                pieces.clear();
                tracker.FromClient(buffer, static_cast<std::size_t>(received), pieces);
                if (!SendPieces(pieces, held, true, end))
                    break;
            } else {
                const std::string out =
                    tracker.FromServer(buffer, static_cast<std::size_t>(received));
                if (!out.empty() && !Deliver(out, held, end))
                    break;
            }
        }
    } catch (...) {
        end.failed = true;
    }
    return end;
}

bool XferThread::SendPieces(const std::vector<CommandTracker::Piece>& pieces, bool moreFollows,
                            bool counted, PumpEnd& end) {
    for (const CommandTracker::Piece& piece : pieces) {
        if (piece.toClient) {
            // The mail program's side may have ended already; the answer is then
            // lost with it, and the receive says so.
            std::lock_guard<std::mutex> hold(m_clientSendLock);
            if (!m_bClientSendShut &&
                m_pSource->SendChunk(piece.bytes.data(), static_cast<int>(piece.bytes.size()),
                                     false))
                m_nBytesAnswered += piece.bytes.size();
            continue;
        }
        if (!m_pDestination->SendChunk(piece.bytes.data(), static_cast<int>(piece.bytes.size()),
                                       moreFollows)) {
            end.failed = true;
            end.destinationReset = IsPeerReset(m_pDestination->GetSendError());
            return false;
        }
        if (counted)
            m_nBytesPumped += piece.bytes.size();
    }
    return true;
}

bool XferThread::Deliver(const std::string& bytes, bool moreFollows, PumpEnd& end) {
    const std::unique_lock<std::mutex> hold = HoldClientSends();
    if (!m_pDestination->SendChunk(bytes.data(), static_cast<int>(bytes.size()), moreFollows)) {
        end.failed = true;
        end.destinationReset = IsPeerReset(m_pDestination->GetSendError());
        return false;
    }
    m_nBytesPumped += bytes.size();
    return true;
}

void XferThread::SendNowToDestination() {
    const std::unique_lock<std::mutex> hold = HoldClientSends();
    m_pDestination->SendWithoutDelay();
}

void XferThread::ShutdownDestination() {
    const std::unique_lock<std::mutex> hold = HoldClientSends();
    m_pDestination->ShutdownSend();
    if (hold.owns_lock())
        m_pPrimary->m_bClientSendShut = true; // a send after the end would close the socket
}
