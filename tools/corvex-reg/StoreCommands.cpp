// corvex-reg's commands over the store's calls.
#include "tools/corvex-reg/StoreCommands.h"

#include "platform/store/Registry.h"
#include "tools/corvex-reg/RegText.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace storecmd {
namespace {

// Carries out the commands on the registry store and turns their results into exit codes: 0 for
// success, 1 for a failure, 2 for a key or number that cannot be read. A key argument is first
// resolved to a root and a path, then opened through OpenKey, which closes it on every way out.
// Query and Export gather their text before printing, so a store error leaves no partial output.
// Import parses everything, begins a RegBatch for each root used, applies the changes in file
// order and commits last. Error and Usage return a nonzero code, which the bool helpers compare
// with 0 to get false.
int Error(const std::string& what, LSTATUS status) {
    std::fprintf(stderr, "corvex-reg: %s: %s (%ld)\n", what.c_str(), StatusMessage(status).c_str(),
                 static_cast<long>(status));
    return 1;
}

// For failures that have no store status. The default code of 1 fits a command that was understood
// but refused.
int Usage(const std::string& what, int code = 1) {
    std::fprintf(stderr, "corvex-reg: %s\n", what.c_str());
    return code;
}

constexpr int kWrongUsage = 2; // an argument that is not a key or a number

// An open key that closes itself.
struct OpenKey {
    HKEY h = nullptr;
    OpenKey() = default;
    // A copy would close the same handle a second time.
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
    // The code from Usage is dropped here; the commands return kWrongUsage themselves when this
    // gives false.
    Usage("\"" + key + "\" does not start with HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE");
    return false;
}

// Appends the value lines of an open key; false after a store error (reported).
bool AppendValues(HKEY key, const std::string& keyName, std::string* text) {
    // Running out of items is the only successful end. After an error the lines read so far stay
    // in text, and Query then throws them away.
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
        // Goes in as the size of the buffer and comes back as the length of the name, so it has to
        // be set afresh for each subkey.
        DWORD size = sizeof name;
        const LSTATUS status = RegEnumKeyEx(key, i, name, &size);
        if (status == ERROR_NO_MORE_ITEMS)
            return true;
        if (status != ERROR_SUCCESS)
            return Error("cannot list " + keyName, status) == 0;
        names->emplace_back(name, size);
    }
}

// Appends the blocks of a key and every key below it, from one read of the
// store: each key's full name grows from its parent's, so the work follows the
// size of the text, however deep the keys go. False after a store error.
bool ExportTree(HKEY root, const std::string& path, std::string* text) {
    std::string keyName = regtext::KeyName(root, path);
    OpenKey key;
    LSTATUS status = RegOpenKeyEx(root, path, KEY_READ, &key.h);
    std::vector<RegTreeKey> tree;
    if (status == ERROR_SUCCESS)
        status = RegReadTree(key.h, &tree);
    if (status != ERROR_SUCCESS)
        return Error("cannot read " + keyName, status) == 0;
    // Relies on the tree listing a key before the keys below it. With HKEY_CURRENT_USER\A as the
    // start, lengths[0] is 19; its child B makes the name 21 long, and the next child C first cuts
    // it back to 19.
    std::vector<std::size_t> lengths; // lengths[d]: the length of keyName at depth d
    for (const RegTreeKey& k : tree) {
        // At depth 0 stands the exported key itself, whose name is already complete.
        if (k.depth > 0) {
            keyName.resize(lengths[k.depth - 1]);
            keyName += '\\';
            keyName += k.name;
        }
        // Forgets the deeper levels of the branch just left, so the push lands at index k.depth.
        // Going from depth 3 back to depth 1, four entries shrink to one and then become two.
        lengths.resize(k.depth);
        lengths.push_back(keyName.size());
        *text += '[';
        *text += keyName;
        *text += "]\n";
        for (const RegTreeValue& v : k.values) {
            *text += regtext::ValueLine(v.name, v.type, v.data);
            *text += '\n';
        }
        *text += '\n';
    }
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
    // Asks for index 0 each time, because the subkey found there last time has been deleted. A
    // rising index would skip keys as the rest move up.
    for (;;) {
        char name[kMaxKeyNameLength + 1];
        DWORD size = sizeof name;
        status = RegEnumKeyEx(key.h, 0, name, &size);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        // Removes the subkey with all it holds before the loop asks again. The recursion goes as
        // deep as the keys do.
        if (status == ERROR_SUCCESS)
            status = DeleteTree(root, path + "\\" + name);
        if (status != ERROR_SUCCESS)
            return status;
    }
    // The subkeys are gone by now, so the key is deleted last. Its own handle stays open until the
    // return.
    return RegDeleteKey(root, path);
}

