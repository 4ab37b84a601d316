/*
 * Keeps secrets as escaped, tab-separated lines in one private file and replaces that file whole
 * on each change. Reading and changing go through OpenFolder, which checks the folder and hands on
 * its descriptor; the file is then opened relative to that descriptor, so the folder checked is
 * the folder used. ReadIn checks the opened file and has Parse turn its lines into entries. Update
 * holds a process mutex and a folder lock across ReadIn, the caller's change, Format and Replace.
 */
#include "platform/keyring/SecretFile.h"

#include "platform/core/Descriptor.h"
#include "platform/core/Folders.h"
#include "platform/core/Locations.h"
#include "platform/core/WriteAll.h"
#include "platform/keyring/SecretText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace secrets::file {
namespace {

constexpr const char* kFileName = "secrets";
// The leading '#' makes Parse skip this line; Format puts it back on every rewrite.
constexpr const char* kHeader =
    "# Corvex secrets: list, provider, kind and secret on each line, separated by tabs\n";

// Changes of this process wait for each other here; other processes wait on the
// folder's lock (flock), which a process does not take twice.
std::mutex changeLock;

Result Fail(const std::string& detail) {
    return Result{Status::Failed, detail};
}

// Takes the reason from errno, so it must be called before anything else can set errno again.
Result SystemFailure(const std::string& what, const std::string& path) {
    return Fail(what + " " + path + ": " + std::strerror(errno));
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Refuses what is not the user's own or what others may use; mode is the only
// mode allowed (0700 for the folder, 0600 for the file).
Result CheckOwnAndPrivate(const struct stat& info, const std::string& what, mode_t mode) {
    if (info.st_uid != ::geteuid())
        return Fail(what + " belongs to another user; Corvex keeps secrets only in its own");
    // Only the group and other bits are tested: 0640 & 077 is 040 and is refused, while 0400 gives
    // 0 and passes as 0600 does. mode goes only into the message.
    if ((info.st_mode & 077) != 0)
        return Fail(what + " may be used by other users (mode " + ModeText(info.st_mode) +
                    "); it must have mode " + ModeText(mode));
    return Result{};
}

std::string Folder() {
    return ParentFolder(locations::SecretsFile());
}

// Opens the corvex folder without following a link, after the checks.
Result OpenFolder(Descriptor& folder) {
    const std::string path = Folder();
    const std::string what = "the folder " + path;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat info {};
        // With O_DIRECTORY and O_NOFOLLOW a link can give ELOOP or ENOTDIR, and a plain file gives
        // ENOTDIR too, so lstat decides whether the message may speak of a link.
        if ((errno == ELOOP || errno == ENOTDIR) && ::lstat(path.c_str(), &info) == 0 &&
            S_ISLNK(info.st_mode))
            return Fail(what + " is a link; Corvex does not follow links to secrets");
        if (errno == ENOENT)
            return Result{Status::NoService, what + " does not exist"};
        return SystemFailure("cannot open the folder", path);
    }
    Descriptor opened(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return SystemFailure("cannot examine the folder", path);
    if (Result checked = CheckOwnAndPrivate(info, what, 0700); !checked.Ok())
        return checked;
    // The caller gets the descriptor only after the checks, so a refused folder is never handed
    // on.
    folder = Descriptor(opened.Release());
    return Result{};
}

// Checks the opened secrets file (a plain file, the user's own, mode 0600).
Result CheckFile(int fd) {
    const std::string what = "the secrets file " + locations::SecretsFile();
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return SystemFailure("cannot examine the secrets file", locations::SecretsFile());
    if (!S_ISREG(info.st_mode))
        return Fail(what + " is not a plain file");
    return CheckOwnAndPrivate(info, what, 0600);
}

Result FileOpenFailure() {
    const std::string path = locations::SecretsFile();
    if (errno == ELOOP)
        return Fail("the secrets file " + path +
                    " is a link; Corvex does not follow links to secrets");
    return SystemFailure("cannot open the secrets file", path);
}

// An empty file, as Choose makes it, gives Ok with no entries. On a damaged line, the entries read
// before it stay in the vector.
Result Parse(const std::string& content, std::vector<Entry>& entries) {
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at < content.size();) {
        std::size_t end = content.find('\n', at);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        std::string fields[4];
        std::size_t field = 0, start = 0;
        // Cuts at the first three tabs and leaves the rest in the last field: "user", "acme",
        // "key", "a%09b" end with field at 3, while a line with only two tabs ends with field at 2
        // and is refused below.
        for (std::size_t tab; field < 3 && (tab = line.find('\t', start)) != std::string::npos;
             start = tab + 1)
            fields[field++] = line.substr(start, tab - start);
        fields[field] = line.substr(start);
        Entry entry;
        const bool listKnown = fields[0] == "user" || fields[0] == "shared";
        entry.key.list = fields[0] == "shared" ? List::Shared : List::User;
        // An unknown list name has become List::User above, so listKnown must be checked here. A
        // raw tab in the last field means a fifth column, since a tab within a value is written as
        // %09.
        if (field != 3 || !listKnown || fields[3].find('\t') != std::string::npos ||
            !text::Unescape(fields[1], entry.key.provider) ||
            !text::Unescape(fields[2], entry.key.kind) || !text::Unescape(fields[3], entry.secret))
            return Fail("the secrets file " + locations::SecretsFile() + " is damaged at line " +
                        std::to_string(lineNumber));
        entries.push_back(std::move(entry));
    }
    return Result{};
}

// Escape leaves no raw tab or newline in a value, so Parse gets the same four fields back. Only
// the header and the entries are written: other comment lines in the old file do not survive an
// Update.
std::string Format(const std::vector<Entry>& entries) {
    std::string content = kHeader;
    for (const Entry& entry : entries) {
        content += entry.key.list == List::Shared ? "shared" : "user";
        content += '\t' + text::Escape(entry.key.provider);
        content += '\t' + text::Escape(entry.key.kind);
        content += '\t' + text::Escape(entry.secret);
        content += '\n';
    }
    return content;
}

Result ReadIn(int folder, std::vector<Entry>& entries) {
    entries.clear();
    // O_NONBLOCK: a pipe put in the file's place must not hold the call.
    Descriptor file(::openat(folder, kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0)
        return errno == ENOENT ? Result{Status::NoService, "the secrets file is not chosen"}
                               : FileOpenFailure();
    if (Result checked = CheckFile(file.Get()); !checked.Ok())
        return checked;
    std::string content;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return SystemFailure("cannot read the secrets file", locations::SecretsFile());
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::explicit_bzero(buffer, sizeof buffer);
    Result parsed = Parse(content, entries);
    ::explicit_bzero(content.data(), content.size());
    return parsed;
}

// Writes content to a new file in folder, then renames it over the secrets file.
Result Replace(int folder, const std::string& content) {
    std::random_device random;
    std::string temporary;
    Descriptor file;
    // O_EXCL refuses a name already in use, and only that failure (EEXIST) earns another random
    // name, up to 16 tries.
    for (int attempt = 0; attempt < 16 && file.Get() < 0; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".secrets-%08x", static_cast<unsigned>(random()));
        temporary = name;
        file = Descriptor(
            ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.Get() < 0 && errno != EEXIST)
            break;
    }
    const std::string path = locations::SecretsFile();
    if (file.Get() < 0)
        return SystemFailure("cannot make a new secrets file beside", path);
    // fchmod sets 0600 exactly, whatever the umask took away at creation. The data is synced
    // before the rename, so that the secrets file's name is not given to content still unwritten
    // on disk.
    bool written = ::fchmod(file.Get(), 0600) == 0 && WriteAll(file.Get(), content) &&
                   ::fsync(file.Get()) == 0;
    // Release gives up ownership so that the descriptor is closed once, here, where a late write
    // error can still stop the rename.
    const int closed = ::close(file.Release());
    if (!written || closed != 0 || ::renameat(folder, temporary.c_str(), folder, kFileName) != 0) {
        // The message is built before unlinkat, which could change errno.
        Result failed = SystemFailure("cannot write the secrets file", path);
        ::unlinkat(folder, temporary.c_str(), 0);
        return failed;
    }
    ::fsync(folder); // the rename itself on disk
    return Result{};
}

} // namespace

