// The log file on real files of the test's folder: lines go whole into the
// file, which is moved to .1 before a line would take it past its limit (one
// old file kept, at most); the folders it makes are 0700 and the file 0600
// whatever the umask, while folders and files that exist keep their modes;
// a link in the file's place, a folder that cannot be made and a write that
// fails are each reported with the path and the reason.
#include "platform/core/LogFile.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using testfiles::Mode;
using testfiles::Read;

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct RotationRow {
    const char* name;
    std::uint64_t limit;
    std::string before;             // the file's text before; empty: no file
    std::optional<std::string> old; // connections.log.1 before
    std::vector<std::string> lines;
    std::string after; // the file's text after
    std::optional<std::string> oldAfter;
};

TEST(LogFile, KeepsToItsLimitWithOneOldFile) {
    const std::string big(30, 'x');
    const RotationRow rows[] = {
        {"fits", 20, "aaaa\n", std::nullopt, {"bbbb"}, "aaaa\nbbbb\n", std::nullopt},
        {"ends exactly at the limit",
         10,
         "aaaa\n",
         std::nullopt,
         {"bbbb"},
         "aaaa\nbbbb\n",
         std::nullopt},
        {"one byte past the limit",
         10,
         "aaaa\n",
         std::nullopt,
         {"bbbbb"},
         "bbbbb\n",
         std::string("aaaa\n")},
        {"replaces the older old file",
         10,
         "aaaa\n",
         std::string("oldest\n"),
         {"bbbbb"},
         "bbbbb\n",
         std::string("aaaa\n")},
        {"a line over the limit into a new file",
         10,
         "",
         std::nullopt,
         {big},
         big + "\n",
         std::nullopt},
        {"a line over the limit after others",
         10,
         "aaaa\n",
         std::nullopt,
         {big},
         big + "\n",
         std::string("aaaa\n")},
        {"a batch past the limit twice",
         10,
         "",
         std::nullopt,
         {"1111", "2222", "3333", "4444", "5555"},
         "5555\n",
         std::string("3333\n4444\n")},
    };
    int n = 0;
    for (const RotationRow& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = testenv::PathIn("rotation/" + std::to_string(++n) + "/x");
        fs::create_directories(folder);
        if (!row.before.empty())
            Write(folder / "connections.log", row.before);
        if (row.old)
            Write(folder / "connections.log.1", *row.old);
        LogFile file(folder.string(), "connections.log", row.limit);
        std::string error;
        ASSERT_TRUE(file.Append(row.lines, error)) << error;
        EXPECT_EQ(row.after, Read(folder / "connections.log"));
        EXPECT_EQ(row.oldAfter.has_value(), fs::exists(folder / "connections.log.1"));
        if (row.oldAfter) {
            EXPECT_EQ(*row.oldAfter, Read(folder / "connections.log.1"));
        }
        EXPECT_FALSE(fs::exists(folder / "connections.log.2"));
    }
}

// Modes of what it makes, with a umask that would allow everything.
TEST(LogFile, MakesItsFoldersPrivateAndItsFileForTheUserOnly) {
    const mode_t umask = ::umask(0);
    const fs::path top = testenv::PathIn("modes");
    fs::create_directories(top);
    const fs::path folder = top / "state" / "corvex";
    LogFile file(folder.string(), "connections.log", 1000);
    std::string error;
    const bool written = file.Append({"one"}, error);
    ::umask(umask);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ((folder / "connections.log").string(), file.Path());
    EXPECT_EQ(0700u, Mode(top / "state"));
    EXPECT_EQ(0700u, Mode(folder));
    EXPECT_EQ(0600u, Mode(folder / "connections.log"));
    EXPECT_EQ("one\n", Read(folder / "connections.log"));

    // A new file after a move is made the same way.
    ASSERT_TRUE(file.Append({std::string(2000, 'y')}, error)) << error;
    EXPECT_EQ(0600u, Mode(folder / "connections.log"));
    EXPECT_EQ(0600u, Mode(folder / "connections.log.1"));
}

