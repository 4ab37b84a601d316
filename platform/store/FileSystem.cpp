/*
 * Path helpers built around a recursion: MakeFolders gets the folder above from ParentFolder,
 * makes that first, then its own, and lets Exists decide the result.
 */
#include "platform/store/FileSystem.h"

#include <sys/stat.h>

namespace storefs {

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool MakeFolders(const std::string& dir, mode_t mode) {
    if (dir.empty() || Exists(dir))
        return true;
    const std::string parent = ParentFolder(dir);
    if (!parent.empty() && parent != dir)
        MakeFolders(parent, mode);
    // The umask may cut mkdir's mode, hence the chmod; folders that already existed keep theirs.
    if (mkdir(dir.c_str(), mode) == 0)
        chmod(dir.c_str(), mode);
    return Exists(dir);
}

} // namespace storefs