// lstat looks at the link itself, so a dangling link counts as chosen and is refused on reading
// instead of passing for an empty store.
bool Chosen() {
    struct stat info {};
    return ::lstat(locations::SecretsFile().c_str(), &info) == 0;
}

Result Choose() {
    std::string error;
    if (!MakeFolders(Folder(), 0700, &error))
        return Fail(error);
    Descriptor folder;
    if (Result opened = OpenFolder(folder); !opened.Ok())
        return opened.status == Status::NoService ? Fail(opened.detail) : opened;
    // O_EXCL tells a new file from one already there; a link in its place also gives EEXIST and is
    // then refused by ReadIn.
    Descriptor file(::openat(folder.Get(), kFileName,
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() >= 0)
        return ::fchmod(file.Get(), 0600) == 0
                   ? Result{}
                   : SystemFailure("cannot set the mode of", locations::SecretsFile());
    if (errno != EEXIST)
        return FileOpenFailure();
    // An existing file is read through once for its checks and its format, so a damaged one makes
    // Choose fail; the entries themselves are wiped.
    std::vector<Entry> entries;
    Result read = ReadIn(folder.Get(), entries);
    for (Entry& entry : entries)
        ::explicit_bzero(entry.secret.data(), entry.secret.size());
    return read;
}

Result Read(std::vector<Entry>& entries) {
    entries.clear();
    if (!Chosen())
        return Result{};
    Descriptor folder;
    if (Result opened = OpenFolder(folder); !opened.Ok())
        return opened;
    return ReadIn(folder.Get(), entries);
}

Result Update(const std::function<bool(std::vector<Entry>&)>& change) {
    if (!Chosen())
        return Result{Status::NoService, "the secrets file is not chosen"};
    std::lock_guard<std::mutex> lock(changeLock);
    Descriptor folder;
    if (Result opened = OpenFolder(folder); !opened.Ok())
        return opened;
    // The lock is on the folder because Replace puts a new file under the name: a lock on the old
    // file would not hold back a process that opens the new one. A signal only restarts the wait.
    while (::flock(folder.Get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return SystemFailure("cannot lock the folder", Folder());
    std::vector<Entry> entries;
    if (Result read = ReadIn(folder.Get(), entries); !read.Ok())
        return read;
    Result result;
    // change runs with both locks held, so it must not call Update itself.
    if (change(entries)) {
        std::string content = Format(entries);
        result = Replace(folder.Get(), content);
        ::explicit_bzero(content.data(), content.size());
    }
    // Reached also when change declined or Replace failed, so the secrets are wiped in those cases
    // too.
    for (Entry& entry : entries)
        ::explicit_bzero(entry.secret.data(), entry.secret.size());
    return result;
}

} // namespace secrets::file
