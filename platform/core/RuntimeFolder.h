// The runtime folder in use: where the named locks and the window directory
// live. It is the folder locations::RuntimeDir() names, made if missing (mode
// 0700), as long as it belongs to this user and nobody else may write in it.
// Any other folder of that name (a folder made first by another user under the
// fixed name in /tmp, a link, a plain file, a folder open for writing) is
// refused with a line on standard error naming it and its owner, because its
// owner could hold or replace our locks; the private fallback
// $XDG_CACHE_HOME/corvex/run (~/.cache/corvex/run by default) is used instead,
// made with mode 0700. Two starts by the same user make the same choice, so
// the single-instance rule holds between them.
#pragma once

#include <string>

namespace locations {

// The runtime folder, ready for use (see the file comment); empty when neither
// the named folder nor the fallback can be made ours. Each refused folder is
// reported once per process.
std::string UsableRuntimeDir();

// The private fallback folder's path ($XDG_CACHE_HOME/corvex/run); computed only.
std::string FallbackRuntimeDir();

} // namespace locations
