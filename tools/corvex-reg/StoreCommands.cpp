// corvex-reg's commands over the store's calls.
#include "tools/corvex-reg/StoreCommands.h"

#include "platform/store/Registry.h"
#include "tools/corvex-reg/RegText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace storecmd {
namespace {

int Error(const std::string& what, LSTATUS status) {
    std::fprintf(stderr, "corvex-reg: %s: %s (%ld)\n", what.c_str(), StatusMessage(status).c_str(),
                 static_cast<long>(status));
    return 1;
}

int Usage(const std::string& what, int code = 1) {
    std::fprintf(stderr, "corvex-reg: %s\n", what.c_str());
    return code;
}

constexpr int kWrongUsage = 2; // an argument that is not a key or a number

// An open key that closes itself.
struct OpenKey {
    HKEY h = nullptr;
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (h)
            RegCloseKey(h);
    }
};

bool Resolve(const std::string& key, HKEY* root, std::string* path) {
    if (regtext::ParseKeyName(key, root, path))
        return true;
    Usage("\"" + key + "\" does not start with HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE");
    return false;
}

// Appends the value lines of an open key; false after a store error (reported).
bool AppendValues(HKEY key, const std::string& keyName, std::string* text) {
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD type = 0;
        std::vector<BYTE> data;
        const LSTATUS status = RegEnumValue(key, i, &name, &type, &data);
        if (status == ERROR_NO_MORE_ITEMS)
            return true;
        if (status != ERROR_SUCCESS)
            return Error("cannot read " + keyName, status) == 0;
        *text += regtext::ValueLine(name, type, data) + "\n";
    }
}

// The names of an open key's subkeys; false after a store error (reported).
bool ListSubkeys(HKEY key, const std::string& keyName, std::vector<std::string>* names) {
    for (DWORD i = 0;; ++i) {
        char name[kMaxKeyNameLength + 1];
        DWORD size = sizeof name;
        const LSTATUS status = RegEnumKeyEx(key, i, name, &size);
        if (status == ERROR_NO_MORE_ITEMS)
            return true;
        if (status != ERROR_SUCCESS)
            return Error("cannot list " + keyName, status) == 0;
        names->emplace_back(name, size);
    }
}

// Appends one key's block, then its subkeys' blocks; false after a store error.
bool ExportTree(HKEY root, const std::string& path, std::string* text) {
    const std::string keyName = regtext::KeyName(root, path);
    OpenKey key;
    const LSTATUS status = RegOpenKeyEx(root, path, KEY_READ, &key.h);
    if (status != ERROR_SUCCESS)
        return Error("cannot open " + keyName, status) == 0;
    *text += "[" + keyName + "]\n";
    std::vector<std::string> subkeys;
    if (!AppendValues(key.h, keyName, text) || !ListSubkeys(key.h, keyName, &subkeys))
        return false;
    *text += "\n";
    for (const std::string& name : subkeys)
        if (!ExportTree(root, path.empty() ? name : path + "\\" + name, text))
            return false;
    return true;
}

// Deletes a key and everything below it; a key that is not there is no error.
LSTATUS DeleteTree(HKEY root, const std::string& path) {
    OpenKey key;
    LSTATUS status = RegOpenKeyEx(root, path, KEY_READ, &key.h);
    if (status == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    for (;;) {
        char name[kMaxKeyNameLength + 1];
        DWORD size = sizeof name;
        status = RegEnumKeyEx(key.h, 0, name, &size);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status == ERROR_SUCCESS)
            status = DeleteTree(root, path + "\\" + name);
        if (status != ERROR_SUCCESS)
            return status;
    }
    return RegDeleteKey(root, path);
}

LSTATUS Apply(const regtext::Change& change) {
    using regtext::Change;
    OpenKey key;
    switch (change.kind) {
    case Change::CreateKey:
        return RegCreateKeyEx(change.root, change.path, KEY_ALL_ACCESS, &key.h);
    case Change::DeleteTree:
        return DeleteTree(change.root, change.path);
    case Change::SetValue: {
        const LSTATUS status = RegCreateKeyEx(change.root, change.path, KEY_ALL_ACCESS, &key.h);
        if (status != ERROR_SUCCESS)
            return status;
        return RegSetValueEx(key.h, change.name, change.type, change.data.data(),
                             static_cast<DWORD>(change.data.size()));
    }
    case Change::DeleteValue: {
        LSTATUS status = RegOpenKeyEx(change.root, change.path, KEY_ALL_ACCESS, &key.h);
        if (status == ERROR_SUCCESS)
            status = RegDeleteValue(key.h, change.name);
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    }
    return ERROR_INVALID_PARAMETER;
}

int SetValue(const std::string& keyName, const std::string& name, DWORD type,
             const std::vector<BYTE>& data) {
    HKEY root = nullptr;
    std::string path;
    if (!Resolve(keyName, &root, &path))
        return kWrongUsage;
    OpenKey key;
    LSTATUS status = RegCreateKeyEx(root, path, KEY_ALL_ACCESS, &key.h);
    if (status != ERROR_SUCCESS)
        return Error("cannot create " + regtext::KeyName(root, path), status);
    status = RegSetValueEx(key.h, name, type, data.data(), static_cast<DWORD>(data.size()));
    if (status != ERROR_SUCCESS)
        return Error("cannot set \"" + name + "\" in " + regtext::KeyName(root, path), status);
    return 0;
}

} // namespace

