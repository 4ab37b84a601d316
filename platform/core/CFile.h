// CFile: the small file-handle class that the socket classes build on. It holds
// one descriptor (for the socket classes always a socket) and the path text of
// the object, which the socket classes use for their description. It closes the
// descriptor and writes to it; it has no disk operations of its own: CDummyFile,
// the socket classes' base, supplies the file operations that a file object is
// expected to have, and none of them touches a disk. No operation throws:
// failures give FALSE or leave the object unchanged.
#pragma once

#include "platform/core/CObject.h"
#include "platform/core/WinTypes.h"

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

    CFile() = default;
    explicit CFile(Handle hFile) : m_hFile(hFile) {}
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() override; // closes an open handle

    virtual std::string GetFileName() const;  // the last part of the path
    virtual std::string GetFileTitle() const; // the file name without its extension
    virtual std::string GetFilePath() const;
    virtual void SetFilePath(const char* path); // nullptr gives the empty text
    // Makes the object usable; the socket classes give the arguments their
    // meaning. A plain file object opens nothing: FALSE. error is not used.
    virtual BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);
    // Sends all count bytes on the handle, finishing partial sends and retrying
    // interrupted ones; stops at a failure. Never raises SIGPIPE. Does nothing
    // without a handle or for nullptr.
    virtual void Write(const void* buffer, UINT count);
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
