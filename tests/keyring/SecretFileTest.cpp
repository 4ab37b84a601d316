// The secrets file, on a machine with no keyring: chosen only explicitly, kept
// private (0600 in a 0700 folder), refused when it is a link, another user's or
// readable by others, replaced whole on each change; and beside a keyring that
// comes later, where a key's secret is kept in one place and a provider moves
// in both.
#include "platform/keyring/Secrets.h"
#include "tests/keyring/SecretTesting.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using secrets::List;
using secrets::Place;
using secrets::SecretKey;
using secrets::Status;

namespace {

const char* const kHeader =
    "# Corvex secrets: list, provider, kind and secret on each line, separated by tabs\n";
// Differs from root's id 0, and the rows that use it run only as root, so what is given to it
// belongs to someone other than the test's user. It serves as the group id too.
const uid_t kNobody = 65534;

class SecretFileTest : public testing::Test {
protected:
    // Must stay declared before folder: members are initialised in declaration order, and folder
    // is worked out from path.
    const std::string path = secrets::FilePath();
    const std::string folder = fs::path(path).parent_path().string();

    // Runs once folder is set and before the test body, so a test starts with no file chosen even
    // when an earlier one in the same process left its secrets behind.
    SecretFileTest() { fs::remove_all(folder); } // when the cases share one process

    static std::string Show(const secrets::Result& result) {
        return std::string(secrettest::StatusName(result.status)) + " " + result.detail;
    }
    void Choose() {
        secrets::Result chosen = secrets::ChooseFile();
        ASSERT_EQ(Status::Ok, chosen.status) << Show(chosen);
    }
    void Keep(const SecretKey& key, const std::string& secret) {
        secrets::Result stored = secrets::Store(key, secret, false);
        ASSERT_EQ(Status::Ok, stored.status) << Show(stored);
    }
    // Checks with EXPECT because the ASSERT macros return without a value and so fit only void
    // functions. After a failed lookup the caller gets whatever Lookup left in the string.
    std::string Secret(const SecretKey& key) {
        std::string secret;
        secrets::Result found = secrets::Lookup(key, secret, false);
        EXPECT_EQ(Status::Ok, found.status) << Show(found) << " for " << key.provider;
        return secret;
    }
    // Tells whether the file was replaced or written in place: a rename brings a new inode,
    // writing into the old file keeps it. lstat looks at the name itself, so a link would not pass
    // for its target.
    ino_t Inode() {
        struct stat info {};
        EXPECT_EQ(0, ::lstat(path.c_str(), &info));
        return info.st_ino;
    }
};

TEST_F(SecretFileTest, TheChosenFileIsPrivateAndKeepsEveryByte) {
    EXPECT_EQ(testenv::Root() + "/config/corvex/secrets", path);
    EXPECT_FALSE(secrets::FileChosen());
    const SecretKey office{List::User, "Office", secrets::kPassword};
    EXPECT_EQ(Status::NoService, secrets::Store(office, "pw", false).status) << "not chosen";
    EXPECT_FALSE(fs::exists(folder)) << "nothing made before the user chose it";

    // Capturing starts before the first secret is accepted, so the check at the end covers what
    // the calls in between print.
    testing::internal::CaptureStderr();
    Choose();
    EXPECT_TRUE(secrets::FileChosen());
    EXPECT_EQ(0700u, testfiles::Mode(folder));
    EXPECT_EQ(0600u, testfiles::Mode(path));

    // The length is given because the text holds a NUL: built from the bare literal, the string
    // would stop after its first 5 bytes.
    const std::string odd("se\tcr\0et\n%41\xff\xc3\xa9", 15);
    const SecretKey oddKey{List::Shared, std::string("Odd\tname\n%\0x", 12),
                           secrets::kRefreshToken};
    Keep(office, "hunter2-office");
    Keep(oddKey, odd);
    // Differs from the first key only in the case of one letter, so it must add a row and leave
    // the secret of Office alone.
    Keep({List::User, "office", secrets::kPassword}, "hunter2-lower");
    EXPECT_EQ("hunter2-office", Secret(office));
    EXPECT_EQ(odd, Secret(oddKey));
    EXPECT_EQ("hunter2-lower", Secret({List::User, "office", secrets::kPassword}));
    EXPECT_EQ(Place::File, secrets::Where(office));
    // Rows stand in the order they were stored. Tab, newline and NUL become %09, %0A and %00,
    // since the first two would split a row. The percent sign becomes %25, so the secret's own %41
    // is written %2541 and cannot come back as the letter A. The byte FF is not valid UTF-8 and is
    // escaped, while the valid pair C3 A9 stays as it is.
    EXPECT_EQ(std::string(kHeader) + "user\tOffice\tpassword\thunter2-office\n" +
                  "shared\tOdd%09name%0A%25%00x\trefresh-token\tse%09cr%00et%0A%2541%FF\xc3\xa9\n" +
                  "user\toffice\tpassword\thunter2-lower\n",
              testfiles::Read(path));

    // A change writes a new file and renames it into place: a reader of the old
    // one still has all of it, and nothing is left beside it.
    const ino_t before = Inode();
    const std::string oldContent = testfiles::Read(path);
    // Opened before the change, the descriptor goes on reading the old file after its name is
    // gone. It also keeps the old inode in use, so the number cannot be given to the new file and
    // make the comparison below fail by chance.
    const int old = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(old, 0);
    Keep(office, "replaced");
    EXPECT_NE(before, Inode());
    EXPECT_EQ(0600u, testfiles::Mode(path));
    // One byte more than the old content, so that a file that had grown would return a larger
    // count than expected. The spare byte is cut off again before the comparison.
    std::string seen(oldContent.size() + 1, '\0');
    EXPECT_EQ(static_cast<ssize_t>(oldContent.size()), ::pread(old, seen.data(), seen.size(), 0));
    seen.resize(oldContent.size());
    EXPECT_EQ(oldContent, seen);
    ::close(old);
    EXPECT_EQ("replaced", Secret(office));
    EXPECT_EQ(std::vector<std::string>{path}, secrettest::FilesBelow(folder));

    ASSERT_EQ(Status::Ok, secrets::Remove(office).status);
    std::string secret;
    EXPECT_EQ(Status::NotFound, secrets::Lookup(office, secret, false).status);
    EXPECT_EQ(Place::Missing, secrets::Where(office));
    EXPECT_EQ(Status::Ok, secrets::Remove(office).status) << "nothing left to remove";
    Choose(); // once more: what is kept stays
    EXPECT_EQ(odd, Secret(oddKey));

    // The secrets file itself is left out of the search, because it still holds hunter2-lower in
    // plain text. Any other file with the word, such as a log or a leftover copy, fails the test.
    EXPECT_EQ(std::vector<std::string>{},
              secrettest::FilesHolding(testenv::Root(), "hunter2", path));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string::npos, errors.find("hunter2")) << errors;
}

