// A machine without the network-connection service's library: no entries to
// offer, and no connection is active, not even a built-in network name.
#include "providers/DialUp.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(DialUpWithoutService, NothingIsOfferedAndNothingIsActive) {
    setenv("CORVEX_NM_LIBRARY", "/nonexistent/libnm-missing.so", 1);
    EXPECT_EQ(GetRasApi(), nullptr);
    EXPECT_FALSE(IsRasAvailable());
    for (const char* name : {"Local Area Network", "AOL Network", "Work", ""})
        EXPECT_FALSE(IsDialUpConnectionActive(name)) << name;
    KySet<KyString> names;
    names.Add(KyString("stale"));
    GetDialUpEntryNames(names);
    EXPECT_EQ(names.GetSize(), 0);
}
