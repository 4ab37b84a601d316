// The main function of every test executable: prepares the private environment
// of this process (TestEnvironment.h), runs the tests, cleans up.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testenv::Prepare();
    const int result = RUN_ALL_TESTS();
    testenv::Cleanup();
    return result;
}
