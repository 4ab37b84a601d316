// The runtime folder of the named locks: a folder of that name that is not
// this user's own private folder is refused with a message naming it and its
// owner, the private fallback in the cache folder is used instead, and two
// processes of the same user still exclude each other through it.
#include "platform/core/RuntimeFolder.h"
#include "platform/core/NamedMutex.h"
#include "tests/store/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr uid_t kNobody = 65534;

struct FolderMode {
    bool ours;   // owned by this user
    mode_t mode; // its permission bits
};

FolderMode ModeOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return {false, 0};
    return {st.st_uid == geteuid() && S_ISDIR(st.st_mode), st.st_mode & 07777};
}

class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to make a folder that belongs to another user";
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }

    const std::string cache = testenv::PathIn("cache");
    const std::string fallback = cache + "/corvex/run";
};

TEST_F(RuntimeFolder, OnlyAPrivateFolderOfOursIsUsedAndAnyOtherFallsBackWithAMessage) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> make; // makes the named folder
        bool used;                                    // the named folder is used
        const char* reason;                           // in the message when it is refused
    } cases[] = {
        {"missing: made private", [](const std::string&) {}, true, ""},
        {"ours, private", [](const std::string& p) { mkdir(p.c_str(), 0700); }, true, ""},
        {"ours, readable by others",
         [](const std::string& p) {
             mkdir(p.c_str(), 0700);
             chmod(p.c_str(), 0755);
         },
         true, ""},
        {"another user's",
         [](const std::string& p) {
             mkdir(p.c_str(), 0700);
             chown(p.c_str(), kNobody, kNobody);
         },
         false, "belongs to nobody (uid 65534)"},
        {"another user's, open to all",
         [](const std::string& p) {
             mkdir(p.c_str(), 0700);
             chmod(p.c_str(), 01777);
             chown(p.c_str(), kNobody, kNobody);
         },
         false, "belongs to nobody (uid 65534)"},
        {"ours, writable by the group",
         [](const std::string& p) {
             mkdir(p.c_str(), 0700);
             chmod(p.c_str(), 0770);
         },
         false, "may be written by others"},
        {"ours, writable by all",
         [](const std::string& p) {
             mkdir(p.c_str(), 0700);
             chmod(p.c_str(), 0777);
         },
         false, "may be written by others"},
        {"a link to a folder of ours",
         [](const std::string& p) {
             mkdir((p + "-target").c_str(), 0700);
             symlink((p + "-target").c_str(), p.c_str());
         },
         false, "is not a folder"},
        {"a plain file of another user",
         [](const std::string& p) {
             fclose(fopen(p.c_str(), "w"));
             chown(p.c_str(), kNobody, kNobody);
         },
         false, "is not a folder; it belongs to nobody (uid 65534)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string named = testenv::PathIn("named/run-" + std::to_string(++n));
        c.make(named);
        setenv("CORVEX_RUNTIME_DIR", named.c_str(), 1);
        testing::internal::CaptureStderr();
        const std::string chosen = locations::UsableRuntimeDir();
        const std::string message = testing::internal::GetCapturedStderr();
        if (c.used) {
            EXPECT_EQ(named, chosen);
            EXPECT_THAT(message, IsEmpty());
            EXPECT_TRUE(ModeOf(named).ours);
            EXPECT_EQ(0u, ModeOf(named).mode & 0077 & ~0055u);
        } else {
            EXPECT_EQ(fallback, chosen);
            EXPECT_THAT(message, AllOf(HasSubstr(named), HasSubstr(c.reason), HasSubstr(fallback)));
            // Nothing of the refused folder was changed.
            struct stat st {};
            if (lstat(named.c_str(), &st) == 0 && st.st_uid == kNobody) {
                EXPECT_EQ(kNobody, st.st_gid);
            }
        }
    }
    EXPECT_TRUE(ModeOf(fallback).ours);
    EXPECT_EQ(0700u, ModeOf(fallback).mode);
}

TEST_F(RuntimeFolder, AFallbackThatIsNotOursEitherLeavesNoFolder) {
    const std::string named = testenv::PathIn("theirs");
    fs::create_directories(named);
    chown(named.c_str(), kNobody, kNobody);
    fs::create_directories(fallback);
    chown(fallback.c_str(), kNobody, kNobody);
    setenv("CORVEX_RUNTIME_DIR", named.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ("", locations::UsableRuntimeDir());
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                AllOf(HasSubstr(named), HasSubstr("no private folder")));
    NamedMutex lock("Corvex_instanceLock");
    EXPECT_EQ(NamedMutex::Attempt::NoLockFile, lock.Try()); // not "held by another"
}

// The default without any override: /tmp/corvex-<uid>, made first by another
// user. The case runs in a child with a private, empty /tmp, so the machine's
// own /tmp is never touched. Two processes of the victim fall back to the same
// private folder and keep excluding each other there.
TEST_F(RuntimeFolder, TheFixedNameInTmpMadeFirstByAnotherUserDoesNotLockTheUserOut) {
    const int result = childproc::Run([] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
            return 10; // no private /tmp
        const std::string named = "/tmp/corvex-" + std::to_string(getuid());
        if (mkdir(named.c_str(), 0700) != 0 || chown(named.c_str(), kNobody, kNobody) != 0 ||
            mkdir("/tmp/home", 0700) != 0)
            return 11;
        unsetenv("CORVEX_RUNTIME_DIR");
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
        setenv("HOME", "/tmp/home", 1);
        if (locations::UsableRuntimeDir() != "/tmp/home/.cache/corvex/run")
            return 1;
        NamedMutex instance("Corvex_instanceLock");
        if (!instance.try_lock())
            return 2;
        // A second start of the same user finds the same folder and the lock held.
        if (childproc::Run([] { return NamedMutex("Corvex_instanceLock").try_lock() ? 1 : 0; }) !=
            0)
            return 3;
        struct stat st {};
        if (lstat((named + "/Corvex_instanceLock.lock").c_str(), &st) == 0)
            return 4; // nothing was made in the other user's folder
        return 0;
    });
    if (result == 10)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(0, result) << "1: another folder chosen, 2: lock not taken, 3: a second holder "
                            "got it too, 4: a lock file in the other user's folder";
}

} // namespace
