// Starts the window framework once per test process (offscreen, set by the
// test main) with an application object, and stops it after the tests. Link
// UiEnvironment.cpp into a test to get it.
#pragma once

#include "platform/ui/CWinApp.h"

#include <functional>
#include <memory>

namespace uitest {

// The application object of the test process ("Corvex Test" is every box's caption).
CWinApp& App();

// Queues fn for the user-interface thread, to run only while the returned guard
// lives: a fallback step (ending a modal run that a failed step left open) must
// not reach a later test once its own test is over.
std::shared_ptr<void> PostFallback(std::function<void()> fn);

} // namespace uitest
