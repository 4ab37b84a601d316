// Starts the window framework once per test process (offscreen, set by the
// test main) with an application object, and stops it after the tests. Link
// UiEnvironment.cpp into a test to get it.
#pragma once

#include "platform/ui/CWinApp.h"

namespace uitest {

// The application object of the test process ("Corvex Test" is every box's caption).
CWinApp& App();

} // namespace uitest
