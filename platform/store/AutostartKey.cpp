// Run values as desktop entries: file names, the entry format with its two
// layers of escaping (string values, then the quoting of Exec arguments), and
// replacing a file in one step.
#include "platform/store/AutostartKey.h"

#include "platform/core/Folders.h"
#include "platform/core/Locations.h"
#include "platform/store/Registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace autostart {
namespace {

// Must stay an array, not a pointer: Entries gets the length of the suffix from sizeof.
const char kSuffix[] = ".desktop";
// EntryText writes this key and ParseEntry demands it, so after a change here the entries already
// on disk would no longer count as values.
const char kMarkKey[] = "X-Corvex-Run";

// A value name becomes a file name, so a slash would lead out of the folder and a zero byte would
// cut the path short in the C calls. The empty name and names with a leading dot are refused as
// well.
bool ValidName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The escapes of a desktop entry string value.
std::string EscapeString(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            out += i == 0 ? "\\s" : " "; // a leading blank would be trimmed
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Undoes EscapeString in one pass from left to right, so an escaped backslash followed by n gives
// a backslash and an n, not a line break. An unknown escape, or a lone backslash at the end, is
// kept as it stands.
std::string UnescapeString(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += '\\';
            out += c;
        }
    }
    return out;
}

// One Exec argument, always quoted: '%' doubled (it starts field codes), and
// '"', '`', '$' and '\' escaped with a backslash inside the quotes.
std::string QuoteArgument(const std::string& arg) {
    // The result still goes through EscapeString, which doubles each backslash once more: the path
    // a\b becomes "a\\b" here and "a\\\\b" in the file.
    std::string out = "\"";
    for (const char c : arg) {
        if (c == '%')
            out += "%%";
        else if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

// The first argument of an Exec line, undoing QuoteArgument.
std::string FirstArgument(const std::string& exec) {
    std::string out;
    std::size_t i = 0;
    // A quoted argument ends at the first quote without a backslash before it, or at the end of
    // the text if there is none. An unquoted one ends at the first blank.
    if (!exec.empty() && exec[0] == '"') {
        for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size())
                ++i;
            out += exec[i];
        }
    } else {
        out = exec.substr(0, exec.find(' '));
    }
    // Doubled percent signs are halved in a second pass, once the quoting is gone: 50%% gives 50%.
    // A single percent sign stays as it is.
    std::string plain;
    for (i = 0; i < out.size(); ++i) {
        plain += out[i];
        if (out[i] == '%' && i + 1 < out.size() && out[i + 1] == '%')
            ++i;
    }
    return plain;
}

bool ReadFile(const std::string& path, std::string* text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buffer[4096];
    std::size_t got;
    text->clear();
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text->append(buffer, got);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Writes text to path through a temporary file in the same folder and a rename,
// so that a reader sees the old entry or the new one, never half of one.
LSTATUS ReplaceFile(const std::string& dir, const std::string& path, const std::string& text) {
    // The temporary file shares the folder because rename replaces in one step only within one
    // file system. Its name lacks the .desktop ending, so Entries passes over one left behind.
    std::string temp = dir + "/.corvex-run-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
    // mkstemp makes the file with mode 0600; the finished entry is readable by others too.
    fchmod(fd, 0644);
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so done counts what has been written and the
        // next round goes on from there. An interrupted call is repeated.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            unlink(temp.c_str());
            return errno == ENOSPC ? ERROR_DISK_FULL : ERROR_REGISTRY_IO_FAILED;
        }
        done += static_cast<std::size_t>(n);
    }
    // The text is flushed before the rename, so that the final name does not come to stand for
    // contents not yet on disk. Until the rename succeeds, the old entry stays as it was.
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return ERROR_REGISTRY_IO_FAILED;
    }
    return ERROR_SUCCESS;
}

struct Entry {
    std::string name;    // the value name: the file name without ".desktop"
    std::string program; // the Exec program
};

