// Folder helpers shared by the store, the runtime folder and the log files:
// whether a path exists, the folder part of a path, and making the folders on
// the way to a path with a chosen mode.
#pragma once

#include <string>
#include <sys/types.h>

bool PathExists(const std::string& path);

// The folder part of a path ("/" for a file in the root, empty for a bare name).
std::string ParentFolder(const std::string& path);

// Makes folder and each missing folder on the way to it. Every folder this call
// makes gets exactly mode, whatever the umask; folders that exist are left as
// they are. An empty folder (the current one) needs nothing. True when folder
// is a folder afterwards. On failure, when error is given, it names the folder
// that could not be made and the system's reason:
// "cannot make the folder /x/y: Not a directory".
bool MakeFolders(const std::string& folder, mode_t mode, std::string* error = nullptr);
