// The one folder maker of the program: the modes of the folders it makes
// whatever the umask, folders that exist left alone, and what it reports.
#include "platform/core/Folders.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Masking with 07777 drops the file type but keeps the set-id and sticky bits, so an unwanted
// special bit also fails an exact comparison. If stat fails, the failure is recorded and the
// zeroed info gives mode 0.
mode_t Mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
    return info.st_mode & 07777;
}

// Sets the umask for the life of the object.
struct Umask {
    // umask() installs the new mask and returns the old one in a single call, which is how before
    // gets its value. The object needs a name: a temporary would put the old mask back at the end
    // of its statement.
    explicit Umask(mode_t mask) : before(::umask(mask)) {}
    ~Umask() { ::umask(before); }
    mode_t before;
};

TEST(Folders, EachFolderMadeGetsExactlyTheModeAndFoldersThatExistKeepTheirs) {
    const fs::path top = testenv::PathIn("modes");
    // chmod ignores the umask, so top has exactly 0751. Neither row asks for that mode, so a
    // change to this existing parent shows up below.
    fs::create_directories(top);
    ::chmod(top.c_str(), 0751);
    struct Row {
        const char* name;
        mode_t mask;
        mode_t mode;
    };
    // A plain mkdir clears the mask's bits from the mode: 0700 under 0777 would give 0, and 0755
    // under 0077 would give 0700. Both rows therefore fail if the mode is only passed to mkdir.
    const Row rows[] = {
        {"private under a mask that takes the owner's bits", 0777, 0700},
        {"shared under a mask that takes the others' bits", 0077, 0755},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // to_string writes the mode in decimal, so the rows use top/448/a/b and top/493/a/b. Each
        // row thus has three new folders to make, and all three are checked.
        const fs::path made = top / std::to_string(row.mode) / "a" / "b";
        {
            // The inner block ends the odd mask before the checks run, also when the ASSERT
            // returns early.
            const Umask umask(row.mask);
            std::string error;
            ASSERT_TRUE(MakeFolders(made.string(), row.mode, &error)) << error;
        }
        EXPECT_EQ(row.mode, Mode(made.parent_path().parent_path()));
        EXPECT_EQ(row.mode, Mode(made.parent_path()));
        EXPECT_EQ(row.mode, Mode(made));
        EXPECT_EQ(0751u, Mode(top));
        // The second call asks for 0700 on a folder that exists. In the 0755 row, a changed mode
        // would be seen on the next line.
        EXPECT_TRUE(MakeFolders(made.string(), 0700)) << "a folder that exists";
        EXPECT_EQ(row.mode, Mode(made));
    }
    EXPECT_TRUE(MakeFolders("", 0700)) << "the current folder";
}

TEST(Folders, AFolderThatCannotBeMadeIsNamedWithTheReason) {
    const fs::path top = testenv::PathIn("refused");
    fs::create_directories(top);
    std::ofstream(top / "plain") << "a file where a folder should be\n";
    struct Row {
        const char* name;
        fs::path folder;
        std::string error;
    };
    // The message names the first folder that could not be made, not the whole path asked for:
    // plain/a in the first row, although plain/a/b was requested. In the second row mkdir itself
    // would say "File exists", but the expected reason is that the thing in the way is no folder.
    const Row rows[] = {
        {"a file on the way", top / "plain" / "a" / "b",
         "cannot make the folder " + (top / "plain" / "a").string() + ": Not a directory"},
        {"a file in the folder's place", top / "plain",
         "cannot make the folder " + (top / "plain").string() + ": Not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_FALSE(MakeFolders(row.folder.string(), 0700, &error));
        EXPECT_EQ(row.error, error);
        // The error pointer may be left out, and the result stays the same.
        EXPECT_FALSE(MakeFolders(row.folder.string(), 0700)) << "without a report";
    }
}

} // namespace