// Work already has a password, which the move must overwrite, and the shared list has a Home of
// its own, which must not move along. Once Work is removed, that shared row is the only one left
// under the header.
TEST_F(SecretFileTest, MovingAndRemovingAProviderInTheFile) {
    Choose();
    Keep({List::User, "Home", secrets::kPassword}, "pw");
    Keep({List::User, "Home", secrets::kRefreshToken}, "token");
    Keep({List::User, "Home", secrets::kClientSecret}, "client");
    Keep({List::User, "Work", secrets::kPassword}, "old work pw");
    Keep({List::Shared, "Home", secrets::kPassword}, "shared pw");
    ASSERT_EQ(Status::Ok, secrets::MoveProvider(List::User, "Home", List::User, "Work").status);
    EXPECT_EQ("pw", Secret({List::User, "Work", secrets::kPassword}));
    EXPECT_EQ("token", Secret({List::User, "Work", secrets::kRefreshToken}));
    EXPECT_EQ("client", Secret({List::User, "Work", secrets::kClientSecret}));
    EXPECT_EQ(Place::Missing, secrets::Where({List::User, "Home", secrets::kPassword}));
    EXPECT_EQ("shared pw", Secret({List::Shared, "Home", secrets::kPassword}));
    ASSERT_EQ(Status::Ok, secrets::RemoveProvider(List::User, "Work").status);
    EXPECT_EQ(std::string(kHeader) + "shared\tHome\tpassword\tshared pw\n", testfiles::Read(path));
}

// A file or folder Corvex must not use, and the reason it gives.
struct Refused {
    const char* name;
    bool needsRoot; // chown to another user
    // Sets the scene in an emptied place, with one thing wrong and the rest in order, so that the
    // refusal can have only that cause.
    std::function<void(const std::string& folder, const std::string& path)> make;
    // A function because the message names the file or folder in question; it is compared whole,
    // so a changed wording in the program must be changed here too.
    std::function<std::string(const std::string& folder, const std::string& path)> detail;
};

