// Making folders and looking at paths (see Folders.h).
#include "platform/core/Folders.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The reason comes from errno, so call it before anything else can change that.
bool Refuse(const std::string& path, std::string* error) {
    if (error)
        *error = "cannot make the folder " + path + ": " + std::strerror(errno);
    return false;
}

} // namespace

// A link whose target is missing gives false, as does a path that stat may not reach.
bool PathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool MakeFolders(const std::string& folder, mode_t mode, std::string* error) {
    if (folder.empty() || IsFolder(folder))
        return true;
    // Each folder from the top down: the part before each '/', then the whole.
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        // The search starts after the first character, so a leading '/' is no part of its own:
        // "/x/y" gives "/x", then "/x/y".
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), mode) == 0)
            ::chmod(part.c_str(), mode);
        else if (errno != EEXIST)
            return Refuse(part, error);
        if (at == std::string::npos)
            break;
    }
    // EEXIST was accepted above without asking what exists, so a plain file in the last place is
    // found only here.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return Refuse(folder, error);
    if (S_ISDIR(info.st_mode))
        return true;
    // stat succeeded and left no reason in errno for Refuse to report.
    errno = ENOTDIR;
    return Refuse(folder, error);
}
