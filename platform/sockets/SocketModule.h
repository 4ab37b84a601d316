// Finding and loading the socket library at run time: the library chosen for
// the operating system, where its file is looked for, and the resolution of
// its entry points by name. The binding (relay/SocketEntryTable.h) builds its
// table on these; nothing here keeps state.
//
// Where the library file is looked for, first match wins:
//   1. $CORVEX_SOCKET_LIBRARY, when set and not empty: that file and no other
//      (a missing file then means no library, which tests rely on);
//   2. beside the running executable;
//   3. the socket folder of the build tree, only for an executable that itself
//      lies in that build tree (tests and programs run before installation);
//   4. the installed library folder, first relative to the executable
//      (<bindir>/../<libdir>/corvex, for an installation that was moved), then
//      where it was installed (<prefix>/<libdir>/corvex).
// A process with elevated privileges (a file capability, set-user-ID) ignores
// the variable and looks only where it was installed (<prefix>/<libdir>/corvex).
#pragma once

#include <string>

namespace sockmod {

// The library's file name for this operating system ("libcorvex-sockets.so" on
// Linux), or an empty text when the system is not one we have a library for or
// its version cannot be read.
std::string ChooseSocketLibrary();

// The full path of the library file name by the search order above, or an
// empty text when no candidate exists.
std::string LocateSocketLibrary(const std::string& fileName);

// Where the installed library file of that name is (<prefix>/<libdir>/corvex/),
// for the message that says it is missing.
std::string InstalledSocketLibrary(const std::string& fileName);

// Loads the library at path; nullptr when it cannot be loaded. Each successful
// load is matched by one UnloadModule.
void* LoadModule(const std::string& path);
void UnloadModule(void* module);

// The entry point of that plain name (e.g. "accept"), looked up under the
// library's exported name; nullptr when the library does not export it.
void* FindSocketEntryPoint(void* module, const char* name);

} // namespace sockmod