TEST_F(SecretFileTest, LinksOtherUsersFilesAndOpenModesAreRefusedAndLeftAsTheyAre) {
    // A well-formed row for the very key the calls ask for: if a check were skipped, Lookup would
    // succeed with secret-before instead of failing.
    const std::string kept = std::string(kHeader) + "user\tOffice\tpassword\tsecret-before\n";
    // The ASSERTs leave only this lambda, not the test around it. The mode applies only when the
    // file is created, which is why the rows start from removed folders.
    auto writeFile = [&](const std::string& file) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << file;
        ASSERT_EQ(static_cast<ssize_t>(kept.size()), ::write(fd, kept.data(), kept.size()));
        ::close(fd);
    };
    // create_directories makes folders with the default mode less the umask, so the last one is
    // narrowed afterwards; any parents made on the way keep the default.
    auto privateFolder = [&](const std::string& dir) {
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0700);
    };
    const std::string elsewhere = testenv::PathIn("elsewhere/x");
    const std::string elsewhereDir = fs::path(elsewhere).parent_path().string();
    const std::vector<Refused> cases = {
        {"a link in place of the file", false,
         [&](const std::string& dir, const std::string& file) {
             privateFolder(dir);
             privateFolder(elsewhereDir);
             writeFile(elsewhere);
             // The target is a private file of the test's own user with valid content, so nothing
             // but the link can be the reason for refusal.
             ASSERT_EQ(0, ::symlink(elsewhere.c_str(), file.c_str()));
         },
         [](const std::string&, const std::string& file) {
             return "the secrets file " + file +
                    " is a link; Corvex does not follow links to secrets";
         }},
        {"a link in place of the folder", false,
         [&](const std::string& dir, const std::string&) {
             // Only the parent is made, because the link needs the folder's own name to be free.
             privateFolder(fs::path(dir).parent_path().string());
             privateFolder(elsewhereDir);
             // Named secrets so that path, followed through the linked folder, reaches a real
             // file.
             writeFile(elsewhereDir + "/secrets");
             ASSERT_EQ(0, ::symlink(elsewhereDir.c_str(), dir.c_str()));
         },
         [](const std::string& dir, const std::string&) {
             return "the folder " + dir + " is a link; Corvex does not follow links to secrets";
         }},
        {"a file others may read", false,
         [&](const std::string& dir, const std::string& file) {
             privateFolder(dir);
             writeFile(file);
             ::chmod(file.c_str(), 0640);
         },
         [](const std::string&, const std::string& file) {
             return "the secrets file " + file +
                    " may be used by other users (mode 0640); it must have mode 0600";
         }},
        {"a folder others may open", false,
         [&](const std::string& dir, const std::string& file) {
             privateFolder(dir);
             writeFile(file);
             ::chmod(dir.c_str(), 0755);
         },
         [](const std::string& dir, const std::string&) {
             return "the folder " + dir +
                    " may be used by other users (mode 0755); it must have mode 0700";
         }},
        {"another user's file", true,
         [&](const std::string& dir, const std::string& file) {
             privateFolder(dir);
             writeFile(file);
             ASSERT_EQ(0, ::chown(file.c_str(), kNobody, kNobody));
         },
         [](const std::string&, const std::string& file) {
             return "the secrets file " + file +
                    " belongs to another user; Corvex keeps secrets only in its own";
         }},
        {"another user's folder", true,
         [&](const std::string& dir, const std::string& file) {
             privateFolder(dir);
             writeFile(file);
             ASSERT_EQ(0, ::chown(dir.c_str(), kNobody, kNobody));
         },
         [](const std::string& dir, const std::string&) {
             return "the folder " + dir +
                    " belongs to another user; Corvex keeps secrets only in its own";
         }},
    };
    const SecretKey office{List::User, "Office", secrets::kPassword};
    for (const Refused& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::geteuid() != 0)
            continue; // only root may give a file away
        // Removing a link leaves its target in place, so the link's target folder is cleared
        // separately. Leftovers would make symlink fail on a taken name or pass on the modes of
        // the row before.
        fs::remove_all(folder);
        fs::remove_all(elsewhereDir);
        row.make(folder, path);
        const std::string expected = row.detail(folder, path);
        // A refused file still counts as chosen, so the calls report why it is refused instead of
        // answering NoService as they do when no file was chosen.
        EXPECT_TRUE(secrets::FileChosen());
        std::string secret = "unchanged";
        // The calls in the braces run from left to right and have all finished before the first
        // result is checked. Store comes before Lookup, so a Store that wrongly got through would
        // show up in the file as well as in its status.
        for (const secrets::Result& result :
             {secrets::ChooseFile(), secrets::Store(office, "secret-after", false),
              secrets::Lookup(office, secret, false), secrets::Remove(office),
              secrets::MoveProvider(List::User, "Office", List::User, "Other")}) {
            EXPECT_EQ(Status::Failed, result.status) << Show(result);
            EXPECT_EQ(expected, result.detail);
        }
        // Lookup empties the string even when it fails, so a caller cannot take an earlier value
        // for the answer.
        EXPECT_EQ("", secret);
        EXPECT_EQ(Place::Missing, secrets::Where(office));
        // Finds where the original content really lies. With a linked file it is elsewhere, with a
        // linked folder it is secrets inside elsewhereDir, otherwise path itself. In the linked
        // folder path is a plain file, so the inner test tells the two links apart.
        const std::string target =
            fs::is_symlink(path) || fs::is_symlink(folder)
                ? (fs::is_symlink(path) ? elsewhere : elsewhereDir + "/secrets")
                : path;
        EXPECT_EQ(kept, testfiles::Read(target)) << "the refused file is left as it was";
        ::chown(folder.c_str(), 0, 0);
    }
}