LSTATUS Apply(const regtext::Change& change) {
    using regtext::Change;
    // Declared outside the switch so that each case can use it and the key is closed however the
    // case ends.
    OpenKey key;
    switch (change.kind) {
    case Change::CreateKey:
        return RegCreateKeyEx(change.root, change.path, KEY_ALL_ACCESS, &key.h);
    case Change::DeleteTree:
        return DeleteTree(change.root, change.path);
    case Change::SetValue: {
        // Parse puts a CreateKey ahead of a key's values, so the key is normally there already and
        // is just opened.
        const LSTATUS status = RegCreateKeyEx(change.root, change.path, KEY_ALL_ACCESS, &key.h);
        if (status != ERROR_SUCCESS)
            return status;
        return RegSetValueEx(key.h, change.name, change.type, change.data.data(),
                             static_cast<DWORD>(change.data.size()));
    }
    case Change::DeleteValue: {
        // Opens without creating, since a deletion should not bring a key into being.
        LSTATUS status = RegOpenKeyEx(change.root, change.path, KEY_ALL_ACCESS, &key.h);
        if (status == ERROR_SUCCESS)
            status = RegDeleteValue(key.h, change.name);
        // A key or value that is not there counts as deleted, so the same file can be imported
        // again. The Delete command, by contrast, reports it.
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    }
    // Reached only by a kind outside the enum.
    return ERROR_INVALID_PARAMETER;
}

// Whether two names are the same, letter case aside, as the store compares them.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Whether path is one provider's key: its parent key is called Providers.
bool IsProviderKey(const std::string& path) {
    const auto last = path.rfind('\\');
    if (last == std::string::npos)
        return false;
    const auto before = path.rfind('\\', last - 1);
    const std::string parent = path.substr(before == std::string::npos ? 0 : before + 1,
                                           last - (before == std::string::npos ? 0 : before + 1));
    return SameName(parent, "Providers");
}

// The text of a string value's data, without its ending NUL.
std::string DataText(const std::vector<BYTE>& data) {
    std::string text(data.begin(), data.end());
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// The provider's network block after the import: its last "Netblock" change,
// else what the store holds now.
std::string NetblockAfterImport(const std::vector<regtext::Change>& changes,
                                const regtext::Change& sizeChange) {
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (it->root == sizeChange.root && SameName(it->path, sizeChange.path) &&
            SameName(it->name, "Netblock")) {
            return it->kind == regtext::Change::SetValue && it->type == REG_SZ ? DataText(it->data)
                                                                               : std::string();
        }
    }
    OpenKey key;
    if (RegOpenKeyEx(sizeChange.root, sizeChange.path, KEY_READ, &key.h) != ERROR_SUCCESS)
        return {};
    BYTE data[1024];
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    if (RegQueryValueEx(key.h, "Netblock", &type, data, &size) != ERROR_SUCCESS || type != REG_SZ)
        return {};
    return DataText(std::vector<BYTE>(data, data + size));
}

// The first provider whose "NetblockSize" is longer than its network block's
// family has bits (32, or 128 for an IPv6 block): such a rule could never be
// what was meant. nullptr when there is none.
const regtext::Change* OverlongNetblockSize(const std::vector<regtext::Change>& changes,
                                            DWORD* longest) {
    for (const regtext::Change& change : changes) {
        if (change.kind != regtext::Change::SetValue || change.type != REG_DWORD ||
            change.data.size() != sizeof(DWORD) || !SameName(change.name, "NetblockSize") ||
            !IsProviderKey(change.path))
            continue;
        DWORD size = 0;
        std::memcpy(&size, change.data.data(), sizeof size);
        *longest = NetblockAfterImport(changes, change).find(':') != std::string::npos ? 128u : 32u;
        if (size > *longest)
            return &change;
    }
    return nullptr;
}

constexpr std::size_t kMaxImportSize = 64 * 1024 * 1024; // the largest file import reads

// Reads the file to import ("-": standard input, which may be a pipe). A named
// file must be a regular file; any input over kMaxImportSize is refused
// without reading further. False after a reported error.
bool ReadImportFile(const std::string& file, std::string* contents) {
    const bool standardInput = file == "-";
    // Not blocking: opening a named pipe would otherwise wait for a writer.
    const int fd =
        standardInput ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Usage("cannot read " + file + ": " + std::strerror(errno)) == 0;
    struct stat st {};
    std::string refused;
    // The size is known ahead only for a regular file, including one redirected to standard input.
    // A pipe passes these tests and is held to the limit in the read loop.
    if (fstat(fd, &st) != 0)
        refused = std::string("cannot read it: ") + std::strerror(errno);
    else if (!standardInput && !S_ISREG(st.st_mode))
        refused = "it is not a regular file; nothing was imported";
    else if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxImportSize)
        refused = "it is larger than 64 MiB; nothing was imported";
    char buffer[65536];
    // Skipped when a test above has refused the file; a refusal inside the loop ends it too.
    while (refused.empty()) {
        // Each block is measured before it is appended, so contents stays within the limit even if
        // the file grows after fstat. What contents holds at the start counts too, so callers pass
        // an empty string.
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A read broken off by a signal has taken nothing, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            refused = std::string("cannot read it: ") + std::strerror(errno);
        else if (got == 0)
            break;
        else if (contents->size() + static_cast<std::size_t>(got) > kMaxImportSize)
            refused = "it is larger than 64 MiB; nothing was imported";
        else
            contents->append(buffer, static_cast<std::size_t>(got));
    }
    // Standard input was not opened here and stays open. The errno text was copied into refused
    // earlier, so close cannot change the reason reported.
    if (!standardInput)
        close(fd);
    if (refused.empty())
        return true;
    // Gives up what was read before the refusal, so no caller sees half a file.
    contents->clear();
    return Usage("cannot import " + (standardInput ? std::string("standard input") : file) + ": " +
                 refused) == 0;
}

