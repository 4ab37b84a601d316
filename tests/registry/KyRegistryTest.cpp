// KyRegistry and KyRegistryObject over the real store: keys along paths, the
// 200-byte text buffer, numbers, the rectangle text, subkey listing with its
// error box, and the value objects' load, save, revert and exceptions.
#include "General/KyRegistry.h"
#include "General/KyRegistryObject.h"
#include "tests/support/MessageBoxAnswerer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The path is three keys deep, so creating it also has to create the keys above the last one.
const char kApp[] = "SOFTWARE\\Halvane Software\\Corvex";

// The raw bytes of a value, straight from the store.
std::string RawValue(HKEY root, const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char buffer[512];
    // On input this is the room in the buffer, on return the length of the value. The string is
    // built from that length, so stored zero bytes stay visible to the comparisons.
    DWORD size = sizeof buffer;
    const LSTATUS status =
        RegQueryValueEx(key, name, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // Any failed query reads as "<absent>", also a value of more than 512 bytes; the longest one
    // checked here has 201.
    return status == ERROR_SUCCESS ? std::string(buffer, size) : "<absent>";
}

TEST(KyRegistry, OpenOrCreateMakesTheWholePathAndAFailedOpenHoldsNoKey) {
    KyRegistry key;
    // This needs a store in which the path does not exist yet. The path is recorded even though
    // the open fails, as KeyPath shows.
    EXPECT_FALSE(key.OpenKey(HKEY_CURRENT_USER, kApp));
    EXPECT_EQ(key.KeyPath(), kApp);
    ASSERT_TRUE(key.OpenOrCreateKey(HKEY_CURRENT_USER, kApp));
    ASSERT_TRUE(key.WriteString("Current Provider", "Home"));

    KyRegistry company;
    // Opens the key above, which nobody created by name: OpenOrCreateKey has to have made it on
    // the way down.
    EXPECT_TRUE(company.OpenKey(HKEY_CURRENT_USER, "SOFTWARE\\Halvane Software"));

    // A failed open leaves no key behind, so a write cannot land on the key
    // held before.
    EXPECT_FALSE(key.OpenKey(HKEY_CURRENT_USER, "SOFTWARE\\Absent"));
    EXPECT_EQ(key.Handle(), nullptr);
    EXPECT_FALSE(key.WriteString("Current Provider", "Other"));
    // The length is given because a string built from the literal alone would end before the zero,
    // which is stored as part of the text.
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kApp, "Current Provider"), std::string("Home\0", 5));

    // A key that still has a subkey cannot be deleted, so this must come before the deletion of
    // kApp below; after it the same call would no longer be refused for that reason.
    EXPECT_FALSE(company.DeleteKey(HKEY_CURRENT_USER, "SOFTWARE\\Halvane Software"));
    EXPECT_TRUE(company.DeleteKey(HKEY_CURRENT_USER, kApp));
    EXPECT_FALSE(key.OpenKey(HKEY_CURRENT_USER, kApp));
}

TEST(KyRegistry, TextsReadThroughA200ByteBuffer) {
    KyRegistry key;
    ASSERT_TRUE(key.CreateKey(HKEY_CURRENT_USER, kApp));
    // The zero at the end counts: 199 letters fill the 200 bytes exactly, while 200 letters need
    // 201. Writing has no such limit, so the long text is stored in full and only reading it
    // fails.
    const struct {
        std::string written;
        bool reads;
    } cases[] = {
        {"", true},
        {std::string(199, 's'), true},
        {std::string(200, 's'), false},
        {"caf\xc3\xa9 \"quoted\" back\\slash", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(key.WriteString("Server", c.written));
        EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kApp, "Server").size(), c.written.size() + 1);
        // A marker that no row writes, to show that a failed read leaves the caller's string
        // alone.
        std::string read = "unchanged";
        EXPECT_EQ(key.ReadString("Server", read), c.reads) << c.written.size();
        EXPECT_EQ(read, c.reads ? c.written : "unchanged");
    }
    // A text ends at its first zero byte.
    ASSERT_TRUE(key.WriteString("Server", std::string("before\0after", 12)));
    std::string read;
    ASSERT_TRUE(key.ReadString("Server", read));
    EXPECT_EQ(read, "before");
    EXPECT_FALSE(key.ReadString("Absent", read));
    EXPECT_EQ(read, "before");
}

