// Another user cannot keep Corvex from starting by making its runtime folder
// first: with no override and no XDG_RUNTIME_DIR the folder is
// /tmp/corvex-<uid>, and a folder of that name that belongs to someone else is
// refused. The real corvex executable runs in a private mount namespace whose
// /tmp is empty but for that folder (the machine's /tmp is never touched): it
// says which folder it refused and whose it is, starts on the private fallback
// folder and listens, and a second start by the same user finds it there.
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/RunningApp.h"
#include "tests/app/support/SpawnedProgram.h"
#include "tests/support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace apptest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// The folders that must stay where they are inside the private /tmp: this
// test's folder, and the build and source trees when they lie in /tmp too (a
// checkout there is a normal place for a build).
std::vector<std::string> FoldersToKeep() {
    std::vector<std::string> keep = {testenv::Root()};
    const std::string program = CORVEX_EXECUTABLE;                   // <build>/app/corvex
    const std::string build = program.substr(0, program.rfind('/')); // <build>/app
    for (const std::string& folder : {build.substr(0, build.rfind('/')), testenv::SourceDir()})
        if (folder.rfind("/tmp/", 0) == 0)
            keep.push_back(folder);
    return keep;
}

// A process that holds a private mount namespace open: an empty /tmp, with the
// folders of FoldersToKeep mounted back at their own paths, and
// /tmp/corvex-<uid> made by another user. Programs join it with nsenter.
class PrivateTmp {
public:
    PrivateTmp() {
        // Everything the child needs is made before the fork: it may only make
        // system calls (the parent may have threads).
        std::vector<std::string> folders = FoldersToKeep();
        std::vector<int> kept(folders.size(), -1);
        const std::string theirs = "/tmp/corvex-" + std::to_string(::getuid());
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]); // the end of the test's hold is seen as end of file
            // Only system calls from here: the parent may have threads.
            // The folders to keep are held open inside the new namespace, before
            // the empty /tmp covers them, and mounted back from there.
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ::_exit(1);
            for (std::size_t i = 0; i < folders.size(); ++i)
                kept[i] = ::open(folders[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
                ::_exit(1);
            for (std::size_t i = 0; i < folders.size(); ++i) {
                std::string& path = folders[i]; // changed in place, never grown
                if (kept[i] < 0)
                    ::_exit(1);
                for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
                     slash = path.find('/', slash + 1)) {
                    path[slash] = '\0';
                    ::mkdir(path.c_str(), 0755);
                    path[slash] = '/';
                }
                ::mkdir(path.c_str(), 0700);
                char source[64];
                std::snprintf(source, sizeof source, "/proc/self/fd/%d", kept[i]);
                if (::mount(source, path.c_str(), nullptr, MS_BIND, nullptr) != 0)
                    ::_exit(2);
            }
            if (::mkdir(theirs.c_str(), 0700) != 0 ||
                ::chown(theirs.c_str(), kNobody, kNobody) != 0)
                ::_exit(2);
            char c = 'r';
            if (::write(ready[1], &c, 1) != 1)
                ::_exit(3);
            while (::read(hold[0], &c, 1) != 0) {
            } // until the test lets go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        char c = 0;
        ok = pid > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~PrivateTmp() {
        ::close(hold[1]);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }

    bool Ready() const { return ok; }
    // nsenter's arguments that run program inside.
    std::vector<std::string> Enter(const std::string& program) const {
        return {"--mount=/proc/" + std::to_string(pid) + "/ns/mnt", "--", program};
    }

private:
    pid_t pid = -1;
    int hold[2] = {-1, -1};
    bool ok = false;
};

TEST(ForeignRuntimeFolder, CorvexStartsOnItsPrivateFolderAndStaysASingleInstance) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder that belongs to another user";
    const unsigned port = FreePort();
    SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", port);
    PrivateTmp tmp;
    if (!tmp.Ready())
        GTEST_SKIP() << "no private mount namespace here";
    const std::string cache = testenv::PathIn("cache");
    const std::vector<std::string> env = {
        "CORVEX_RUNTIME_DIR=", "XDG_RUNTIME_DIR=", "XDG_CACHE_HOME=" + cache};
    const std::string theirs = "/tmp/corvex-" + std::to_string(::getuid());

    SpawnedProgram first("/usr/bin/nsenter", tmp.Enter(CORVEX_EXECUTABLE), env);
    ASSERT_TRUE(first.Started());
    for (auto until = std::chrono::steady_clock::now() + 30s;
         !Accepts(port) && !first.Ended() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(first.Ended()) << first.Errors();
    ASSERT_TRUE(Accepts(port)) << first.Errors();
    EXPECT_THAT(first.Errors(), HasSubstr(theirs + " belongs to nobody (uid 65534)"));
    EXPECT_THAT(first.Errors(), HasSubstr(cache + "/corvex/run"));
    EXPECT_THAT(first.Errors(), Not(HasSubstr(LoadResourceString(IDS_ALREADY_RUNNING))));
    struct stat st {};
    ASSERT_EQ(0, ::lstat((cache + "/corvex/run").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);

    // A second start of the same user falls back to the same folder, finds the
    // running instance there, hands over and ends.
    SpawnedProgram second("/usr/bin/nsenter", tmp.Enter(CORVEX_EXECUTABLE), env);
    ASSERT_TRUE(second.Wait(30s)) << second.Errors();
    EXPECT_EQ(0, second.Status()) << second.Errors();
    EXPECT_FALSE(first.Ended());
    EXPECT_TRUE(Accepts(port));

    first.Signal(SIGTERM);
    ASSERT_TRUE(first.Wait(30s));
    EXPECT_EQ(0, first.Status()) << first.Errors();
}

} // namespace
// Without any folder to keep the instance lock in, the start fails and says
// why: "already running" would be untrue, and would hide a folder that another
// user made first.
TEST(ForeignRuntimeFolder, WithNoPrivateFolderAtAllTheStartFailsAndSaysWhy) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder that belongs to another user";
    const unsigned port = FreePort();
    SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", port);
    const std::string theirs = testenv::PathIn("theirs");
    ASSERT_EQ(0, ::mkdir(theirs.c_str(), 0700));
    ASSERT_EQ(0, ::chown(theirs.c_str(), kNobody, kNobody));
    const std::string notAFolder = testenv::PathIn("cache-is-a-file");
    std::ofstream(notAFolder) << "x";

    SpawnedProgram corvex(CORVEX_EXECUTABLE, {},
                          {"CORVEX_RUNTIME_DIR=" + theirs, "XDG_CACHE_HOME=" + notAFolder + "/x"});
    ASSERT_TRUE(corvex.Wait(30s)) << corvex.Errors();
    EXPECT_EQ(1, corvex.Status()) << corvex.Errors();
    EXPECT_THAT(corvex.Errors(), HasSubstr(theirs + " belongs to nobody (uid 65534)"));
    EXPECT_THAT(corvex.Errors(), HasSubstr(LoadResourceString(IDS_NO_RUNTIME_FOLDER)));
    EXPECT_THAT(corvex.Errors(), Not(HasSubstr(LoadResourceString(IDS_ALREADY_RUNNING))));
    EXPECT_FALSE(Accepts(port)) << "the relay started without its instance lock";
}

} // namespace apptest
