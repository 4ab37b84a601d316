// KyRegistry and KyRegistryTransaction over the store's calls.
#include "General/KyRegistry.h"

#include "platform/core/MessageBox.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The module name ShowRegistryError reports for failures found here.
const char kSourceFile[] = "General/KyRegistry.cpp";

// Parses one optionally signed decimal number after optional white space, as
// "%d" would; false when there is none or it does not fit in 32 bits.
bool ParseNumber(const char*& p, LONG& value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<LONG>(parsed);
    p = end;
    return true;
}

// Begins a batch on root into batch; leaves none where the batch did not
// begin (the root then takes no part, or this thread's running batch there
// holds the changes).
void BeginOn(HKEY root, std::optional<RegBatch>& batch) {
    batch.emplace(root);
    if (batch->Begun() != ERROR_SUCCESS)
        batch.reset();
}

} // namespace

KyRegistry::KyRegistry(HKEY initial) : m_key(initial) {}

KyRegistry::~KyRegistry() {
    CloseKey();
}

bool KyRegistry::OpenKey(HKEY root, const std::string& subKey) {
    m_keyPath = subKey;
    CloseKey();
    return RegOpenKeyEx(root, subKey, KEY_ALL_ACCESS, &m_key) == ERROR_SUCCESS;
}

bool KyRegistry::CreateKey(HKEY root, const std::string& subKey) {
    CloseKey();
    return RegCreateKeyEx(root, subKey, KEY_ALL_ACCESS, &m_key) == ERROR_SUCCESS;
}

bool KyRegistry::OpenOrCreateKey(HKEY root, const std::string& subKey) {
    return OpenKey(root, subKey) || CreateKey(root, subKey);
}

void KyRegistry::CloseKey() {
    if (m_key) {
        RegCloseKey(m_key);
        m_key = nullptr;
    }
}

bool KyRegistry::DeleteKey(HKEY root, const std::string& subKey) {
    return RegDeleteKey(root, subKey) == ERROR_SUCCESS;
}

bool KyRegistry::WriteDWORD(const std::string& name, DWORD value) {
    const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                           static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    return RegSetValueEx(m_key, name, REG_DWORD, bytes, sizeof bytes) == ERROR_SUCCESS;
}

bool KyRegistry::WriteString(const std::string& name, const std::string& value) {
    const char* text = value.c_str();
    return RegSetValueEx(m_key, name, REG_SZ, reinterpret_cast<const BYTE*>(text),
                         static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

bool KyRegistry::ReadDWORD(const std::string& name, DWORD& value) {
    BYTE bytes[4] = {0, 0, 0, 0};
    DWORD size = sizeof bytes;
    if (RegQueryValueEx(m_key, name, nullptr, bytes, &size) != ERROR_SUCCESS)
        return false;
    value = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
            static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
    return true;
}

bool KyRegistry::ReadString(const std::string& name, std::string& value) {
    char buffer[kTextBufferSize];
    DWORD size = sizeof buffer;
    if (RegQueryValueEx(m_key, name, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return false;
    // A value stored without its zero still ends within what was read.
    value.assign(buffer, strnlen(buffer, size));
    return true;
}

bool KyRegistry::DeleteValue(const std::string& name) {
    return RegDeleteValue(m_key, name) == ERROR_SUCCESS;
}

bool KyRegistry::ReadRect(const std::string& name, RECT& rect) {
    std::string text;
    if (!ReadString(name, text))
        return false;
    LONG* const fields[4] = {&rect.left, &rect.top, &rect.right, &rect.bottom};
    const char* p = text.c_str();
    for (LONG* field : fields) {
        if (!ParseNumber(p, *field))
            break;
    }
    return true;
}

bool KyRegistry::WriteRect(const std::string& name, const RECT& rect) {
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", static_cast<int>(rect.left),
                  static_cast<int>(rect.top), static_cast<int>(rect.right),
                  static_cast<int>(rect.bottom));
    return WriteString(name, text);
}

bool KyRegistry::EnumSubkeys(std::vector<std::string>& names) {
    names.clear();
    DWORD count = 0;
    if (RegQueryInfoKey(m_key, &count, nullptr) != ERROR_SUCCESS)
        return false;
    for (DWORD i = 0; i < count; ++i) {
        char name[kTextBufferSize];
        DWORD size = sizeof name;
        const LSTATUS status = RegEnumKeyEx(m_key, i, name, &size);
        if (status != ERROR_SUCCESS) {
            ShowRegistryError(status, "RegEnumKeyEx", kSourceFile, __LINE__);
            return false;
        }
        names.emplace_back(name, size);
    }
    return true;
}

KyRegistryTransaction::KyRegistryTransaction() {
    // Always the user store first: another process that takes both in the same
    // order cannot hold the second while waiting for the first.
    BeginOn(HKEY_CURRENT_USER, m_user);
    BeginOn(HKEY_LOCAL_MACHINE, m_machine);
}

KyRegistryTransaction::~KyRegistryTransaction() = default; // a batch not committed takes back

LSTATUS KyRegistryTransaction::Commit() {
    LSTATUS status = ERROR_SUCCESS;
    if (m_user) {
        status = m_user->Commit();
        m_user.reset();
    }
    if (m_machine) {
        if (status == ERROR_SUCCESS)
            status = m_machine->Commit();
        m_machine.reset(); // taken back when the user store's commit failed
    }
    return status;
}

void ShowRegistryError(LSTATUS status, const char* call, const char* sourceFile, unsigned line) {
    const std::string caption = StatusMessage(status);
    char text[256];
    std::snprintf(text, sizeof text, "%u %s\n%s %u", static_cast<unsigned>(status), call,
                  sourceFile, line);
    MessageBox(nullptr, text, caption, MB_ICONINFORMATION);
}
