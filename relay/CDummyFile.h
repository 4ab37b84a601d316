// CDummyFile: a file object that never touches a disk, so that a socket can be
// used wherever a file object is expected. The path text holds the object's
// description; position, length and seeking are all 0; flushing, locking and
// resizing do nothing. It adds the error codes that the socket operations
// record, and the writes of a byte array or a text through the handle.
//
// Error codes follow the socket's rules for threads (see CSimpleSocket.h): one
// thread receives while another sends, so each side records into a slot of its
// own as well as into the last-error slot that both share. A thread whose call
// has just failed reads its own side's code, whatever the other side records
// meanwhile; every slot is atomic, so any thread may read any of them.
//
// Registered with the run-time class system as the dynamically creatable class
// "CDummyFile" (base CFile); the socket classes report this class as theirs.
#pragma once

#include "platform/core/CFile.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CDummyFile : public CFile {
    DECLARE_DYNCREATE(CDummyFile)

public:
    // Error codes recorded besides the socket library's own numbers.
    static constexpr std::int32_t ERROR_INVALID_HANDLE = 6;
    static constexpr std::int32_t ERROR_INVALID_PARAMETER = 87;
    static constexpr std::int32_t ERROR_CALL_NOT_IMPLEMENTED = 120;
    static constexpr std::int32_t WSAEINVAL = 10022;
    static constexpr UINT kSchema = 1; // the class's schema number

    CDummyFile() = default;
    ~CDummyFile() override = default;

    virtual ULONGLONG GetPosition() const { return 0; }
    void SetFilePath(const char* description) override; // sets the description
    virtual ULONGLONG Seek(LONGLONG, UINT) { return 0; }
    virtual void SetLength(ULONGLONG) {}
    virtual ULONGLONG GetLength() const { return 0; }
    virtual void LockRange(ULONGLONG, ULONGLONG) {}
    virtual void UnlockRange(ULONGLONG, ULONGLONG) {}
    virtual void Abort() { Close(); }
    virtual void Flush() {}
    void Close() override; // CFile's close when the handle is valid

    // Constant queries that keep the shape of a file opened for reading and
    // writing (access, sharing, security, template, disposition, attributes).
    // They report the same values for every object and change nothing.
    virtual DWORD GetDesiredAccess() const { return 0xC0000000; }
    virtual DWORD GetShareMode() const { return 0; }
    virtual DWORD GetSecurityAttributes() const { return 0; }
    virtual DWORD GetTemplateFile() const { return 0; }
    virtual DWORD GetCreationDisposition() const { return 3; }
    virtual DWORD GetFlagsAndAttributes() const { return static_cast<DWORD>(m_nReserved); }

    // The last error code recorded by an operation of either side or of the
    // set-up; 0 when none was.
    virtual std::int32_t GetError() const { return m_nLastError.load(); }
    // The last code recorded by a receiving call, and by a sending call; 0 when
    // none was.
    std::int32_t GetReceiveError() const { return m_nReceiveError.load(); }
    std::int32_t GetSendError() const { return m_nSendError.load(); }

    // Placeholders of the file-object shape: they answer 0 and do nothing.
    virtual DWORD QueryOption(DWORD, DWORD) const { return 0; }
    virtual DWORD QueryState(DWORD) const { return 0; }
    virtual void SetState(DWORD) {}
    virtual void SetOption(DWORD, DWORD) {}
    virtual void SetRange(DWORD, DWORD) {}

    // Writes the bytes of the array through CFile's Write.
    virtual void WriteBytes(const std::vector<BYTE>& bytes);
    // Writes exactly the characters of the text (no terminator) through CFile's Write.
    virtual void WriteText(const std::string& text);

protected:
    // Who records a code: the set-up (before the socket has a receiving and a
    // sending thread: the last-error slot only), or one of the two sides.
    enum class Side { SetUp, Receiving, Sending };

    // Records code in the last-error slot and, for a side, in that side's slot.
    void SetError(std::int32_t code, Side side = Side::SetUp) {
        if (side == Side::Receiving)
            m_nReceiveError.store(code);
        else if (side == Side::Sending)
            m_nSendError.store(code);
        m_nLastError.store(code);
    }

    std::atomic<std::int32_t> m_nLastError{0};    // the last code recorded, by anyone
    std::atomic<std::int32_t> m_nReceiveError{0}; // the last code the receiving side recorded
    std::atomic<std::int32_t> m_nSendError{0};    // the last code the sending side recorded
    const std::int32_t m_nReserved = 0;           // reserved; 0 and never changed
};
