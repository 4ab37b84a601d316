// The file-handle class (see CFile.h).
#include "platform/core/CFile.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFile, CObject)

namespace {

int Fd(CFile::Handle h) {
    return static_cast<int>(h);
}

// Descriptor 0 counts as open, since only the all-ones value means no file.
bool IsOpen(CFile::Handle h) {
    return h != CFile::hFileNull;
}

} // namespace

CFile::~CFile() {
    // The class is named in the call because the derived part is already gone here: an override of
    // Close does not run.
    if (IsOpen(m_hFile.load())) {
        CFile::Close();
    }
}

std::string CFile::GetFileName() const {
    const auto slash = m_strFileName.rfind('/');
    return slash == std::string::npos ? m_strFileName : m_strFileName.substr(slash + 1);
}

std::string CFile::GetFileTitle() const {
    const std::string name = GetFileName();
    const auto dot = name.rfind('.');
    // A leading dot starts no extension: ".profile" stays whole, while "a.tar.gz" gives "a.tar".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string CFile::GetFilePath() const {
    return m_strFileName;
}

void CFile::SetFilePath(const char* path) {
    m_strFileName = path ? path : "";
}

BOOL CFile::Open(const char*, UINT, CFileException*) {
    return FALSE;
}

void CFile::Write(const void* buffer, UINT count) {
    const Handle h = m_hFile.load();
    if (!IsOpen(h) || buffer == nullptr) {
        return;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        // send works on sockets only; on another kind of descriptor it fails and nothing is
        // written.
        const ssize_t n = ::send(Fd(h), bytes, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The caller is not told of a failure, nor how many bytes went out before it.
        if (n <= 0) {
            return;
        }
        bytes += n;
        count -= static_cast<UINT>(n);
    }
}

void CFile::Close() {
    // The exchange hands the open handle to just one caller, so two threads closing at once close
    // the descriptor once.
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
