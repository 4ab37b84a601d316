// KyRegistryTransaction over the real store files: the changes of both stores
// kept by the commit or taken back without it, a commit the file system
// refuses (the file-size limit standing in for a full disk) with what each
// store keeps then, a transaction begun inside another, and a machine store
// that may only be read.
#include "General/KyRegistry.h"
#include "tests/store/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

const char kKey[] = "SOFTWARE\\Halvane Software\\Corvex";

// The text of a value, "<absent>" when it cannot be read.
std::string Stored(HKEY root, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, kKey, KEY_READ, &key) != ERROR_SUCCESS)
        return "<absent>";
    std::vector<BYTE> data;
    DWORD size = 0;
    LSTATUS status = RegQueryValueEx(key, name, nullptr, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data.resize(size);
        status = RegQueryValueEx(key, name, nullptr, data.data(), &size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return "<absent>";
    return std::string(data.begin(), data.end() - (size > 0 ? 1 : 0));
}

bool Write(HKEY root, const std::string& name, const std::string& text) {
    KyRegistry key;
    return key.OpenOrCreateKey(root, kKey) && key.WriteString(name, text);
}

// Both stores with "v" = "old" before each case.
struct Transaction : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(Write(HKEY_CURRENT_USER, "v", "old"));
        ASSERT_TRUE(Write(HKEY_LOCAL_MACHINE, "v", "old"));
    }
};

TEST_F(Transaction, CommitKeepsTheChangesOfBothStoresAndEndingWithoutItKeepsNone) {
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "ended without commit");
        {
            KyRegistryTransaction save;
            ASSERT_TRUE(Write(HKEY_CURRENT_USER, "v", "new"));
            ASSERT_TRUE(Write(HKEY_LOCAL_MACHINE, "v", "new"));
            ASSERT_TRUE(Write(HKEY_CURRENT_USER, "made", "new"));
            // The thread sees its own changes before they are kept.
            EXPECT_EQ(Stored(HKEY_CURRENT_USER, "made"), "new");
            if (commit) {
                EXPECT_EQ(save.Commit(), ERROR_SUCCESS);
                EXPECT_EQ(save.Commit(), ERROR_SUCCESS); // over: nothing more to do
            }
        }
        const std::string expected = commit ? "new" : "old";
        EXPECT_EQ(Stored(HKEY_CURRENT_USER, "v"), expected);
        EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, "v"), expected);
        EXPECT_EQ(Stored(HKEY_CURRENT_USER, "made"), commit ? "new" : "<absent>");
    }
    // The store takes single changes again afterwards.
    EXPECT_TRUE(Write(HKEY_CURRENT_USER, "after", "x"));
    EXPECT_EQ(Stored(HKEY_CURRENT_USER, "after"), "x");
}

// Each store's commit writes its changes to the file's write-ahead log, which
// a limit of 512 KiB lets through for a short text and refuses for 768 KiB.
TEST_F(Transaction, ARefusedCommitKeepsNothingOfTheStoresFromTheRefusedOneOn) {
    constexpr rlim_t kLimit = 512 * 1024;
    const std::string small = "new", large(768 * 1024, 'n');
    const struct {
        const char* name;
        const std::string& user;    // the user store's new text
        const std::string& machine; // the machine store's
        LSTATUS status;             // of the commit
        bool userKept, machineKept;
    } cases[] = {
        {"the user store refused: nothing kept", large, small, ERROR_REGISTRY_IO_FAILED, false,
         false},
        {"the machine store refused: the user's changes kept", small, large,
         ERROR_REGISTRY_IO_FAILED, true, false},
        {"room for both", small, small, ERROR_SUCCESS, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Write(HKEY_CURRENT_USER, "v", "old"));
        ASSERT_TRUE(Write(HKEY_LOCAL_MACHINE, "v", "old"));
        LSTATUS status = ERROR_SUCCESS;
        {
            KyRegistryTransaction save;
            ASSERT_TRUE(Write(HKEY_CURRENT_USER, "v", c.user));
            ASSERT_TRUE(Write(HKEY_LOCAL_MACHINE, "v", c.machine));
            const FileSizeLimit limit(kLimit);
            status = save.Commit();
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(Stored(HKEY_CURRENT_USER, "v"), c.userKept ? c.user : "old");
        EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, "v"), c.machineKept ? c.machine : "old");
    }
}

// A transaction begun while this thread runs one joins it: what it commits
// is kept only with the first one, and what it leaves uncommitted is kept
// when the first one commits.
TEST_F(Transaction, OneBegunInsideAnotherIsPartOfIt) {
    const struct {
        const char* name;
        bool innerCommits, outerCommits;
    } cases[] = {
        {"inner committed, outer taken back", true, false},
        {"inner not committed, outer committed", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Write(HKEY_CURRENT_USER, "v", "old"));
        ASSERT_TRUE(Write(HKEY_LOCAL_MACHINE, "v", "old"));
        {
            KyRegistryTransaction outer;
            ASSERT_TRUE(Write(HKEY_CURRENT_USER, "v", "outer"));
            {
                KyRegistryTransaction inner;
                ASSERT_TRUE(Write(HKEY_LOCAL_MACHINE, "v", "inner"));
                if (c.innerCommits) {
                    EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
                }
            }
            EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, "v"), "inner");
            if (c.outerCommits) {
                EXPECT_EQ(outer.Commit(), ERROR_SUCCESS);
            }
        }
        EXPECT_EQ(Stored(HKEY_CURRENT_USER, "v"), c.outerCommits ? "outer" : "old");
        EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, "v"), c.outerCommits ? "inner" : "old");
    }
}

// The machine store belongs to root; for another user it takes no part: the
// write there is refused on its own and the user store's changes are kept.
// All store work runs in children.
TEST(TransactionAccess, AMachineStoreThatMayOnlyBeReadTakesNoPart) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a machine store that another user may only read";
    constexpr uid_t kNobody = 65534;
    chmod(testenv::Root().c_str(), 0755);
    testenv::PathIn("nobody/.keep");
    chown((testenv::Root() + "/nobody").c_str(), kNobody, kNobody);
    ASSERT_EQ(childproc::Run([] { return Write(HKEY_LOCAL_MACHINE, "v", "old") ? 0 : 1; }, true),
              0);

    EXPECT_EQ(childproc::Run([] {
                  if (!childproc::BecomeUser(kNobody, kNobody))
                      return 10;
                  setenv("CORVEX_REGISTRY_USER", (testenv::Root() + "/nobody/user.db").c_str(), 1);
                  {
                      KyRegistryTransaction save;
                      if (!Write(HKEY_CURRENT_USER, "v", "new"))
                          return 11;
                      if (Write(HKEY_LOCAL_MACHINE, "v", "new"))
                          return 12;
                      if (save.Commit() != ERROR_SUCCESS)
                          return 13;
                  }
                  if (Stored(HKEY_CURRENT_USER, "v") != "new")
                      return 14;
                  return Stored(HKEY_LOCAL_MACHINE, "v") == "old" ? 0 : 15;
              }),
              0);
}

} // namespace
