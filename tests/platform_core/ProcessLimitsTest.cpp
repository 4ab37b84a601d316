/*
 * Lowers the soft limit on open descriptors, calls RaiseDescriptorLimit and checks that the soft
 * limit reaches the hard one, which must stay unchanged.
 */
#include "platform/core/ProcessLimits.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

TEST(ProcessLimitsTest, TheSoftDescriptorLimitIsRaisedToTheHardOne) {
    rlimit start{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &start));
    // Lowered first, so that the call has something to raise wherever the test runs.
    rlimit lowered = start;
    lowered.rlim_cur = 64;
    // setrlimit refuses a soft limit above the hard one, so with a hard limit of 32 the test
    // starts from 32 and not 64.
    if (lowered.rlim_max != RLIM_INFINITY && lowered.rlim_max < 64)
        lowered.rlim_cur = lowered.rlim_max;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));

    RaiseDescriptorLimit();

    rlimit after{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &after));
    EXPECT_EQ(start.rlim_max, after.rlim_max);
    // With an unlimited hard limit the exact result is left open, and any rise above the lowered
    // value is enough.
    if (start.rlim_max != RLIM_INFINITY)
        EXPECT_EQ(after.rlim_max, after.rlim_cur);
    else
        EXPECT_GT(after.rlim_cur, lowered.rlim_cur);
}
