// The registry-like store in one process: keys along paths, names without
// letter case, values and buffer sizes, subkey listing, deletion rules, handle
// errors, status texts, the files of the two roots, and store files that are
// not usable.
#include "platform/core/Locations.h"
#include "platform/store/Registry.h"
#include "tests/store/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <sstream>
#include <sys/stat.h>

namespace {

// An open key that closes itself.
struct Key {
    // Null means there is nothing to close. A test that closes the handle by hand must set this
    // back to null, or the destructor passes the same handle to RegCloseKey a second time.
    HKEY h = nullptr;
    ~Key() {
        if (h)
            RegCloseKey(h);
    }
};

// The size passed on includes the terminating zero, which c_str() supplies: "x" is stored as 2
// bytes and an empty text as 1.
LSTATUS SetString(HKEY key, const std::string& name, const std::string& text) {
    return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
}

// The bytes are laid out lowest first by shifting, whatever the byte order of the machine. 587 is
// 0x024B and goes in as 4B 02 00 00.
LSTATUS SetNumber(HKEY key, const std::string& name, DWORD value) {
    const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return RegSetValueEx(key, name, REG_DWORD, bytes, 4);
}

// Binary mode keeps the bytes as they are, so two readings can be compared for equality. A file
// that cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. The struct starts
// zeroed, so a failed stat gives mode 0, which matches none of the modes expected below.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(Store, CreateMakesEveryKeyAlongThePathAndOpenFindsItWithoutLetterCase) {
    Key made;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\Halvane Software\\Corvex",
                             KEY_ALL_ACCESS, &made.h, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

    // Each prefix of the path must open by itself, which shows that the one create call made the
    // parents as real keys. The spellings differ from the created ones at each level.
    for (const char* path :
         {"SOFTWARE", "software\\halvane software", "Software\\HALVANE SOFTWARE\\corvex"}) {
        Key k;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, &k.h), ERROR_SUCCESS)
            << path;
    }
    Key again;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\HALVANE software\\CORVEX",
                             KEY_ALL_ACCESS, &again.h, &disposition),
              ERROR_SUCCESS);
    // The variable still holds REG_CREATED_NEW_KEY from the first call, so this also proves that
    // the second call wrote its own result.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    Key absent;
    // A start value that is not null shows that a failed open writes null to the handle. The
    // destructor depends on that here, as it would otherwise try to close the made-up handle 1.
    absent.h = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\Other", KEY_ALL_ACCESS, &absent.h),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(absent.h, nullptr);
    // The other root is another store.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_ALL_ACCESS, &absent.h),
              ERROR_FILE_NOT_FOUND);
}

TEST(Store, BadPathsAreRefused) {
    const std::string longName(kMaxKeyNameLength + 1, 'x');
    // In order: an empty first name, an empty last name, an empty name in the middle, a name one
    // character over the limit, and a name made of a zero character. The last is built as a
    // std::string because a plain literal would end at the zero.
    const std::string paths[] = {"\\a", "a\\", "a\\\\b", longName, std::string("a\\") + '\0'};
    for (const std::string& path : paths) {
        Key k;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, &k.h),
                  ERROR_INVALID_PARAMETER)
            << path.size();
        // Opening checks the path as well: a malformed path is an invalid parameter, not merely a
        // key that was not found.
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, &k.h),
                  ERROR_INVALID_PARAMETER);
    }
    // A name of exactly kMaxKeyNameLength is accepted. Together with the refused name one longer,
    // this pins both sides of the limit.
    Key longest;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kMaxKeyNameLength, 'y'), KEY_ALL_ACCESS,
                             &longest.h),
              ERROR_SUCCESS);
}

