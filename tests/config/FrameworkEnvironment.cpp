// The framework's start for the configuration interface's tests: once per test
// process, after the test main has prepared the environment (offscreen
// platform, private store and runtime folder), with the application name
// "Corvex" and the phonebook of the network-connection service's stand-in.
#include "platform/ui/CWinApp.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp("Corvex") {}
};

// Starts the framework once the test main has prepared the environment
// (offscreen platform, private store and runtime folder).
class FrameworkEnvironment : public testing::Environment {
public:
    void SetUp() override {
#ifdef FAKE_NM_LIBRARY
        // The phonebook: whatever CORVEX_FAKE_NM_PROFILES lists when asked.
        setenv("CORVEX_NM_LIBRARY", FAKE_NM_LIBRARY, 1);
        setenv("CORVEX_FAKE_NM_PROFILES", "", 1);
#endif
        app = new TestApp;
        ASSERT_TRUE(StartFramework(argc, argv));
    }
    void TearDown() override {
        StopFramework();
        delete app;
        app = nullptr;
    }

private:
    TestApp* app = nullptr;
    int argc = 1;
    char name[16] = "config_test";
    char* argv[2] = {name, nullptr};
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

} // namespace
