// The file object that never touches a disk (see CDummyFile.h).
#include "relay/CDummyFile.h"

// Routes byte and text writes through CFile's Write on the stored handle, and keeps a description
// where a path would be.
IMPLEMENT_DYNCREATE(CDummyFile, CFile)

void CDummyFile::SetFilePath(const char* description) {
    m_strFileName = description ? description : "";
}

void CDummyFile::Close() {
    if (m_hFile.load() != hFileNull) {
        CFile::Close();
    }
}

// The qualified call bypasses any override of Write in a derived class; an empty array makes no
// call.
void CDummyFile::WriteBytes(const std::vector<BYTE>& bytes) {
    if (!bytes.empty()) {
        CFile::Write(bytes.data(), static_cast<UINT>(bytes.size()));
    }
}

void CDummyFile::WriteText(const std::string& text) {
    if (!text.empty()) {
        CFile::Write(text.data(), static_cast<UINT>(text.size()));
    }
}
