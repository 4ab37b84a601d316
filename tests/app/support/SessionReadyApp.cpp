// The application fixture for configuration-session tests.
#include "tests/app/support/SessionReadyApp.h"

#include <cstdlib>

namespace apptest {

void SessionReadyApp::SetUp() {
    // The phonebook's stand-in, with no entries.
    setenv("CORVEX_NM_LIBRARY", FAKE_NM_LIBRARY, 1);
    setenv("CORVEX_FAKE_NM_PROFILES", "", 1);
    RunningApp::SetUp();
    port = FreePort();
    SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", port);
}

} // namespace apptest
