// Choosing the runtime folder that is safe to use, and the fallback when the
// named one belongs to someone else (see RuntimeFolder.h).
#include "platform/core/RuntimeFolder.h"

#include "platform/core/Folders.h"
#include "platform/core/Locations.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace locations {
namespace {

// Why a folder cannot be used, empty when it can.
struct Verdict {
    std::string reason; // what is wrong with it, for the message
};

std::string OwnerName(uid_t uid) {
    std::string name;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        name = std::string(found->pw_name) + " ";
    return name + "(uid " + std::to_string(uid) + ")";
}

// Makes path if it is missing (mode 0700) and checks that it is a folder of
// ours that only we may write. Nothing of an existing folder is changed.
Verdict Check(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0)
        chmod(path.c_str(), 0700); // whatever the umask left
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return {"cannot be made"};
    if (!S_ISDIR(st.st_mode))
        return {"is not a folder; it belongs to " + OwnerName(st.st_uid)};
    if (st.st_uid != geteuid())
        return {"belongs to " + OwnerName(st.st_uid)};
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {"may be written by others"};
    return {};
}

// One line on standard error per refused folder and process.
void Report(const std::string& path, const std::string& reason, const std::string& instead) {
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> hold(lock);
    if (!reported.insert(path).second)
        return;
    const std::string tail = instead.empty() ? "no private folder can be made either."
                                             : "using " + instead + " instead.";
    std::fprintf(stderr, "Corvex: the runtime folder %s %s, so it is not used; %s\n", path.c_str(),
                 reason.c_str(), tail.c_str());
}

} // namespace

std::string UsableRuntimeDir() {
    const std::string named = RuntimeDir();
    const Verdict first = Check(named);
    if (first.reason.empty())
        return named;
    const std::string fallback = FallbackRuntimeDir();
    if (fallback != named) {
        MakeFolders(ParentFolder(fallback), 0700);
        if (Check(fallback).reason.empty()) {
            Report(named, first.reason, fallback);
            return fallback;
        }
    }
    Report(named, first.reason, "");
    return {};
}

} // namespace locations
