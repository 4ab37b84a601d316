// The file-handle class (see CFile.h).
#include "platform/core/CFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFile, CObject)

namespace {

int Fd(CFile::Handle h) {
    return static_cast<int>(h);
}

bool IsOpen(CFile::Handle h) {
    return h != CFile::hFileNull;
}

bool LockOrUnlock(CFile::Handle h, short type, ULONGLONG position, ULONGLONG count) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(position);
    lock.l_len = static_cast<off_t>(count);
    return ::fcntl(Fd(h), F_SETLK, &lock) == 0;
}

} // namespace

CFile::~CFile() {
    if (IsOpen(m_hFile.load())) {
        CFile::Close();
    }
}

ULONGLONG CFile::GetPosition() const {
    const Handle h = m_hFile.load();
    if (!IsOpen(h)) {
        return 0;
    }
    const off_t position = ::lseek(Fd(h), 0, SEEK_CUR);
    return position < 0 ? 0 : static_cast<ULONGLONG>(position);
}

std::string CFile::GetFileName() const {
    const auto slash = m_strFileName.rfind('/');
    return slash == std::string::npos ? m_strFileName : m_strFileName.substr(slash + 1);
}

std::string CFile::GetFileTitle() const {
    const std::string name = GetFileName();
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string CFile::GetFilePath() const {
    return m_strFileName;
}

void CFile::SetFilePath(const char* path) {
    m_strFileName = path ? path : "";
}

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException*) {
    if (fileName == nullptr || IsOpen(m_hFile.load())) {
        return FALSE;
    }
    int flags = O_CLOEXEC;
    switch (openFlags & 0x3) {
    case modeWrite:
        flags |= O_WRONLY;
        break;
    case modeReadWrite:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    if (openFlags & modeCreate) {
        flags |= O_CREAT | O_TRUNC;
    }
    const int fd = ::open(fileName, flags, 0666);
    if (fd < 0) {
        return FALSE;
    }
    m_hFile.store(static_cast<Handle>(fd));
    m_strFileName = fileName;
    return TRUE;
}

CFile* CFile::Duplicate() const {
    const Handle h = m_hFile.load();
    if (!IsOpen(h)) {
        return nullptr;
    }
    const int fd = ::fcntl(Fd(h), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    auto* copy = new CFile(static_cast<Handle>(fd));
    copy->m_strFileName = m_strFileName;
    return copy;
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    const Handle h = m_hFile.load();
    const int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    const off_t position = IsOpen(h) ? ::lseek(Fd(h), static_cast<off_t>(offset), whence) : -1;
    return position < 0 ? 0 : static_cast<ULONGLONG>(position);
}

void CFile::SetLength(ULONGLONG newLength) {
    const Handle h = m_hFile.load();
    if (IsOpen(h)) {
        [[maybe_unused]] const int rc = ::ftruncate(Fd(h), static_cast<off_t>(newLength));
    }
}

ULONGLONG CFile::GetLength() const {
    const Handle h = m_hFile.load();
    struct stat st {};
    if (!IsOpen(h) || ::fstat(Fd(h), &st) != 0) {
        return 0;
    }
    return static_cast<ULONGLONG>(st.st_size);
}

UINT CFile::Read(void* buffer, UINT count) {
    const Handle h = m_hFile.load();
    if (!IsOpen(h) || buffer == nullptr) {
        return 0;
    }
    for (;;) {
        const ssize_t n = ::read(Fd(h), buffer, count);
        if (n >= 0) {
            return static_cast<UINT>(n);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

void CFile::Write(const void* buffer, UINT count) {
    const Handle h = m_hFile.load();
    if (!IsOpen(h) || buffer == nullptr) {
        return;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    bool isSocket = true; // sockets are written with send, so that SIGPIPE never fires
    while (count > 0) {
        ssize_t n = isSocket ? ::send(Fd(h), bytes, count, MSG_NOSIGNAL) : -1;
        if (n < 0 && isSocket && errno == ENOTSOCK) {
            isSocket = false;
        }
        if (!isSocket) {
            n = ::write(Fd(h), bytes, count);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes += n;
        count -= static_cast<UINT>(n);
    }
}

void CFile::LockRange(ULONGLONG position, ULONGLONG count) {
    const Handle h = m_hFile.load();
    if (IsOpen(h)) {
        LockOrUnlock(h, F_WRLCK, position, count);
    }
}

void CFile::UnlockRange(ULONGLONG position, ULONGLONG count) {
    const Handle h = m_hFile.load();
    if (IsOpen(h)) {
        LockOrUnlock(h, F_UNLCK, position, count);
    }
}

void CFile::Abort() {
    CFile::Close();
}

void CFile::Flush() {
    const Handle h = m_hFile.load();
    if (IsOpen(h)) {
        ::fsync(Fd(h));
    }
}

void CFile::Close() {
    const Handle h = m_hFile.exchange(hFileNull);
    if (IsOpen(h)) {
        ::close(Fd(h));
    }
}

UINT CFile::GetBufferPtr(UINT, UINT, void** bufferStart, void** bufferMax) {
    if (bufferStart != nullptr) {
        *bufferStart = nullptr;
    }
    if (bufferMax != nullptr) {
        *bufferMax = nullptr;
    }
    return 0;
}