TEST(KyRegistry, NumbersAreFourBytesWhateverTheStoredType) {
    KyRegistry key;
    ASSERT_TRUE(key.CreateKey(HKEY_CURRENT_USER, kApp));
    ASSERT_TRUE(key.WriteDWORD("Port", 0x01020304));
    // The lowest byte comes first, so 0x01020304 is stored as 04 03 02 01.
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kApp, "Port"), "\x04\x03\x02\x01");
    DWORD value = 7;
    ASSERT_TRUE(key.ReadDWORD("Port", value));
    EXPECT_EQ(value, 0x01020304u);

    ASSERT_TRUE(key.WriteString("Text", "abcd")); // five bytes: too long
    value = 7;
    EXPECT_FALSE(key.ReadDWORD("Text", value));
    EXPECT_EQ(value, 7u);
    // Too few bytes are accepted where too many are not: the single zero byte turns the 7 into 0,
    // and the read reports success.
    ASSERT_TRUE(key.WriteString("Short", "")); // one zero byte
    ASSERT_TRUE(key.ReadDWORD("Short", value));
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(key.ReadDWORD("Absent", value));
}

TEST(KyRegistry, RectanglesAreFourNumbersSeparatedByBlanks) {
    KyRegistry key;
    ASSERT_TRUE(key.CreateKey(HKEY_CURRENT_USER, kApp));
    ASSERT_TRUE(key.WriteRect("Window Position", RECT{10, 20, 300, 400}));
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kApp, "Window Position"),
              std::string("10 20 300 400\0", 14));
    // The largest and smallest 32-bit values must survive as text. The smallest is written as a
    // difference because 2147483648 on its own does not fit an int.
    ASSERT_TRUE(key.WriteRect("Window Position", RECT{-5, -10, 2147483647, -2147483647 - 1}));
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kApp, "Window Position"),
              std::string("-5 -10 2147483647 -2147483648\0", 30));

    // Parsing stops at the first field that does not parse; it and the fields
    // after it keep what they held.
    const RECT before{1, 2, 3, 4};
    // The four different starting values show which fields were replaced. In "5 6 word 7" the 7 is
    // never reached, so the last two stay 3 and 4; in the last row the first number overflows, and
    // nothing changes.
    const struct {
        const char* text;
        RECT expected;
    } cases[] = {
        {"10 20 300 400", {10, 20, 300, 400}},
        {" 7\t8\n9  10 trailing", {7, 8, 9, 10}},
        {"5 6 word 7", {5, 6, 3, 4}},
        {"-1 +2", {-1, 2, 3, 4}},
        {"", {1, 2, 3, 4}},
        {"99999999999 5 6 7", {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(key.WriteString("Window Position", c.text));
        RECT rect = before;
        // The result tells only whether the text could be read, so it is true even for an empty
        // text that gives no field at all. Only the missing value below gives false.
        EXPECT_TRUE(key.ReadRect("Window Position", rect)) << c.text;
        EXPECT_EQ(rect, c.expected) << c.text;
    }
    RECT rect = before;
    EXPECT_FALSE(key.ReadRect("Absent", rect));
    EXPECT_EQ(rect, before);
}

TEST(KyRegistry, EnumSubkeysListsNamesAndShowsTheErrorOfAFailedFetch) {
    MessageBoxAnswerer boxes;
    KyRegistry key;
    ASSERT_TRUE(key.CreateKey(HKEY_CURRENT_USER, "Providers"));
    // The stale entry shows that the list is emptied first, even when there are no subkeys to put
    // in it.
    std::vector<std::string> names{"stale"};
    EXPECT_TRUE(key.EnumSubkeys(names));
    EXPECT_TRUE(names.empty());

    // A name of 200 bytes does not fit the 200-byte buffer with its zero.
    for (const std::string& name :
         {std::string("a"), std::string("B"), std::string(200, 'm'), std::string("z")}) {
        KyRegistry sub;
        ASSERT_TRUE(sub.CreateKey(HKEY_CURRENT_USER, "Providers\\" + name));
    }
    // The listing ends at the first name it cannot fetch. The two names before it are kept, and
    // "z" is missing although it would fit.
    EXPECT_FALSE(key.EnumSubkeys(names));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "B"}));
    ASSERT_EQ(boxes.Count(), 1u);
    const MessageBoxRequest box = boxes.Boxes()[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, "More data is available.");
    EXPECT_EQ(box.style, MB_ICONINFORMATION);
    // Searching backwards from position 0 can only match at the start, so this checks the prefix
    // and leaves the rest of the text open. 234 is the Windows error ERROR_MORE_DATA.
    EXPECT_EQ(box.text.rfind("234 RegEnumKeyEx\nGeneral/KyRegistry.cpp ", 0), 0u) << box.text;

    // A key that is not open cannot be listed; that shows nothing.
    KyRegistry closed;
    // Closing an object that never held a key must do no harm.
    closed.CloseKey();
    names = {"stale"};
    EXPECT_FALSE(closed.EnumSubkeys(names));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST(KyRegistryObject, LoadWithADefaultWritesNothingAndRevertGoesBackToIt) {
    KyRegistryObject<int> autoSelect(HKEY_CURRENT_USER, kApp, "Auto Select");
    // The value is absent, so the object takes the default. Revert returns to that 0 without
    // needing anything in the store, and the "<absent>" below proves that neither call wrote it.
    autoSelect.Load(0);
    EXPECT_EQ(autoSelect.Get(), 0);
    autoSelect = 1;
    autoSelect.Revert();
    EXPECT_EQ(static_cast<int>(autoSelect), 0);
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kApp, "Auto Select"), "<absent>");

    autoSelect = -1;
    autoSelect.Save();
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kApp, "Auto Select"), "\xff\xff\xff\xff");
    autoSelect = 5;
    autoSelect.Revert();
    EXPECT_EQ(autoSelect.Get(), -1); // the value last written

    // A second object has only the store to go by. Load has no default here and would throw if
    // Save had not written the value.
    KyRegistryObject<int> again(HKEY_CURRENT_USER, kApp, "Auto Select");
    again.Load();
    EXPECT_EQ(again.Get(), -1);
}

