// Dial-up entry names and active connections, answered by the stand-in service
// library: which names count as active, which names are offered, and what a
// service that does not answer gives.
#include "providers/DialUp.h"
#include "platform/net/NetworkManagerLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace {

class DialUp : public testing::Test {
protected:
    void SetUp() override {
        setenv("CORVEX_NM_LIBRARY", FAKE_NM_LIBRARY, 1);
        setenv("CORVEX_FAKE_NM_PROFILES", "Work\nHome\nWork\nLocal Area Network\n", 1);
        setenv("CORVEX_FAKE_NM_ACTIVE", "Work\n", 1);
        unsetenv("CORVEX_FAKE_NM_DOWN");
    }
};

struct ActiveCase {
    const char* name;
    bool active;
};

TEST_F(DialUp, OnlyActiveEntriesAndBuiltInNamesCountAsConnected) {
    const ActiveCase cases[] = {
        {"Work", true},
        {"Home", false},              // a profile, but not up
        {"Local Area Network", true}, // built in: always up while the service answers
        {"AOL Network", true},
        {"local area network", false}, // names are compared with letter case
        {"Work ", false},
        {"", false},
        {"Elsewhere", false},
    };
    for (const ActiveCase& c : cases)
        EXPECT_EQ(IsDialUpConnectionActive(c.name), c.active) << '"' << c.name << '"';
    setenv("CORVEX_FAKE_NM_ACTIVE", "", 1);
    EXPECT_FALSE(IsDialUpConnectionActive("Work"));
    EXPECT_TRUE(IsDialUpConnectionActive("Local Area Network"));
}

TEST_F(DialUp, EntryNamesAreSortedWithoutDuplicatesAndWithoutBuiltInNames) {
    KySet<KyString> names;
    names.Add(KyString("stale"));
    GetDialUpEntryNames(names);
    ASSERT_EQ(names.GetSize(), 3);
    EXPECT_EQ(names.GetAt(0).Text(), "Home");
    // A profile that carries a built-in name is a real entry and is offered.
    EXPECT_EQ(names.GetAt(1).Text(), "Local Area Network");
    EXPECT_EQ(names.GetAt(2).Text(), "Work");

    setenv("CORVEX_FAKE_NM_PROFILES", "Work\nHome\n", 1);
    GetDialUpEntryNames(names);
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names.GetAt(0).Text(), "Home");
    EXPECT_EQ(names.GetAt(1).Text(), "Work");
}

TEST_F(DialUp, AServiceThatDoesNotAnswerHasNoEntriesAndNothingActive) {
    setenv("CORVEX_FAKE_NM_DOWN", "1", 1);
    EXPECT_NE(GetRasApi(), nullptr); // the library is there
    EXPECT_FALSE(IsRasAvailable());
    EXPECT_FALSE(IsDialUpConnectionActive("Work"));
    EXPECT_FALSE(IsDialUpConnectionActive("Local Area Network"));
    KySet<KyString> names;
    names.Add(KyString("stale"));
    GetDialUpEntryNames(names);
    EXPECT_EQ(names.GetSize(), 0);
}

TEST_F(DialUp, TheBindingIsMadeOnceWhenThreadsAskAtTheSameTime) {
    std::vector<const NetworkManagerLibrary*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = GetRasApi(); });
    for (auto& t : threads)
        t.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(std::set<const NetworkManagerLibrary*>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(DialUp, EveryClientLivesUnderAPrivateContextOfTheAskingThread) {
    // Questions from several threads at once, as the listener and the window ask.
    KySet<KyString> expected;
    GetDialUpEntryNames(expected);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&expected] {
            for (int round = 0; round < 20; ++round) {
                EXPECT_TRUE(IsDialUpConnectionActive("Work"));
                KySet<KyString> names;
                GetDialUpEntryNames(names);
                EXPECT_EQ(names.GetSize(), expected.GetSize());
            }
        });
    for (auto& t : threads)
        t.join();
    void* fake = dlopen(FAKE_NM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(fake, nullptr);
    auto misuses = reinterpret_cast<int (*)()>(dlsym(fake, "fake_nm_misuses"));
    ASSERT_NE(misuses, nullptr);
    EXPECT_EQ(misuses(), 0);
    dlclose(fake);
}

} // namespace
