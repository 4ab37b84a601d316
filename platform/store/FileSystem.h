// Small file helpers of the store: whether a path exists, its folder, and
// making the folders on the way to a file with a chosen mode.
#pragma once

#include <string>
#include <sys/types.h>

namespace storefs {

bool Exists(const std::string& path);

// The folder part of a path ("/" for a file in the root, empty for a bare name).
std::string ParentFolder(const std::string& path);

// Creates dir and the missing folders on the way; folders this call makes get
// exactly mode, whatever the umask. Returns whether dir exists afterwards.
bool MakeFolders(const std::string& dir, mode_t mode);

} // namespace storefs