TEST(Store, ValuesKeepTypeAndBytesAndReportTheSizeTheyNeed) {
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "App", KEY_ALL_ACCESS, &k.h), ERROR_SUCCESS);
    ASSERT_EQ(SetString(k.h, "Server", "smtp.example.org"), ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(k.h, "Port", 587), ERROR_SUCCESS);

    // Only the size.
    DWORD type = 0, size = 0;
    // With a null buffer the call succeeds and reports type and size, so a caller can allocate
    // first and read afterwards.
    ASSERT_EQ(RegQueryValueEx(k.h, "SERVER", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 17u); // with the terminating zero

    // A buffer one byte short: 234, the size needed, nothing copied.
    char buffer[32] = "untouched";
    // The 16 characters of the text would fit, but not their zero. The size is input and output:
    // it goes in as the room available and comes back as the room needed.
    size = 16;
    EXPECT_EQ(RegQueryValueEx(k.h, "server", &type, reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 17u);
    EXPECT_STREQ(buffer, "untouched");

    // Exactly the reported size is enough; no spare byte is required.
    size = 17;
    ASSERT_EQ(RegQueryValueEx(k.h, "Server", &type, reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "smtp.example.org");

    BYTE number[4] = {};
    size = 4;
    ASSERT_EQ(RegQueryValueEx(k.h, "port", &type, number, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    // The two low bytes carry the whole number: 0x4B is 75, 0x02 shifted by 8 is 512, and together
    // they give 587.
    EXPECT_EQ(number[0] | number[1] << 8, 587);

    // Writing a name in another letter case replaces the one value.
    ASSERT_EQ(SetString(k.h, "SERVER", ""), ERROR_SUCCESS);
    // Both counts start at a wrong number, so the call has to write them. Three writes under the
    // names Server, Port and SERVER must leave two values.
    DWORD subkeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKey(k.h, &subkeys, &values), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 0u);
    EXPECT_EQ(values, 2u);
    size = sizeof buffer;
    ASSERT_EQ(RegQueryValueEx(k.h, "Server", &type, reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 1u); // an empty text is its zero

    const BYTE three[3] = {1, 2, 3};
    // A REG_DWORD has to be 4 bytes long. Port already exists here, so the length is checked on
    // replacing a value too.
    EXPECT_EQ(RegSetValueEx(k.h, "Port", REG_DWORD, three, 3), ERROR_INVALID_PARAMETER);

    // Deletion ignores letter case like the other calls, and deleting a value that is already gone
    // is reported as an error rather than passed over.
    EXPECT_EQ(RegDeleteValue(k.h, "PORT"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(k.h, "Port", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(k.h, "Port"), ERROR_FILE_NOT_FOUND);
}

TEST(Store, SubkeysAreListedByNameWithoutLetterCase) {
    Key parent;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "List", KEY_ALL_ACCESS, &parent.h), ERROR_SUCCESS);
    // The keys are made out of order on purpose. By plain byte values C would come before a and b,
    // so the expected order a, b, C holds only when letter case is ignored. The name of 199
    // characters fills the 200-byte buffer below exactly, with its zero.
    const std::string names[] = {"b", "C", "a", std::string(199, 'z')};
    for (const std::string& name : names) {
        Key child;
        ASSERT_EQ(RegCreateKeyEx(parent.h, name, KEY_ALL_ACCESS, &child.h), ERROR_SUCCESS);
    }
    DWORD count = 0;
    ASSERT_EQ(RegQueryInfoKey(parent.h, &count, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(count, 4u);

    const std::string expected[] = {"a", "b", "C", std::string(199, 'z')};
    for (DWORD i = 0; i < 4; ++i) {
        char name[200];
        // The size goes in as the buffer's room with the zero and comes back as the length without
        // it, 1 for "a" and 199 for the longest name. It must be set again for each call: the 1
        // left by "a" would be too little room for "b".
        DWORD size = sizeof name;
        ASSERT_EQ(RegEnumKeyEx(parent.h, i, name, &size), ERROR_SUCCESS);
        EXPECT_EQ(std::string(name), expected[i]);
        EXPECT_EQ(size, expected[i].size());
    }
    char name[200];
    DWORD size = sizeof name;
    // Four subkeys have the indexes 0 to 3, so 4 is the first past the end. This status is what
    // ends a listing loop.
    EXPECT_EQ(RegEnumKeyEx(parent.h, 4, name, &size), ERROR_NO_MORE_ITEMS);
    size = 1; // room for the zero only
    EXPECT_EQ(RegEnumKeyEx(parent.h, 0, name, &size), ERROR_MORE_DATA);
}

TEST(Store, DeleteKeyRefusesKeysWithSubkeysAndTakesTheValuesAlong) {
    Key leaf;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Tree\\Leaf", KEY_ALL_ACCESS, &leaf.h),
              ERROR_SUCCESS);
    ASSERT_EQ(SetString(leaf.h, "v", "x"), ERROR_SUCCESS);

    // Tree was made only as a parent on the way to Leaf, yet it is a full key and cannot go while
    // Leaf exists.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Tree"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED); // a root stays
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Tree\\Absent"), ERROR_FILE_NOT_FOUND);
    // The delete succeeds although leaf still holds an open handle to this key; open handles do
    // not block it.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "TREE\\LEAF"), ERROR_SUCCESS);

    // The handle that was open on the deleted key no longer reaches anything.
    DWORD size = 0;
    // The status differs from the one for a closed handle: the handle has not been closed, but its
    // key is gone.
    EXPECT_EQ(RegQueryValueEx(leaf.h, "v", nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetString(leaf.h, "v", "y"), ERROR_KEY_DELETED);

    // Made again, the key starts empty.
    Key fresh;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Tree\\Leaf", KEY_ALL_ACCESS, &fresh.h),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(fresh.h, "v", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Keys have to be removed from the bottom up. With Leaf gone, the next call succeeds where the
    // same call on Tree was denied above.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Tree\\Leaf"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Tree"), ERROR_SUCCESS);
}

TEST(Store, HandlesThatAreNotOpenKeysAreRefused) {
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "H", KEY_ALL_ACCESS, &k.h), ERROR_SUCCESS);
    // The old handle value is kept so it can be used after closing, and k.h is cleared below so
    // that its destructor does not close it again.
    HKEY closed = k.h;
    ASSERT_EQ(RegCloseKey(k.h), ERROR_SUCCESS);
    k.h = nullptr;
    DWORD size = 0;
    // Two kinds of bad handle go through the same checks: one that was valid until it was closed,
    // and null.
    for (HKEY bad : {closed, static_cast<HKEY>(nullptr)}) {
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueEx(bad, "v", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
        EXPECT_EQ(SetString(bad, "v", "x"), ERROR_INVALID_HANDLE);
        HKEY sub = nullptr;
        // Even an empty path, which names no subkey, does not get past the check of the handle it
        // starts from.
        EXPECT_EQ(RegOpenKeyEx(bad, "", KEY_READ, &sub), ERROR_INVALID_HANDLE);
    }
    // A handle opened for reading only may not write, even where the store may.
    Key reader;
    // The access asked for at opening stays with the handle. It limits both setting values and
    // making subkeys, although the same key was opened with full access before.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "H", KEY_READ, &reader.h), ERROR_SUCCESS);
    EXPECT_EQ(SetString(reader.h, "v", "x"), ERROR_ACCESS_DENIED);
    Key sub;
    EXPECT_EQ(RegCreateKeyEx(reader.h, "Sub", KEY_ALL_ACCESS, &sub.h), ERROR_ACCESS_DENIED);
}

TEST(Store, StatusCodesHaveTheirMessageTexts) {
    // The last case is a code without a text: it gives an empty string, so a caller that shows the
    // message has to expect nothing.
    const struct {
        LSTATUS code;
        const char* text;
    } cases[] = {
        {ERROR_SUCCESS, "The operation completed successfully."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_MORE_DATA, "More data is available."},
        {ERROR_NO_MORE_ITEMS, "No more data is available."},
        {ERROR_BADDB, "The configuration registry database is corrupt."},
        {4242, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusMessage(c.code), c.text) << c.code;
}

TEST(Store, EachRootHasItsOwnFileWithItsOwnAccess) {
    Key user, machine;
    // A key is made in each root first, so that both store files exist by the time their modes are
    // read.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "U", KEY_ALL_ACCESS, &user.h), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "M", KEY_ALL_ACCESS, &machine.h), ERROR_SUCCESS);
    Key cross;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "U", KEY_READ, &cross.h), ERROR_FILE_NOT_FOUND);

    const std::string machineFile = locations::MachineStoreFile();
    EXPECT_EQ(ModeOf(std::filesystem::path(machineFile).parent_path()),
              0755u);                      // only its owner writes the folder
    EXPECT_EQ(ModeOf(machineFile), 0644u); // every user reads the shared part
    // The user's file is readable and writable by its owner alone, unlike the machine file.
    EXPECT_EQ(ModeOf(locations::UserStoreFile()), 0600u);
}

// A store file that cannot be used: each operation on its root fails with
// 1009, one line on standard error names the file, and the file stays as it was.
TEST(Store, UnusableStoreFilesFailEveryOperationAndStayUntouched) {
    // A real store, damaged afterwards: made in a child so that this process
    // has no connection to it.
    const std::string good = testenv::PathIn("good/registry.db");
    // The variable set inside the child does not reach this process. The child reports a failed
    // write through a return value other than 0, which stops the test here.
    ASSERT_EQ(childproc::Run([&] {
                  setenv("CORVEX_REGISTRY_USER", good.c_str(), 1);
                  // 300 values of 101 bytes are over 30000 bytes of data, enough to take the file
                  // past the 12288 bytes that the damage below needs.
                  for (int i = 0; i < 300; ++i) {
                      HKEY k = nullptr;
                      if (RegCreateKeyEx(HKEY_CURRENT_USER, "Key" + std::to_string(i),
                                         KEY_ALL_ACCESS, &k) != ERROR_SUCCESS ||
                          SetString(k, "Value", std::string(100, 'v')) != ERROR_SUCCESS)
                          return 1;
                      RegCloseKey(k);
                  }
                  return 0;
              }),
              0);
    std::string damaged = ReadWhole(good);
    ASSERT_GT(damaged.size(), 3 * 4096u);
    // Bytes 4096 to 12287 are overwritten. The first 4096 stay whole, with SQLite's file header
    // among them, so the file still looks like a database and has to be reported as damaged, not
    // as something else.
    for (std::size_t i = 4096; i < 3 * 4096; ++i)
        damaged[i] = static_cast<char>(0xA5);

    std::string foreign = testenv::PathIn("foreign.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
        // SQLite writes nothing for a new database until something is stored in it. The table
        // makes this a valid, non-empty database that belongs to another program.
        sqlite3_exec(db, "CREATE TABLE notes(text)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    const struct {
        const char* name;
        std::string contents; // empty: the file is already there
        const char* reason;
    } cases[] = {
        {"text.db", "this is not a database at all, just some text\n", "not a database"},
        {"damaged.db", damaged, "damaged"},
        {"foreign.db", "", "not a Corvex store"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testenv::PathIn(c.name);
        if (!c.contents.empty())
            std::ofstream(path, std::ios::binary) << c.contents;
        const std::string before = ReadWhole(path);
        // The variable changes for each case within one process, so the user root has to move to
        // the new file; the check for the path in the output fails if it does not.
        setenv("CORVEX_REGISTRY_USER", path.c_str(), 1);

        // The capture spans all five operations below, so the single line break counted afterwards
        // means the cause is reported once and not per call.
        testing::internal::CaptureStderr();
        Key k;
        // Key1 was really made in the store that damaged.db is copied from. The bad file has to be
        // reported before any lookup could answer found or not found.
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Key1", KEY_ALL_ACCESS, &k.h), ERROR_BADDB);
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "New", KEY_ALL_ACCESS, &k.h), ERROR_BADDB);
        // A root handle works directly as the key, without being opened first, so this path must
        // meet the same failure.
        EXPECT_EQ(SetString(HKEY_CURRENT_USER, "v", "x"), ERROR_BADDB);
        DWORD count = 0;
        EXPECT_EQ(RegQueryInfoKey(HKEY_CURRENT_USER, &count, nullptr), ERROR_BADDB);
        EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Key1"), ERROR_BADDB);
        const std::string said = testing::internal::GetCapturedStderr();

        EXPECT_NE(said.find(path), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // Two of the calls would write and one would delete, so equal bytes show that nothing was
        // repaired, recreated or added.
        EXPECT_EQ(ReadWhole(path), before);
    }
    // The machine root is not affected by the user's broken file.
    Key m;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Still", KEY_ALL_ACCESS, &m.h), ERROR_SUCCESS);
}

} // namespace
