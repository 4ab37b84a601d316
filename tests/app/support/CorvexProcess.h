// The real corvex executable as a test's child process: the environment it is
// started with, its end as a session manager ends it, and the check that a
// start with the config switch holds the configuration session with the relay
// off. Shared by the command-line, end-to-end and connection-log program tests.
#pragma once

#include "tests/app/support/SpawnedProgram.h"

#include <string>
#include <vector>

namespace apptest {

// The thread sanitizer's options for a corvex built with it (ignored
// otherwise): the test's own, with the tests' suppression file named once more,
// so that a test binary run by hand, outside CTest, passes it on too. One
// "NAME=value" entry for SpawnedProgram's extra environment.
std::vector<std::string> SanitizerEnv();

// Sends corvex SIGTERM and waits up to 30 s for its end; its exit status. When
// it does not end in time, a failed expectation shows its standard error and
// the result is the status of a program that has not ended (-1).
int Terminate(SpawnedProgram& corvex);

// Checks a corvex started with a config switch: within 30 s it holds the
// configuration session's lock (and has not ended), while nothing takes
// connections on localPort, as the relay stays off in the session; then it
// ends on SIGTERM with status 0. Its standard error goes with each failure.
// Not ending within 30 s is a fatal failure of this call (in a loop, wrap it
// in ASSERT_NO_FATAL_FAILURE to stop there).
void ExpectSessionWithTheRelayOff(SpawnedProgram& config, unsigned localPort);

} // namespace apptest
