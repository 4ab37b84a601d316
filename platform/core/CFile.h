// CFile: the small file-handle class that the socket classes build on. It holds
// one POSIX descriptor and the path text of the object, and offers the classic
// file operations over it (open, read, write, seek, length, range locks, close).
// No operation throws: failures give 0, FALSE or leave the file unchanged.
//
// The socket classes override every operation that would touch a disk; they use
// the handle and the path text (which holds their description) from here.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/core/CObject.h"

#include <atomic>
#include <cstdint>
#include <string>

class CFileException; // never thrown or filled here; kept for the shape of Open

using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)

public:
    using Handle = std::uintptr_t;
    static constexpr Handle hFileNull = ~static_cast<Handle>(0); // no file: all bits set

    // Open flags: one access mode, optionally combined with modeCreate.
    static constexpr UINT modeRead = 0x0000;
    static constexpr UINT modeWrite = 0x0001;
    static constexpr UINT modeReadWrite = 0x0002;
    static constexpr UINT modeCreate = 0x1000; // create, or truncate an existing file
    // Seek origins.
    static constexpr UINT begin = 0;
    static constexpr UINT current = 1;
    static constexpr UINT end = 2;

    CFile() = default;
    explicit CFile(Handle hFile) : m_hFile(hFile) {}
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() override; // closes an open handle

    virtual ULONGLONG GetPosition() const;    // 0 when there is no file
    virtual std::string GetFileName() const;  // the last part of the path
    virtual std::string GetFileTitle() const; // the file name without its extension
    virtual std::string GetFilePath() const;
    virtual void SetFilePath(const char* path); // nullptr gives the empty text
    // Opens the named file; TRUE on success. error is not used.
    virtual BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);
    // A new object on a duplicate of the handle, or nullptr. The caller owns it.
    virtual CFile* Duplicate() const;
    virtual ULONGLONG Seek(LONGLONG offset, UINT from); // the new position; 0 on failure
    virtual void SetLength(ULONGLONG newLength);
    virtual ULONGLONG GetLength() const;
    // Reads up to count bytes; the number read, 0 at the end or on failure.
    virtual UINT Read(void* buffer, UINT count);
    // Writes all count bytes, finishing partial writes; stops at a failure. A
    // socket handle never raises SIGPIPE.
    virtual void Write(const void* buffer, UINT count);
    virtual void LockRange(ULONGLONG position, ULONGLONG count);
    virtual void UnlockRange(ULONGLONG position, ULONGLONG count);
    virtual void Abort(); // closes, ignoring failures
    virtual void Flush();
    virtual void Close(); // closes an open handle; the handle becomes hFileNull
    // The file has no buffer of its own: 0, and the pointers are set to nullptr.
    virtual UINT GetBufferPtr(UINT command, UINT count = 0, void** bufferStart = nullptr,
                              void** bufferMax = nullptr);

    // The handle; hFileNull when closed. Atomic because a socket may be closed
    // by one thread while another reads it.
    std::atomic<Handle> m_hFile{hFileNull};

protected:
    std::string m_strFileName; // the path text
};