int Query(const std::string& keyName, std::FILE* out) {
    HKEY root = nullptr;
    std::string path;
    if (!Resolve(keyName, &root, &path))
        return kWrongUsage;
    const std::string full = regtext::KeyName(root, path);
    OpenKey key;
    const LSTATUS status = RegOpenKeyEx(root, path, KEY_READ, &key.h);
    if (status != ERROR_SUCCESS)
        return Error("cannot open " + full, status);
    std::string text = "[" + full + "]\n";
    std::vector<std::string> subkeys;
    if (!AppendValues(key.h, full, &text) || !ListSubkeys(key.h, full, &subkeys))
        return 1;
    for (const std::string& name : subkeys)
        text += name + "\\\n";
    std::fputs(text.c_str(), out);
    return 0;
}

int AddDword(const std::string& key, const std::string& name, const std::string& number) {
    // Decimal, or hex with 0x; negative numbers are stored as their 32 bits.
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(number.c_str(), &end, 0);
    if (number.empty() || *end != '\0' || errno == ERANGE || value < -2147483648LL ||
        value > 4294967295LL)
        return Usage("\"" + number + "\" is not a 32-bit number", kWrongUsage);
    const DWORD bits = static_cast<DWORD>(value);
    return SetValue(key, name, REG_DWORD,
                    {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8),
                     static_cast<BYTE>(bits >> 16), static_cast<BYTE>(bits >> 24)});
}

int AddText(const std::string& key, const std::string& name, const std::string& text) {
    std::vector<BYTE> data(text.begin(), text.end());
    data.push_back(0);
    return SetValue(key, name, REG_SZ, data);
}

int Delete(const std::string& keyName, const std::string* name) {
    HKEY root = nullptr;
    std::string path;
    if (!Resolve(keyName, &root, &path))
        return kWrongUsage;
    const std::string full = regtext::KeyName(root, path);
    if (!name) {
        OpenKey key;
        LSTATUS status = RegOpenKeyEx(root, path, KEY_READ, &key.h);
        DWORD subkeys = 0;
        if (status == ERROR_SUCCESS)
            status = RegQueryInfoKey(key.h, &subkeys, nullptr);
        if (status != ERROR_SUCCESS)
            return Error("cannot delete " + full, status);
        if (subkeys > 0)
            return Usage("cannot delete " + full + ": it has subkeys; delete them first");
        status = RegDeleteKey(root, path);
        return status == ERROR_SUCCESS ? 0 : Error("cannot delete " + full, status);
    }
    OpenKey key;
    LSTATUS status = RegOpenKeyEx(root, path, KEY_ALL_ACCESS, &key.h);
    if (status == ERROR_SUCCESS)
        status = RegDeleteValue(key.h, *name);
    return status == ERROR_SUCCESS ? 0
                                   : Error("cannot delete \"" + *name + "\" in " + full, status);
}

int Export(const std::string& keyName, std::FILE* out) {
    HKEY root = nullptr;
    std::string path;
    if (!Resolve(keyName, &root, &path))
        return kWrongUsage;
    // The text is gathered first, so that a failure half-way prints nothing.
    std::string text = std::string(regtext::kHeader) + "\n\n";
    if (!ExportTree(root, path, &text))
        return 1;
    std::fwrite(text.data(), 1, text.size(), out);
    return 0;
}

int Import(const std::string& file) {
    std::stringstream contents;
    if (file == "-") {
        contents << std::cin.rdbuf();
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return Usage("cannot read " + file + ": " + std::strerror(errno));
        contents << in.rdbuf();
    }
    std::vector<regtext::Change> changes;
    std::string error;
    if (!regtext::Parse(contents.str(), &changes, &error))
        return Usage(file + ", " + error + "; nothing was imported");
    for (const regtext::Change& change : changes) {
        const LSTATUS status = Apply(change);
        if (status != ERROR_SUCCESS)
            return Error(
                file + ", line " + std::to_string(change.line) + ": cannot apply the change to " +
                    regtext::KeyName(change.root, change.path) + "; the import stopped there",
                status);
    }
    return 0;
}

} // namespace storecmd
