// Reading of version blocks through the platform's version functions.
#include "General/KyVersionInfo.h"

#include <cstdio>
#include <cstring>

bool KyVersionInfo::LoadFile(const std::string& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSize(path.c_str(), &handle);
    if (size == 0)
        return false;

    // The earlier block is kept until the size query has succeeded. Unload also zeroes the
    // translation, so a load that fails further down cannot leave the earlier file's value behind.
    Unload();
    m_pBlock = std::make_unique<unsigned char[]>(size);
    if (!GetFileVersionInfo(path.c_str(), handle, size, m_pBlock.get())) {
        Unload();
        return false;
    }

    void* table = nullptr;
    UINT length = 0;
    // A table shorter than one entry counts as missing: its words are not there.
    if (!VerQueryValue(m_pBlock.get(), "\\VarFileInfo\\Translation", &table, &length) ||
        length < 4) {
        Unload();
        return false;
    }
    const auto* words = static_cast<const unsigned char*>(table);
    // Both words are stored low byte first and are put together bytewise, whatever the host's byte
    // order or the table's alignment. The bytes 09 04 E4 04 give language 0x0409 and code page
    // 0x04E4, so m_dwTranslation becomes 0x040904E4 and QueryString looks in the table "040904e4".
    const DWORD language = DWORD(words[0]) | DWORD(words[1]) << 8;
    const DWORD codePage = DWORD(words[2]) | DWORD(words[3]) << 8;
    m_dwTranslation = language << 16 | codePage;
    return true;
}

void KyVersionInfo::Unload() {
    m_pBlock.reset();
    m_dwTranslation = 0;
}

std::string KyVersionInfo::QueryString(const std::string& name, DWORD translation) const {
    if (!m_pBlock)
        return std::string();
    if (translation == 0)
        translation = m_dwTranslation;
    char table[16];
    std::snprintf(table, sizeof table, "%08lx", static_cast<unsigned long>(translation));
    const std::string path = std::string("\\StringFileInfo\\") + table + "\\" + name;

    void* text = nullptr;
    UINT length = 0;
    if (!VerQueryValue(m_pBlock.get(), path.c_str(), &text, &length) || length == 0)
        return std::string();
    const char* p = static_cast<const char*>(text);
    // The text ends at its first NUL or after length bytes, whichever comes first, so a value
    // without a terminator is not read past its end.
    return std::string(p, strnlen(p, length));
}

bool KyVersionInfo::QueryFixedInfo(VS_FIXEDFILEINFO& info) const {
    if (!m_pBlock)
        return false;
    void* record = nullptr;
    UINT length = 0;
    if (!VerQueryValue(m_pBlock.get(), "\\", &record, &length) || length < sizeof info)
        return false;
    std::memcpy(&info, record, sizeof info);
    return true;
}

std::string KyVersionInfo::FormatProductVersion(int parts) const {
    VS_FIXEDFILEINFO info{};
    if (!QueryFixedInfo(info))
        return std::string();
    const unsigned numbers[4] = {info.dwProductVersionMS >> 16, info.dwProductVersionMS & 0xFFFF,
                                 info.dwProductVersionLS >> 16, info.dwProductVersionLS & 0xFFFF};
    if (parts < 1)
        parts = 1;
    if (parts >= 4) {
        parts = 4;
        if (numbers[3] == 0)
            parts = 3;
    }
    if (parts == 3 && numbers[2] == 0)
        parts = 2;

    std::string text = std::to_string(numbers[0]);
    for (int i = 1; i < parts; ++i) {
        text += '.';
        text += std::to_string(numbers[i]);
    }
    return text;
}

std::string KyVersionInfo::ProductTitle() const {
    const std::string name = QueryString("ProductName");
    const std::string number = FormatProductVersion(3);
    if (name.empty() || number.empty())
        return name;
    return name + " " + number;
}

std::string FormatVersionText(const std::string& path, const std::string& command, bool tool) {
    KyVersionInfo version;
    if (!version.LoadFile(path))
        return command + " (no version information)\n";
    const std::string title = version.ProductTitle();
    std::string text = title.empty() ? command : tool ? command + " (" + title + ")" : title;
    text += "\n";
    const std::string copyright = version.QueryString("LegalCopyright");
    if (!copyright.empty())
        text += copyright + "\n";
    return text;
}
