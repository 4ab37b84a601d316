// The store's limits and its grouped operations: how deep a key path may go,
// how large a text may be, batches that keep all their changes or none (and
// the tests' hook into them), and reading a whole subtree at once, in the
// order the listing calls give.
#include "platform/store/Registry.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An open key that closes itself.
struct Key {
    HKEY h = nullptr;
    ~Key() {
        if (h)
            RegCloseKey(h);
    }
};

std::string Path(std::size_t depth) {
    std::string path = "k";
    for (std::size_t i = 1; i < depth; ++i)
        path += "\\k";
    return path;
}

LSTATUS SetText(HKEY key, const std::string& name, const std::string& text) {
    return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
}

// The text value, or "<status>".
std::string Text(HKEY root, const std::string& path, const std::string& name) {
    Key key;
    LSTATUS status = RegOpenKeyEx(root, path, KEY_READ, &key.h);
    DWORD size = 0;
    if (status == ERROR_SUCCESS)
        status = RegQueryValueEx(key.h, name, nullptr, nullptr, &size);
    std::vector<BYTE> data(size);
    if (status == ERROR_SUCCESS)
        status = RegQueryValueEx(key.h, name, nullptr, data.data(), &size);
    if (status != ERROR_SUCCESS)
        return "<" + std::to_string(status) + ">";
    return std::string(data.begin(), data.end() - (size > 0 ? 1 : 0));
}

TEST(StoreLimits, KeyPathsGoDownTo512LevelsAndNoFurther) {
    Key deepest;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Path(kMaxKeyDepth), KEY_ALL_ACCESS, &deepest.h),
              ERROR_SUCCESS);
    Key halfway;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Path(500), KEY_ALL_ACCESS, &halfway.h),
              ERROR_SUCCESS);
    // The depth counts from the root, whichever key a path starts at.
    const struct {
        HKEY from;
        std::string path;
    } tooDeep[] = {
        {HKEY_CURRENT_USER, Path(kMaxKeyDepth + 1)},
        {halfway.h, Path(kMaxKeyDepth + 1 - 500)},
        {deepest.h, "k"},
    };
    for (const auto& c : tooDeep) {
        Key k;
        EXPECT_EQ(RegCreateKeyEx(c.from, c.path, KEY_ALL_ACCESS, &k.h), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(k.h, nullptr);
        EXPECT_EQ(RegOpenKeyEx(c.from, c.path, KEY_READ, &k.h), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegDeleteKey(c.from, c.path), ERROR_INVALID_PARAMETER);
    }
    DWORD subkeys = 1;
    ASSERT_EQ(RegQueryInfoKey(deepest.h, &subkeys, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 0u); // nothing was made below the deepest key
    EXPECT_EQ(RegDeleteKey(halfway.h, Path(kMaxKeyDepth - 500)), ERROR_SUCCESS);
}

TEST(StoreLimits, TextValuesOver1MiBAreRefusedOtherTypesAreNot) {
    Key key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Limits", KEY_ALL_ACCESS, &key.h), ERROR_SUCCESS);
    const std::vector<BYTE> bytes(kMaxTextValueSize + 1, 'a');
    const struct {
        const char* name;
        DWORD type;
        DWORD size;
        LSTATUS status;
    } cases[] = {
        {"text at the limit", REG_SZ, kMaxTextValueSize, ERROR_SUCCESS},
        {"text over the limit", REG_SZ, kMaxTextValueSize + 1, ERROR_INVALID_PARAMETER},
        {"bytes over the limit", REG_BINARY, kMaxTextValueSize + 1, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegSetValueEx(key.h, c.name, c.type, bytes.data(), c.size), c.status) << c.name;
        DWORD size = 0;
        const LSTATUS stored = RegQueryValueEx(key.h, c.name, nullptr, nullptr, &size);
        EXPECT_EQ(stored, c.status == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND)
            << c.name;
        EXPECT_EQ(size, c.status == ERROR_SUCCESS ? c.size : 0u) << c.name;
    }
    // A refused text leaves the value it would have replaced.
    ASSERT_EQ(SetText(key.h, "kept", "old"), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(key.h, "kept", REG_SZ, bytes.data(), kMaxTextValueSize + 1),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Text(HKEY_CURRENT_USER, "Limits", "kept"), "old");
}

// A store with one value before each batch runs.
struct Batch : testing::Test {
    void SetUp() override {
        Key key;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Before", KEY_ALL_ACCESS, &key.h),
                  ERROR_SUCCESS);
        ASSERT_EQ(SetText(key.h, "v", "old"), ERROR_SUCCESS);
    }

    // Changes the value, makes a new key with a value, and tries a change the
    // store refuses (deleting a key with subkeys), which fails alone.
    void Change() {
        Key before, made;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Before", KEY_ALL_ACCESS, &before.h),
                  ERROR_SUCCESS);
        ASSERT_EQ(SetText(before.h, "v", "new"), ERROR_SUCCESS);
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Made\\Below", KEY_ALL_ACCESS, &made.h),
                  ERROR_SUCCESS);
        ASSERT_EQ(SetText(made.h, "w", "made"), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Made"), ERROR_ACCESS_DENIED);
        // Inside the batch its own changes are seen.
        EXPECT_EQ(Text(HKEY_CURRENT_USER, "Made\\Below", "w"), "made");
    }
};

TEST_F(Batch, CommittedKeepsEveryChange) {
    RegBatch batch(HKEY_CURRENT_USER);
    ASSERT_EQ(batch.Begun(), ERROR_SUCCESS);
    Change();
    ASSERT_EQ(batch.Commit(), ERROR_SUCCESS);
    EXPECT_EQ(Text(HKEY_CURRENT_USER, "Before", "v"), "new");
    EXPECT_EQ(Text(HKEY_CURRENT_USER, "Made\\Below", "w"), "made");
}

