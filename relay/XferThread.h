// XferThread: one direction of a relayed connection. The primary thread copies
// from the client to the server and starts a secondary thread that copies from
// the server to the client; each pumps 1024-byte chunks with blocking calls and,
// unless the connection is tracked (below), never looks at the bytes. Every
// byte accepted from one side is delivered to the other: the end of one side's
// stream is passed on as the end of the other's (that direction is done, the
// other goes on), and the connection ends when both directions have ended, or
// at once when either side fails. A side that resets (or ends) while the other
// still sends does not take with it what it sent before: its last reply (a
// server's "554 ..." while the mail program is still sending) reaches the other
// side, which then sees the end of the stream instead of a reset.
// Small writes leave at once; a full chunk with more bytes already waiting
// behind it is sent as "more to follow", so bulk data still leaves in whole
// segments.
// A connection the relay set up itself (see SecureStart.h) is tracked: both
// pumps hand their chunks through the connection's CommandTracker, which keeps
// the mail program's STARTTLS from the server and edits the server's EHLO
// replies; the primary then also answers the mail program itself (the 454
// line), so on such a connection the sends to the mail program take a lock.
// Every other connection's pumps never touch a tracker.
//
// Ownership: the primary owns the two socket objects from the moment
// CreateXferThread hands them over, and the secondary thread object it starts;
// it deletes all three when it ends. The secondary only borrows the primary's
// sockets. A primary started with auto-delete deletes itself. Both threads are
// in the router's set of running transfers while they run, and each notifies
// the router's window when it starts and when it ends: four notifications per
// connection.
#pragma once

#include "General/KyThread.h"
#include "platform/core/WinTypes.h"
#include "relay/CommandTracker.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSimpleSocket;
class RelayRouter;

class XferThread : public KyThread {
public:
    static constexpr int kChunkSize = 1024; // bytes per receive and send
    // The secondary's stack: its pump and a TLS receive (a record's buffer and
    // its decryption) need well under half of it. The primary routes the
    // connection first (name look-ups, the TLS handshake) and keeps KyThread's
    // default.
    static constexpr std::size_t kSecondaryStackSize = 64 * 1024;

    // A primary deletes source and destination at the end of Run (they are its
    // own from its start on); a secondary leaves them alone, and is given its
    // primary (which outlives it).
    // A primary given a tracker relays a tracked connection (see Track).
    XferThread(RelayRouter* router, bool primary, CSimpleSocket* source, CSimpleSocket* destination,
               XferThread* primaryThread = nullptr, std::unique_ptr<CommandTracker> tracker = {});
    ~XferThread() override = default; // the sockets are not touched here

    // Makes a primary, before it runs, relay a tracked connection: tracker reads
    // both directions (the secondary borrows it), and pending, what the mail
    // program sent that the set-up has not passed on (counted there), goes
    // through it to the server first.
    void Track(std::unique_ptr<CommandTracker> tracker, std::string pending);

    void Run() override;

    // Starts the secondary, pumps client to server, then waits for the secondary
    // to end and deletes it. Without a secondary it shows message 118 and relays
    // nothing.
    virtual void RunPrimary();
    // Pumps server to client.
    virtual void RunSecondary();
    // Copies from the source to the destination until the source's stream ends,
    // which is passed on by shutting down the destination's sending side. When
    // the source resets, everything received from it was sent on already: the
    // destination too only sees the end of the stream, and the source is
    // closed. When the destination resets, this pump stops and leaves both
    // sockets to the other direction, which delivers what the resetting side
    // sent before it. Any other failure closes both at once.
    virtual void Pump();
    // The primary's first step when it checks the first line: receives the
    // first chunk into buffer and sends it on unless its first line is an HTTP
    // request. False when the connection is to end now: that, or a failure.
    bool PassFirstLine(char* buffer);

    // The string id of why the connection's encryption failed after its set-up
    // (CSimpleSocket::SecureFailure of either socket), read by a primary before
    // it deletes them; 0 when it did not.
    UINT SecureFailure() const { return m_nSecureFailure; }

    // How long a primary whose connection had a side reset waits for the other
    // direction to deliver the last bytes (before it closes both), and then,
    // when it closes each side, for that side to take them and close.
    static constexpr std::uint32_t kDeliverLimitMs = 5000;