// Our entries in the folder.
std::vector<Entry> Entries(const std::string& dir) {
    std::vector<Entry> entries;
    // A folder that cannot be opened, such as one not made yet, counts as having no entries.
    DIR* d = opendir(dir.c_str());
    if (!d)
        return entries;
    const std::size_t suffix = sizeof kSuffix - 1;
    while (const dirent* e = readdir(d)) {
        const std::string file = e->d_name;
        if (file.size() <= suffix || file.compare(file.size() - suffix, suffix, kSuffix) != 0)
            continue;
        const std::string name = file.substr(0, file.size() - suffix);
        std::string text, program;
        // The value name comes from the file name; the Name line inside is not read back. A file
        // that is unreadable or lacks the mark is left out without an error.
        if (ValidName(name) && ReadFile(dir + "/" + file, &text) && ParseEntry(text, &program))
            entries.push_back({name, program});
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return entries;
}

// Our entry whose name matches without letter case.
bool FindEntry(const std::string& dir, const std::string& name, Entry* found) {
    // Nothing is cached: each lookup reads the folder again. When nothing matches, found is left
    // unchanged, which SetValue relies on.
    for (const Entry& e : Entries(dir)) {
        if (EqualNoCase(e.name, name)) {
            *found = e;
            return true;
        }
    }
    return false;
}

} // namespace

std::string EntryText(const std::string& name, const std::string& program) {
    std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeString(name) + "\n";
    text += "Comment=" + EscapeString("Starts " + name + " at login") + "\n";
    // The icon theme names a program's icon after the program's file name.
    const std::string icon = program.substr(program.rfind('/') + 1);
    if (!icon.empty())
        text += "Icon=" + EscapeString(icon) + "\n";
    // The entry is in the user's home, out of the package's reach: once the
    // program is removed, the desktop skips an entry whose TryExec is gone.
    text += "TryExec=" + EscapeString(program) + "\n";
    return text + "Exec=" + EscapeString(QuoteArgument(program)) + "\n" + kMarkKey + "=true\n";
}

// Goes line by line and takes keys from the main group alone, so an Exec in another group is
// passed over. A repeated key overrides the earlier one, and program is left unchanged when the
// result is false.
bool ParseEntry(const std::string& text, std::string* program) {
    bool inMainGroup = false, marked = false, haveExec = false;
    std::string exec;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inMainGroup || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        // Blanks around the equals sign are dropped. A value's own leading blank survives because
        // EscapeString wrote it as \s.
        std::size_t valueStart = eq + 1;
        while (valueStart < line.size() && line[valueStart] == ' ')
            ++valueStart;
        const std::string value = line.substr(valueStart);
        if (key == "Exec") {
            exec = UnescapeString(value);
            haveExec = true;
        } else if (key == kMarkKey) {
            marked = value == "true";
        }
    }
    if (!marked || !haveExec)
        return false;
    *program = FirstArgument(exec);
    return true;
}

