// The environment variables that name code, a program or a file to load
// (CORVEX_SOCKET_LIBRARY, CORVEX_NM_LIBRARY, CORVEX_OPEN, the store, runtime
// and autostart folders). A process that runs with more privileges than the
// user who started it (a file capability, set-user-ID) must not take them: a
// capability granted to the installed program would otherwise be lent to
// whatever library or program another user names. Every such variable is read
// here, and nowhere else.
#pragma once

#include <string>
#include <vector>

namespace environment {

// Whether this process runs with elevated privileges: the kernel marked its
// start as secure (a set-user-ID or set-group-ID program, or file capabilities).
bool Elevated();

// The value of the override variable name; empty when it is unset, empty, or
// when the process is elevated (then every override is ignored).
std::string Override(const char* name);

// Removes the variables through which the toolkit and the desktop libraries
// find code or data to load: QT_* (but QT_QPA_PLATFORM, which only picks one of
// the toolkit's installed platforms), QML*, XDG_*_DIRS, GTK_*, GIO_*,
// FONTCONFIG_* and LD_*. For an elevated process, before the toolkit starts:
// no variable can be trusted to name only the installed files there. Returns
// the names removed, in the environment's order.
std::vector<std::string> ClearLoaderVariables();

} // namespace environment