int SetValue(const std::string& keyName, const std::string& name, DWORD type,
             const std::vector<BYTE>& data) {
    HKEY root = nullptr;
    std::string path;
    if (!Resolve(keyName, &root, &path))
        return kWrongUsage;
    OpenKey key;
    // A missing key is created on the way, so adding a value does not need the key to exist.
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
    // Built from the root and path, so a key given as HKCU is shown by its long name.
    const std::string full = regtext::KeyName(root, path);
    OpenKey key;
    const LSTATUS status = RegOpenKeyEx(root, path, KEY_READ, &key.h);
    if (status != ERROR_SUCCESS)
        return Error("cannot open " + full, status);
    std::string text = "[" + full + "]\n";
    std::vector<std::string> subkeys;
    // Each helper has reported its own error. When the values fail, the subkeys are not asked for.
    if (!AppendValues(key.h, full, &text) || !ListSubkeys(key.h, full, &subkeys))
        return 1;
    // The backslash at the end tells a subkey from a value line.
    for (const std::string& name : subkeys)
        text += name + "\\\n";
    std::fputs(text.c_str(), out);
    return 0;
}

namespace {

// A 32-bit number as the command line gives it: decimal digits (a leading
// zero is still decimal), or 0x and hexadecimal digits. No sign, no blanks.
bool ParseNumber(const std::string& text, DWORD* value) {
    // Needs a digit after the prefix: a bare 0x is taken as decimal and fails at the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty())
        return false;
    // Wider than the result so that overflow can be seen: a value within 32 bits, times 16 plus
    // 15, still fits easily.
    std::uint64_t number = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return false;
        number = number * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Tested after each digit, so a long input stops before the 64-bit number can wrap.
        // 4294967295 passes; 4294967296 fails at its last digit.
        if (number > 0xFFFFFFFFu)
            return false;
    }
    *value = static_cast<DWORD>(number);
    return true;
}

} // namespace

