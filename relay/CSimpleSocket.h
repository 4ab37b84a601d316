// CSimpleSocket: one blocking IPv4 stream socket in the shape of a file object.
// It carries the peer's or target's address in dotted form, its host name and
// aliases, the port and its service name, and the line terminator of ReadLine.
// No operation throws: failures give 0 (or nothing) and record an error code
// that GetError returns. Every socket call goes through the socket library's
// entry table; the first socket object alive starts the library and the last
// one destroyed stops it.
//
// Threads: see the rules at the top of the class.
//
// Derived classes implement Establish (and Open), which make the socket usable.
#pragma once

#include "platform/sockets/SocketHandle.h"
#include "relay/CDummyFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CSimpleSocket : public CDummyFile {
    // Rules for threads. A relayed connection has two pumps, one per direction,
    // so each of its sockets is received from on one thread and sent on by
    // another, while a third (a stop, a failure seen by the other pump) may
    // close it.
    //  - Set-up: Open, Establish, Attach, SetHost, SetHostName, SetPort,
    //    SetService, SetLineTerminator, and the accepts of a listening socket,
    //    run on one thread before the socket is shared. The texts and the port
    //    they set do not change afterwards; any thread may read them then.
    //  - One receiving thread at a time: Receive, ReadLine, ReceiveChunk,
    //    HasData, SetReceiveLimit, SetReceiveLimitUntil.
    //  - One sending thread at a time: SendAll, WriteText, WriteBytes, SendChunk,
    //    SendFile, ShutdownSend, SendWithoutDelay. It may be the receiving one.
    //  - Any thread, at any time: Close, CloseWithin, Abort, IsClosed,
    //    GetHandle and the error codes. A close while another thread is inside
    //    a call on the socket (blocked in an accept or a receive, or sending)
    //    makes that call return at once, with a failure or an end of stream.
    //    Two threads may close at once; the descriptor is released exactly
    //    once, after every call on it has left, so no thread ever calls on a
    //    descriptor number that has been released (and may already belong to
    //    another connection).
    //  - Error codes: each side records into its own slot as well as the shared
    //    last-error slot (see CDummyFile.h), so a side's decisions rest on its
    //    own codes only.
public:
    static constexpr int kHostBufferSize = 4096;  // SetHost's working buffer, terminator included
    static constexpr int kDrainBufferSize = 4096; // Close's scratch buffer
    static constexpr int kSendAttempts = 100;     // SendAll's attempts before it gives up

    CSimpleSocket();
    CSimpleSocket(const CSimpleSocket&) = delete;
    CSimpleSocket& operator=(const CSimpleSocket&) = delete;
    ~CSimpleSocket() override; // Close, then the library is stopped after the last object

    BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr) override = 0;

    // Closes the socket: shuts down the sending side, receives and discards until
    // the peer closes its side (or at once when another thread is inside a call
    // on the socket, which that call then leaves), then releases the descriptor.
    // Does nothing on a closed socket. When it returns the socket is closed.
    void Close() override;

    // Sends exactly the characters of the text with SendAll.
    void WriteText(const std::string& text) override;

    virtual std::string GetAddress() const { return m_strAddress; }
    virtual SOCKET GetHandle() const { return m_hSocket.load(); }
    virtual std::string GetHostName() const { return m_strHostName; }
    virtual std::string GetServiceName() const { return m_strService; }
    virtual WORD GetPort() const; // host byte order
    virtual char GetLineTerminator() const { return m_chLineEnd; }

    // Resolves a host name or a dotted address into the host name, address and
    // aliases. A text of digits and periods only (the empty text too) is taken
    // as an address: both texts become it and a reverse look-up gives the name.
    // A text with a colon is an IPv6 address (brackets allowed): both texts
    // become its one form (HostAddress.h) and its reverse name, when it has one,
    // the host name; one that does not convert records 11001. A name has only
    // its first IPv4 address here (ConnectTo tries every address of both).
    // A failed look-up records the library's code (for an address both texts keep
    // the text). nullptr only empties the fields. A text longer than 4095 bytes
    // records 87 and leaves both texts empty.
    virtual void SetHost(const char* host);
    // Closes the current socket if open, then adopts hSocket.
    virtual void Attach(SOCKET hSocket);
    // Sets the host name without a look-up; nullptr gives the empty text.
    virtual void SetHostName(const char* hostName);
    // Sets the port (host byte order) and its service name, or "Port #n" (with
    // the look-up's code recorded) when the port has no service name.
    virtual void SetPort(UINT port);
    // A leading nonzero number sets that port as SetPort does; otherwise the
    // lower-cased text is looked up as a service name (a failure records the
    // code and changes nothing). nullptr empties the service and sets port 0.
    virtual void SetService(const char* service);
    virtual void SetLineTerminator(char terminator) { m_chLineEnd = terminator; }

    // Makes the socket usable (listening or connected); nonzero on success.
    virtual BOOL Establish() = 0;

    virtual BOOL IsClosed() const { return m_hSocket.load() == INVALID_SOCKET; }
    // Whether data (or the end of the stream) can be received without waiting.
    virtual BOOL HasData();
    // Not provided: the relay never sends files. Records 120 and returns FALSE.
    virtual BOOL SendFile(CFile* file, DWORD flags, const std::vector<BYTE>* head = nullptr,
                          const std::vector<BYTE>* tail = nullptr);
    // Sends all count bytes (finishing partial sends), in up to 100 attempts.
    // nullptr records 87, a closed socket 6. A failed attempt records its code;
    // 10036 and 10055 try again, 10057, 10052 and 10058 close the socket, any
    // other code ends with the socket open. The caller reads IsClosed/GetError.
    virtual void SendAll(const char* buffer, int count);
    // Receives into line up to and including the line terminator, one byte at a
    // time; a NUL byte ends the line without being kept; the end of the stream
    // (which closes the socket) or a failure (recorded) ends it too.
    virtual void ReadLine(std::string& line);
    // Receives up to capacity bytes into buffer (zero-filled first). Returns the
    // count; 0 at the end of the stream (the socket is then closed), on a failure
    // (recorded), on a closed socket, or for nullptr (87 recorded).
    virtual int Receive(char* buffer, int capacity);

    // What a relay pump needs beyond the above. A relayed connection ends one
    // direction at a time: the end of one side's stream is passed on to the other
    // side as the end of its stream, while the other direction goes on.

    static constexpr int kNothingWaiting = -2; // ReceiveChunk without waiting found nothing

    // Receives up to capacity bytes into buffer. Returns the count; 0 at the end
    // of the stream, which leaves the socket open (unlike Receive); -1 on a
    // failure (recorded), on a closed socket, or for bad arguments (87 recorded).
    // wait false: kNothingWaiting at once when no byte has arrived (nothing is
    // recorded then).
    virtual int ReceiveChunk(char* buffer, int capacity, bool wait = true);
    // Sends all count bytes as SendAll does; moreFollows tells the system that
    // the caller sends again at once, so it may hold these bytes back to fill a
    // whole segment. True when every byte was sent.
    virtual bool SendChunk(const char* buffer, int count, bool moreFollows);
    // Shuts down the sending side only: the peer sees the end of the stream and
    // may still send. Does nothing on a closed socket.
    virtual void ShutdownSend();
    // Sends small writes at once instead of holding them back for coalescing;
    // also sends at once what an earlier "more to follow" send left waiting.
    virtual void SendWithoutDelay();
    // The string id of why an encrypted connection failed after its set-up
    // (res/StringIds.h); 0 for a plain one, or one that has not failed.
    virtual UINT SecureFailure() const { return 0; }
    // Closes at once without waiting for the peer: for a connection that has
    // failed. Bytes the peer sent that were not read make the system reset it.
    void Abort() override;
    // Close, but the wait for the peer's side to close lasts limitMs in all, not
    // for each byte received; then the descriptor is released anyway.
    void CloseWithin(std::uint32_t limitMs);
    // How long a receive may wait for the first byte before it fails (the code
    // recorded); 0 lifts the limit. False (code recorded) when it cannot
    // be set.
    bool SetReceiveLimit(std::uint32_t limitMs);
    // SetReceiveLimit with what is left until deadline; false (nothing set)
    // when it has passed, or when the limit cannot be set.
    bool SetReceiveLimitUntil(std::chrono::steady_clock::time_point deadline);
    // The limit last set; 0 when none.
    std::uint32_t ReceiveLimit() const { return m_nReceiveLimitMs.load(); }
    // Whether the peer's stream has ended (or the socket failed or was closed)
    // with nothing left to receive; never waits, never takes a byte.
    bool HasEnded();