TEST(KyRegistryObject, ExceptionsNameTheFailure) {
    KyRegistryObject<unsigned int> port(HKEY_CURRENT_USER, kApp, "Local Port");
    // The order matters: until a value is assigned there is nothing to save, and a Load that
    // throws must leave the object uninitialized.
    EXPECT_THROW(port.Save(), KyRegistryObject<unsigned int>::NeverInitialized);
    EXPECT_THROW(port.Load(), KyRegistryObject<unsigned int>::UnableToReadObject);
    EXPECT_FALSE(port.IsInitialized());
    // Above the range of a signed int, so the value must be handled as unsigned throughout. It is
    // 0xEE6B2800, stored as 00 28 6b ee.
    port = 4000000000u;
    EXPECT_NO_THROW(port.Save());
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kApp, "Local Port"), std::string("\x00\x28\x6b\xee", 4));

    // The path has an empty part between its two backslashes. The constructor itself throws, so no
    // object comes into being.
    EXPECT_THROW(KyRegistryObject<int>(HKEY_CURRENT_USER, "Bad\\\\Path", "Flag"),
                 KyRegistryObject<int>::UnableToOpenKey);

    // The key goes away under the object: the store refuses the write.
    KyRegistryObject<int> orphan(HKEY_CURRENT_USER, "Doomed", "Flag");
    // Deleting succeeds only because the constructor above has already created the key.
    ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Doomed"), ERROR_SUCCESS);
    orphan = 1;
    EXPECT_THROW(orphan.Save(), KyRegistryObject<int>::UnableToWriteObject);
    EXPECT_THROW(orphan.Load(), KyRegistryObject<int>::UnableToReadObject);
}

TEST(KyRegistryObject, ARectangleKeepsTheFieldsItsTextDoesNotGive) {
    KyRegistryObject<RECT> position(HKEY_CURRENT_USER, kApp, "Window Position");
    // The object must hold this value before Load: parsing stops at "word", so 40 and 50 replace
    // the first two fields and the two 100s remain. The 9s are not used, because the value exists
    // and a default only stands in for one that cannot be read.
    position = RECT{0, 0, 100, 100};
    KyRegistry key;
    ASSERT_TRUE(key.OpenKey(HKEY_CURRENT_USER, kApp));
    ASSERT_TRUE(key.WriteString("Window Position", "40 50 word 60"));
    position.Load(RECT{9, 9, 9, 9});
    EXPECT_EQ(position.Get(), (RECT{40, 50, 100, 100}));

    position = RECT{10, 20, 300, 400};
    position.Write();
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kApp, "Window Position"),
              std::string("10 20 300 400\0", 14));
}

} // namespace
