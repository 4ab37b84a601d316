// The corvex executable run by tests.
#include "tests/app/support/CorvexProcess.h"

#include "platform/core/NamedMutex.h"
#include "tests/app/support/RunningApp.h"
#include "tests/relay/support/Loopback.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>

namespace apptest {

using namespace std::chrono_literals;

std::vector<std::string> SanitizerEnv() {
    const char* options = std::getenv("TSAN_OPTIONS");
    return {"TSAN_OPTIONS=" + std::string(options ? options : "") +
            ":suppressions=" + testenv::SourceDir() + "/tests/tsan.supp"};
}

int Terminate(SpawnedProgram& corvex) {
    corvex.Signal(SIGTERM);
    EXPECT_TRUE(corvex.Wait(30s)) << corvex.Errors();
    return corvex.Status();
}

void ExpectSessionWithTheRelayOff(SpawnedProgram& config, unsigned localPort) {
    NamedMutex session("Corvex_configLock");
    auto heldByTheSession = [&] {
        if (!session.try_lock())
            return true;
        session.unlock();
        return false;
    };
    EXPECT_TRUE(loopback::Eventually([&] { return heldByTheSession() || config.Ended(); }, 30s));
    EXPECT_FALSE(config.Ended()) << config.Errors();
    EXPECT_FALSE(Accepts(localPort));
    config.Signal(SIGTERM);
    ASSERT_TRUE(config.Wait(30s)) << config.Errors();
    EXPECT_EQ(0, config.Status()) << config.Errors();
}

} // namespace apptest