protected:
    // One library call on the handle. While a use is held, the descriptor stays
    // allocated; Close marks the socket closed first and releases the descriptor
    // only once every use has ended. handle() is INVALID_SOCKET when the socket
    // was closed already; the use must not be held across a call to Close.
    class HandleUse {
    public:
        explicit HandleUse(CSimpleSocket& socket);
        ~HandleUse();
        HandleUse(const HandleUse&) = delete;
        HandleUse& operator=(const HandleUse&) = delete;
        SOCKET handle() const { return m_handle; }

    private:
        CSimpleSocket& m_socket;
        SOCKET m_handle;
    };

    // Records the library's last error code (the calling thread's) for side.
    void RecordLibraryError(Side side = Side::SetUp);
    // Adopts a new handle as the open socket (m_hSocket and the file handle).
    void AdoptHandle(SOCKET hSocket);
    // Sets the description to "<host> (<address>) Port: <port>".
    void DescribeWithPort();
    // Whether SetHost and SetPort ask the name service for the host's and the
    // port's names. A socket whose names nothing shows turns it off: for an
    // address the host name is then the address, and the service "Port #n".
    void SetNameLookUps(bool on) { m_bNameLookUps = on; }

    WORD m_nPort = 0;                              // TCP port in network byte order; 0 = none
    std::atomic<SOCKET> m_hSocket{INVALID_SOCKET}; // the socket; INVALID_SOCKET when closed
    char m_chLineEnd = '\n';                       // ReadLine's line terminator
    std::string m_strAddress;                      // the peer's or target's address as text
    std::string m_strHostName;                     // the peer's or target's host name
    std::string m_strService;                      // the port's service name, or "Port #n"
    std::vector<std::string> m_aliases;            // the host's alias names, in the record's order
    bool m_bNameLookUps = true;                    // see SetNameLookUps

    // Marks the socket closed and releases its descriptor once no call is on it;
    // drain: the graceful close of Close (else only the handle is released),
    // waiting at most drainLimitMs in all for the peer (0: as long as it takes).
    void Release(bool drain, std::uint32_t drainLimitMs = 0);
    // SendAll's attempts with these send flags; true when every byte was sent.
    bool SendBytes(const char* buffer, int count, int flags);

private:
    std::atomic<std::uint32_t> m_nReceiveLimitMs{0}; // as SetReceiveLimit last set it
    std::atomic<int> m_nUses{0};                     // library calls in progress on the handle
    std::mutex m_useLock;                // guards the end of a use against the wait below
    std::condition_variable m_usesEnded; // signalled when the last use ends
    std::mutex m_closeLock;              // one Close at a time; a second waits and finds it closed
};