int AddDword(const std::string& key, const std::string& name, const std::string& number) {
    DWORD bits = 0;
    // The number is checked before the key, so a bad number is reported without touching the
    // store.
    if (!ParseNumber(number, &bits))
        return Usage("\"" + number +
                         "\" is not a 32-bit number (0 to 4294967295, or 0x0 to 0xffffffff)",
                     kWrongUsage);
    // Lowest byte first, as ParseData stores a dword: 587 is 0x24b and becomes 4b 02 00 00.
    return SetValue(key, name, REG_DWORD,
                    {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8),
                     static_cast<BYTE>(bits >> 16), static_cast<BYTE>(bits >> 24)});
}

int AddText(const std::string& key, const std::string& name, const std::string& text) {
    // The zero added below ends the text as ParseData does, so an empty text is stored as one zero
    // byte and not as no data.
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
    // A null name means the key itself. An empty one is not null and means the value without a
    // name.
    if (!name) {
        OpenKey key;
        LSTATUS status = RegOpenKeyEx(root, path, KEY_READ, &key.h);
        DWORD subkeys = 0;
        if (status == ERROR_SUCCESS)
            status = RegQueryInfoKey(key.h, &subkeys, nullptr);
        if (status != ERROR_SUCCESS)
            return Error("cannot delete " + full, status);
        // Only a key without subkeys is deleted here; a whole tree goes through a [-key] line in
        // an import.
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
    // ExportTree has already reported its error.
    if (!ExportTree(root, path, &text))
        return 1;
    std::fwrite(text.data(), 1, text.size(), out);
    return 0;
}

int Import(const std::string& file) {
    std::string contents;
    if (!ReadImportFile(file, &contents))
        return 1;
    std::vector<regtext::Change> changes;
    std::string error;
    if (!regtext::Parse(contents, &changes, &error))
        return Usage(file + ", " + error + "; nothing was imported");
    contents = std::string();
    DWORD longest = 0;
    if (const regtext::Change* overlong = OverlongNetblockSize(changes, &longest))
        return Usage(file + ", line " + std::to_string(overlong->line) +
                         ": \"NetblockSize\" is above " + std::to_string(longest) +
                         " for this network block; nothing was imported",
                     ERROR_INVALID_PARAMETER);

    // All changes of one store file are one transaction: a change the store
    // refuses takes back every change before it.
    std::vector<std::unique_ptr<RegBatch>> batches;
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        bool used = false;
        for (const regtext::Change& change : changes)
            used = used || change.root == root;
        if (!used)
            continue;
        batches.push_back(std::make_unique<RegBatch>(root));
        if (batches.back()->Begun() != ERROR_SUCCESS)
            return Error(file + ": cannot change " + regtext::KeyName(root, "") +
                             "; nothing was imported",
                         batches.back()->Begun());
    }
    for (const regtext::Change& change : changes) {
        const LSTATUS status = Apply(change);
        if (status != ERROR_SUCCESS)
            return Error(file + ", line " + std::to_string(change.line) +
                             ": cannot apply the change to " +
                             regtext::KeyName(change.root, change.path) + "; nothing was imported",
                         status);
    }
    for (std::size_t i = 0; i < batches.size(); ++i) {
        const LSTATUS status = batches[i]->Commit();
        if (status != ERROR_SUCCESS)
            return Error(file + ": cannot store the changes" +
                             std::string(i == 0 ? "; nothing was imported"
                                                : " to HKEY_LOCAL_MACHINE; those to "
                                                  "HKEY_CURRENT_USER were kept"),
                         status);
    }
    return 0;
}

} // namespace storecmd