TEST(LogFile, LeavesTheModesOfAFolderAndFileThatExist) {
    const fs::path folder = testenv::PathIn("existing/corvex");
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    Write(folder / "connections.log", "before\n");
    ::chmod((folder / "connections.log").c_str(), 0640);
    LogFile file(folder.string(), "connections.log", 1000);
    std::string error;
    ASSERT_TRUE(file.Append({"after"}, error)) << error;
    EXPECT_EQ(0755u, Mode(folder));
    EXPECT_EQ(0640u, Mode(folder / "connections.log"));
    EXPECT_EQ("before\nafter\n", Read(folder / "connections.log"));
}

TEST(LogFile, ReportsWhatFailedWithThePathAndTheReason) {
    const fs::path top = testenv::PathIn("failures");
    fs::create_directories(top);
    Write(top / "plain", "a file where a folder should be\n");
    fs::create_directories(top / "linked");
    Write(top / "target", "untouched\n");
    fs::create_symlink(top / "target", top / "linked" / "connections.log");
    struct Row {
        const char* name;
        fs::path folder;
        std::string error;
    };
    const Row rows[] = {
        {"a file on the way", top / "plain" / "corvex",
         "cannot make the folder " + (top / "plain" / "corvex").string() + ": Not a directory"},
        {"a file in the folder's place", top / "plain",
         "cannot make the folder " + (top / "plain").string() + ": Not a directory"},
        {"a link in the file's place", top / "linked",
         "cannot open " + (top / "linked" / "connections.log").string() +
             ": Too many levels of symbolic links"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogFile file(row.folder.string(), "connections.log", 1000);
        std::string error;
        EXPECT_FALSE(file.Append({"line"}, error));
        EXPECT_EQ(row.error, error);
    }
    EXPECT_EQ("untouched\n", Read(top / "target"));
    EXPECT_EQ("a file where a folder should be\n", Read(top / "plain"));
}

// A write the system refuses part way (the file size limit of this process)
// is reported; what was written before stays.
TEST(LogFile, AWriteThatFailsIsReported) {
    const fs::path folder = testenv::PathIn("too-large");
    fs::create_directories(folder);
    Write(folder / "connections.log", "");
    LogFile file(folder.string(), "connections.log", 1000);
    rlimit before{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &before));
    const sighandler_t previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 8;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    std::string error;
    const bool written = file.Append({"1234", "56789", "never"}, error);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ("cannot write to " + (folder / "connections.log").string() + ": File too large",
              error);
    EXPECT_EQ("1234\n567", Read(folder / "connections.log"));
}

// On a full file system (a small tmpfs of this test's own mount namespace) a
// line is cut short; the next line written once there is room again begins a
// line of its own, so that no two records are glued together.
TEST(LogFile, ALineCutShortByAFullDiskIsEndedBeforeTheNext) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_EQ(0, ::unshare(CLONE_NEWNS)) << std::strerror(errno);
    ASSERT_EQ(0, ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr));
    const fs::path folder = testenv::PathIn("full");
    fs::create_directories(folder);
    ASSERT_EQ(0, ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k")) << std::strerror(errno);
    // Room for one page of the first line only.
    Write(folder / "filler", std::string(12 * 1024, 'f'));
    const std::uintmax_t filled = fs::file_size(folder / "filler");
    LogFile file(folder.string(), "connections.log", 1 << 20);
    std::string error;
    EXPECT_FALSE(file.Append({std::string(8192, 'a')}, error));
    EXPECT_EQ("cannot write to " + (folder / "connections.log").string() +
                  ": No space left on device",
              error);
    const std::string cut = Read(folder / "connections.log");
    EXPECT_GT(cut.size(), 0u);
    EXPECT_LT(cut.size(), 8192u);
    fs::remove(folder / "filler");
    EXPECT_TRUE(file.Append({"time=next"}, error)) << error;
    EXPECT_EQ(cut + "\ntime=next\n", Read(folder / "connections.log"))
        << "filler had " << filled << " bytes";
    ::umount2(folder.c_str(), MNT_DETACH);
}

} // namespace
