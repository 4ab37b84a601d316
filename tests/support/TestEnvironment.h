// Per-process test environment. Before any test runs, the test main makes a fresh
// temporary folder and points every location the program uses at it:
//   CORVEX_REGISTRY_USER      <root>/user.db
//   CORVEX_REGISTRY_MACHINE   <root>/machine/registry.db
//   CORVEX_RUNTIME_DIR        <root>/run
//   CORVEX_AUTOSTART_DIR      <root>/autostart
//   XDG_CONFIG_HOME           <root>/config
//   XDG_STATE_HOME            <root>/state (not made: the connection log makes it)
//   TMPDIR                    <root>/tmp
//   QT_QPA_PLATFORM           offscreen (no display is ever used)
//   DBUS_SESSION_BUS_ADDRESS  unset: no session bus, so no keyring, unless the
//                             test starts its own (PrivateKeyring.h)
// The folder is removed when the process ends. CTest runs every case in its own
// process, so no case sees another's store.
//
// The root is made in the temporary folder ($TMPDIR, else /tmp). Pointing
// TMPDIR into the root means that whatever this process starts makes its
// temporary files inside the root too: a test program started again as a child
// (a death test, a run inside a private namespace) makes its root there, and so
// do the toolkit's and Python's temporary folders. A child that ends abruptly,
// without its own clean-up, is thus cleaned up with the parent's root. A process
// that ends abruptly itself leaves its root in the folder it was given: under
// CTest that is a folder of the run that a fixture makes before the tests and
// removes after them (tests/CMakeLists.txt), so nothing is left in /tmp.
#pragma once

#include <string>

namespace testenv {

// The temporary root folder of this test process.
const std::string& Root();

// A path inside the root (the folders on the way are created).
std::string PathIn(const std::string& relative);

// The source and build trees, for tests that need a fixture file or a built tool.
std::string SourceDir();
std::string BinaryDir();

// Sets up the environment; called once by the test main before the tests run.
void Prepare();

// Removes the root folder; called by the test main after the tests ran.
void Cleanup();

} // namespace testenv