namespace {

LSTATUS SetValue(const std::string& name, DWORD type, const std::vector<BYTE>& data) {
    if (!ValidName(name) || type != REG_SZ)
        return ERROR_INVALID_PARAMETER;
    const std::string dir = locations::AutostartDir();
    // A plain file in the folder's place fails later, when the entry is written.
    if (!MakeFolders(dir, 0700) && !PathExists(dir))
        return ERROR_ACCESS_DENIED;
    std::string program(data.begin(), data.end());
    program = program.substr(0, program.find('\0'));

    Entry existing;
    std::string path = dir + "/" + name + kSuffix;
    if (FindEntry(dir, name, &existing))
        path = dir + "/" + existing.name + kSuffix; // keep the name as first written
    else if (PathExists(path))
        return ERROR_ACCESS_DENIED; // another program's entry
    return ReplaceFile(dir, path, EntryText(existing.name.empty() ? name : existing.name, program));
}

// The answer is built from the Exec line, not from stored bytes: a program path of 7 characters
// gives 8 bytes, the last one zero.
LSTATUS QueryValue(const std::string& name, DWORD* type, std::vector<BYTE>* data) {
    Entry entry;
    if (!ValidName(name) || !FindEntry(locations::AutostartDir(), name, &entry))
        return ERROR_FILE_NOT_FOUND;
    *type = REG_SZ;
    data->assign(entry.program.begin(), entry.program.end());
    data->push_back(0);
    return ERROR_SUCCESS;
}

LSTATUS DeleteValue(const std::string& name) {
    const std::string dir = locations::AutostartDir();
    Entry entry;
    if (!ValidName(name) || !FindEntry(dir, name, &entry))
        return ERROR_FILE_NOT_FOUND;
    // The file is removed under the spelling found in the folder, since the name asked for may
    // differ from it in letter case.
    if (unlink((dir + "/" + entry.name + kSuffix).c_str()) != 0)
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
    return ERROR_SUCCESS;
}

LSTATUS ValueNames(std::vector<std::string>* names) {
    names->clear();
    for (const Entry& e : Entries(locations::AutostartDir()))
        names->push_back(e.name);
    return ERROR_SUCCESS;
}

class RunKeyBackend final : public KeyBackend {
public:
    LSTATUS Writable(bool* writable) override {
        *writable = true; // each entry is a file of its own; writing says what fails
        return ERROR_SUCCESS;
    }
    LSTATUS FindKey(KeyId from, const std::vector<std::string>& path, KeyId* found) override {
        *found = from;
        return path.empty() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    }
    LSTATUS CreateKey(KeyId from, const std::vector<std::string>& path, KeyId* found,
                      bool* created) override {
        *found = from;
        *created = false;
        return path.empty() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    }
    LSTATUS DeleteKey(KeyId, const std::vector<std::string>& path) override {
        // The autostart folder is not ours to remove.
        return path.empty() ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    LSTATUS SetValue(KeyId, const std::string& name, DWORD type,
                     const std::vector<BYTE>& data) override {
        return autostart::SetValue(name, type, data);
    }
    LSTATUS QueryValue(KeyId, const std::string& name, DWORD* type,
                       std::vector<BYTE>* data) override {
        return autostart::QueryValue(name, type, data);
    }
    LSTATUS DeleteValue(KeyId, const std::string& name) override {
        return autostart::DeleteValue(name);
    }
    LSTATUS CountItems(KeyId, DWORD* subkeys, DWORD* values) override {
        std::vector<std::string> names;
        const LSTATUS status = ValueNames(&names);
        if (status != ERROR_SUCCESS)
            return status;
        *subkeys = 0;
        *values = static_cast<DWORD>(names.size());
        return ERROR_SUCCESS;
    }
    LSTATUS SubkeyAt(KeyId, DWORD, std::string*) override { return ERROR_NO_MORE_ITEMS; }
    LSTATUS ValueAt(KeyId, DWORD index, std::string* name, DWORD* type,
                    std::vector<BYTE>* data) override {
        std::vector<std::string> names;
        const LSTATUS status = ValueNames(&names);
        if (status != ERROR_SUCCESS)
            return status;
        if (index >= names.size())
            return ERROR_NO_MORE_ITEMS;
        *name = names[index];
        return autostart::QueryValue(*name, type, data);
    }
    LSTATUS ReadTree(KeyId, std::vector<TreeKey>* keys) override {
        keys->assign(1, TreeKey{0, std::string(), {}});
        std::vector<TreeValue>& values = keys->back().values;
        std::vector<std::string> names;
        LSTATUS status = ValueNames(&names);
        for (std::size_t i = 0; status == ERROR_SUCCESS && i < names.size(); ++i) {
            TreeValue value{names[i], REG_NONE, {}};
            status = autostart::QueryValue(value.name, &value.type, &value.data);
            values.push_back(std::move(value));
        }
        return status;
    }
};

} // namespace

std::shared_ptr<KeyBackend> Backend() {
    // Never destroyed: handles of the key may be closed while the process ends.
    static auto* backend = new std::shared_ptr<KeyBackend>(std::make_shared<RunKeyBackend>());
    return *backend;
}

} // namespace autostart