TEST_F(SecretFileTest, ADamagedFileIsRefusedAndLeftAsItIs) {
    Choose();
    // The row ends after the kind, with no tab and no secret: three fields where four belong.
    const std::string damaged = std::string(kHeader) + "user\tOffice\tpassword\n";
    {
        // Truncates the existing file rather than making a new one, so its owner and 0600 mode
        // stay right and only the content can be refused.
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(static_cast<ssize_t>(damaged.size()),
                  ::write(fd, damaged.data(), damaged.size()));
        ::close(fd);
    }
    const std::string expected = "the secrets file " + path + " is damaged at line 2";
    std::string secret;
    const SecretKey office{List::User, "Office", secrets::kPassword};
    // Store has to refuse too: it writes the file anew from what it could read, so going ahead
    // would lose the damaged row for good.
    for (const secrets::Result& result :
         {secrets::Lookup(office, secret, false), secrets::Store(office, "pw", false)}) {
        EXPECT_EQ(Status::Failed, result.status);
        EXPECT_EQ(expected, result.detail);
    }
    EXPECT_EQ(damaged, testfiles::Read(path));
}

TEST_F(SecretFileTest, AKeyringThatComesLaterTakesNewSecretsAndAProviderMovesInBoth) {
    Choose();
    const SecretKey password{List::User, "Office", secrets::kPassword};
    const SecretKey token{List::User, "Office", secrets::kRefreshToken};
    const SecretKey client{List::User, "Office", secrets::kClientSecret};
    Keep(password, "file-pw");
    Keep(token, "file-token");

    // Started only now, so the two secrets above had nowhere to go but the file. The keyring then
    // stays up until the test ends.
    testkeyring::PrivateKeyring keyring;
    EXPECT_EQ("file-pw", Secret(password)) << "the file is read after the keyring";
    EXPECT_EQ(Place::File, secrets::Where(password));
    Keep(client, "keyring-client");
    EXPECT_EQ(Place::Keyring, secrets::Where(client));
    EXPECT_EQ(std::string::npos, testfiles::Read(path).find("keyring-client"));

    // Moving renames a secret where it lies: the two in the file stay in the file and the client
    // secret stays in the keyring, as the checks below show.
    ASSERT_EQ(Status::Ok, secrets::MoveProvider(List::User, "Office", List::Shared, "Work").status);
    const SecretKey movedPassword{List::Shared, "Work", secrets::kPassword};
    const SecretKey movedClient{List::Shared, "Work", secrets::kClientSecret};
    EXPECT_EQ("file-pw", Secret(movedPassword));
    EXPECT_EQ("file-token", Secret({List::Shared, "Work", secrets::kRefreshToken}));
    EXPECT_EQ("keyring-client", Secret(movedClient));
    EXPECT_EQ(Place::File, secrets::Where(movedPassword));
    EXPECT_EQ(Place::Keyring, secrets::Where(movedClient));
    EXPECT_EQ(Place::Missing, secrets::Where(password));
    EXPECT_EQ(Place::Missing, secrets::Where(client));

    // Storing again puts the secret in the keyring and drops the file's copy.
    Keep(movedPassword, "keyring-pw");
    EXPECT_EQ(Place::Keyring, secrets::Where(movedPassword));
    // The password's row is gone after the second store and the token, which was not stored again,
    // keeps its row.
    EXPECT_EQ(std::string(kHeader) + "shared\tWork\trefresh-token\tfile-token\n",
              testfiles::Read(path));
    EXPECT_EQ(std::vector<std::string>{},
              secrettest::FilesHolding(keyring.DataFolder(), "keyring-pw"))
        << "the keyring's files hold no secret in the clear";
}

} // namespace