    // Bytes this thread's pump delivered; for a primary that has ended, also the
    // bytes delivered the other way (its secondary's, and the lines it answered
    // the mail program itself), and whether it could start a secondary.
    std::uint64_t BytesPumped() const { return m_nBytesPumped; }
    std::uint64_t BytesPumpedBack() const { return m_nBytesPumpedBack; }
    bool SecondaryStarted() const { return m_bSecondaryStarted; }
    // Whether the primary ended the connection because the mail program's first
    // line was an HTTP request (see m_bCheckFirstLine).
    bool FirstLineRefused() const { return m_bFirstLineRefused; }

protected:
    // How a pump's copying ended, for the end of the pump.
    struct PumpEnd {
        bool failed = false;           // a side failed, or the copying threw
        bool sourceReset = false;      // the source reset: all it sent has been sent on
        bool destinationReset = false; // the destination reset: the other pump delivers its
                                       // last bytes
        bool refused = false;          // the first line was an HTTP request: both are aborted
    };
    // Copies chunks unread; the tracked copy goes through the tracker.
    PumpEnd CopyChunks(char* buffer);
    PumpEnd CopyTracked(char* buffer, CommandTracker& tracker);
    // Sends the client side's pieces of a chunk: bytes to the server (more to
    // follow when moreFollows) and 454 lines to the mail program. False when the
    // server could not take its bytes (end says how). counted: the bytes count
    // as pumped.
    bool SendPieces(const std::vector<CommandTracker::Piece>& pieces, bool moreFollows,
                    bool counted, PumpEnd& end);
    // Sends to the destination (false, with end set, when it failed); sends at
    // once what was held back; ends the destination's stream. On a tracked
    // connection a secondary holds its primary's lock on the mail program's
    // sends for each (HoldClientSends; an empty hold otherwise).
    bool Deliver(const std::string& bytes, bool moreFollows, PumpEnd& end);
    void SendNowToDestination();
    void ShutdownDestination();
    std::unique_lock<std::mutex> HoldClientSends();
    // The tracker of this pump's connection; nullptr when it is untracked.
    CommandTracker* Tracker() const;

    RelayRouter* m_pRouter;        // the main window: holds the transfers, gets the notifications
    bool m_bPrimary;               // the client-to-server thread of its connection
    CSimpleSocket* m_pSource;      // the socket read from
    CSimpleSocket* m_pDestination; // the socket written to
    std::uint64_t m_nBytesPumped = 0;      // bytes this pump sent on
    std::uint64_t m_nBytesPumpedBack = 0;  // primary: the bytes its secondary sent on
    bool m_bSecondaryStarted = false;      // primary: its secondary ran
    bool m_bCheckFirstLine = false;        // primary: end the connection without passing a byte
                                           // on when the mail program's first line is an HTTP
                                           // request
    bool m_bFirstLineRefused = false;      // primary: it was one
    std::atomic<bool> m_bPeerReset{false}; // a side of the connection reset (either pump sets it)
    std::mutex m_pumpsLock;                // primary: guards m_bSecondaryPumped
    std::condition_variable m_secondaryPumpedSignal; // primary: its secondary's pump ended
    bool m_bSecondaryPumped = false;                 // primary: its secondary's pump has ended
    UINT m_nSecureFailure = 0;        // primary: SecureFailure, once the transfer has ended
    XferThread* m_pPrimary = nullptr; // secondary: its primary (for m_bPeerReset)
    std::unique_ptr<CommandTracker> m_pTracker; // primary: the tracked connection's tracker
    std::string m_pending;                      // primary: the mail program's bytes the set-up left
    std::mutex m_clientSendLock;                // primary: one send to the mail program at a time
                                                // (tracked connections only)
    bool m_bClientSendShut = false;             // primary: the mail program's stream has been ended
                                                // (guarded by m_clientSendLock)
    std::uint64_t m_nBytesAnswered = 0; // primary: bytes of its own answers to the mail program
};

// Allocates and starts a primary transfer thread on the two sockets; it
// deletes itself when it ends. Returns it once it runs, with source and
// destination released: they are the thread's now. nullptr when it cannot be
// allocated or its system thread cannot be created; the sockets are then still
// the caller's, untouched. With a tracker the connection is tracked (see
// XferThread::Track); the tracker goes with the thread in any case.
XferThread* CreateXferThread(RelayRouter* router, std::unique_ptr<CSimpleSocket>& source,
                             std::unique_ptr<CSimpleSocket>& destination,
                             std::unique_ptr<CommandTracker> tracker = {});