TEST_F(Batch, EndedWithoutCommitKeepsNone) {
    {
        RegBatch batch(HKEY_CURRENT_USER);
        ASSERT_EQ(batch.Begun(), ERROR_SUCCESS);
        Change();
    }
    EXPECT_EQ(Text(HKEY_CURRENT_USER, "Before", "v"), "old");
    EXPECT_EQ(Text(HKEY_CURRENT_USER, "Made", "w"), "<2>");
    // The store works as before once the batch is over.
    Key key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "After", KEY_ALL_ACCESS, &key.h), ERROR_SUCCESS);
    EXPECT_EQ(SetText(key.h, "x", "y"), ERROR_SUCCESS);
    EXPECT_EQ(Text(HKEY_CURRENT_USER, "After", "x"), "y");
}

TEST_F(Batch, OnlyOnePerRootAndOnlyOnRoots) {
    RegBatch first(HKEY_CURRENT_USER);
    ASSERT_EQ(first.Begun(), ERROR_SUCCESS);
    RegBatch second(HKEY_CURRENT_USER);
    EXPECT_EQ(second.Begun(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(second.Commit(), ERROR_INVALID_PARAMETER);
    RegBatch machine(HKEY_LOCAL_MACHINE); // another file: a batch of its own
    EXPECT_EQ(machine.Begun(), ERROR_SUCCESS);
    Key key;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Before", KEY_READ, &key.h), ERROR_SUCCESS);
    RegBatch notRoot(key.h);
    EXPECT_EQ(notRoot.Begun(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(first.Commit(), ERROR_SUCCESS);
    EXPECT_EQ(first.Commit(), ERROR_INVALID_PARAMETER); // over after the first
}

// The tests' hook into batches runs once for each call that may change the
// store inside a batch, refused ones included; reads and changes outside a
// batch do not count.
int changesSeen = 0;
TEST_F(Batch, TheChangeHookRunsForEachChangingCallInsideABatch) {
    SetRegBatchChangeHook([] { ++changesSeen; });
    Key before;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Before", KEY_ALL_ACCESS, &before.h), ERROR_SUCCESS);
    ASSERT_EQ(SetText(before.h, "v", "outside"), ERROR_SUCCESS);
    EXPECT_EQ(changesSeen, 0);
    {
        RegBatch batch(HKEY_CURRENT_USER);
        ASSERT_EQ(batch.Begun(), ERROR_SUCCESS);
        Change(); // two values set, a path made, a refused key deletion, reads
        EXPECT_EQ(changesSeen, 4);
    }
    SetRegBatchChangeHook(nullptr);
    ASSERT_EQ(SetText(before.h, "v", "after"), ERROR_SUCCESS);
    EXPECT_EQ(changesSeen, 4);
}

// Flattens a subtree with the listing calls, one key at a time.
void ListTree(HKEY key, std::size_t depth, const std::string& name, std::vector<RegTreeKey>* out) {
    RegTreeKey entry{depth, name, {}};
    for (DWORD i = 0;; ++i) {
        RegTreeValue v;
        if (RegEnumValue(key, i, &v.name, &v.type, &v.data) != ERROR_SUCCESS)
            break;
        entry.values.push_back(std::move(v));
    }
    out->push_back(std::move(entry));
    for (DWORD i = 0;; ++i) {
        char sub[kMaxKeyNameLength + 1];
        DWORD size = sizeof sub;
        if (RegEnumKeyEx(key, i, sub, &size) != ERROR_SUCCESS)
            break;
        Key child;
        ASSERT_EQ(RegOpenKeyEx(key, sub, KEY_READ, &child.h), ERROR_SUCCESS);
        ListTree(child.h, depth + 1, sub, out);
    }
}

std::string Show(const std::vector<RegTreeKey>& keys) {
    std::string text;
    for (const RegTreeKey& k : keys) {
        text += std::string(k.depth, ' ') + k.name + ":";
        for (const RegTreeValue& v : k.values)
            text += " " + v.name + "=" + std::to_string(v.type) + "/" +
                    std::string(v.data.begin(), v.data.end());
        text += "\n";
    }
    return text;
}

TEST(StoreLimits, ReadTreeGivesWhatTheListingCallsGiveInOneRead) {
    const char* const paths[] = {"T\\b\\x", "T\\B2", "T\\a\\Z\\deep", "T\\a\\y", "Other"};
    for (const char* path : paths) {
        Key key;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, &key.h), ERROR_SUCCESS);
        ASSERT_EQ(SetText(key.h, "Name", path), ERROR_SUCCESS);
        ASSERT_EQ(SetText(key.h, "another", "v"), ERROR_SUCCESS);
    }
    Key top;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "t", KEY_READ, &top.h), ERROR_SUCCESS);
    std::vector<RegTreeKey> listed, read;
    ListTree(top.h, 0, "", &listed);
    ASSERT_EQ(RegReadTree(top.h, &read), ERROR_SUCCESS);
    EXPECT_EQ(Show(read), Show(listed));
    EXPECT_EQ(read.size(), 8u); // T, a, y, Z, deep, b, x, B2
    // The autostart key shows the folder's entries and nothing below it.
    Key run;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                             KEY_ALL_ACCESS, &run.h),
              ERROR_SUCCESS);
    ASSERT_EQ(SetText(run.h, "Corvex", "/usr/bin/corvex"), ERROR_SUCCESS);
    ASSERT_EQ(RegReadTree(run.h, &read), ERROR_SUCCESS);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0].values.size(), 1u);
    EXPECT_EQ(read[0].values[0].name, "Corvex");
}

} // namespace
