// KyVersionInfo on the test program's own version block (the program's real
// block, embedded at build time) and on blocks made for the case.
#include "General/KyVersionInfo.h"
#include "tests/version/VersionFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace versiontest;

namespace {

VersionResource WithProductVersion(std::uint16_t a, std::uint16_t b, std::uint16_t c,
                                   std::uint16_t d) {
    VersionResource r = Sample();
    const std::uint16_t version[4] = {a, b, c, d};
    std::copy(version, version + 4, r.productVersion);
    return r;
}

} // namespace

TEST(KyVersionInfoTest, ReadsTheProgramsOwnBlock) {
    KyVersionInfo info;
    // On Linux this path leads to the executable of the running process, so the block read is the
    // one linked into this test.
    ASSERT_TRUE(info.LoadFile("/proc/self/exe"));

    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"CompanyName", "Halvane Software"},
        {"ProductName", "Corvex"},
        {"FileDescription", "Main Application"},
        {"FileVersion", "1, 1, 0, 1"},
        {"ProductVersion", "1, 1, 0, 1"},
        {"InternalName", "Corvex"},
        {"OriginalFilename", "Corvex.exe"},
        {"Comments", ""},
        {"LegalTrademarks", ""},
        {"PrivateBuild", ""},
        {"SpecialBuild", ""},
    };
    // Each name is read twice, through the default translation and through an explicit one, with
    // the language in the high word and the code page in the low word. Both must reach the same
    // table.
    for (const Case& c : cases) {
        EXPECT_EQ(info.QueryString(c.name), c.value) << c.name;
        EXPECT_EQ(info.QueryString(c.name, 0x040904B0), c.value) << c.name;
    }
    EXPECT_NE(info.QueryString("LegalCopyright").find("Halvane Software"), std::string::npos);

    VS_FIXEDFILEINFO fixed{};
    ASSERT_TRUE(info.QueryFixedInfo(fixed));
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwStrucVersion, 0x00010000u);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010001u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010001u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.dwFileOS, VOS__WINDOWS32);
    EXPECT_EQ(fixed.dwFileType, VFT_APP);

    EXPECT_EQ(info.FormatProductVersion(3), "1.1");
    EXPECT_EQ(info.FormatProductVersion(4), "1.1.0.1");
}

TEST(KyVersionInfoTest, FileWithoutABlockGivesFalseAndEmptyTexts) {
    // One path is a well-formed ELF file without a version section, the other does not exist; both
    // must give the same result.
    const std::string plain = ElfImage::Make({{".text", {0xC3}}}).WriteTo(testenv::PathIn("plain"));
    for (const std::string& path : {plain, testenv::PathIn("missing")}) {
        KyVersionInfo info;
        EXPECT_FALSE(info.LoadFile(path)) << path;
        EXPECT_EQ(info.QueryString("CompanyName"), "");
        VS_FIXEDFILEINFO fixed{};
        EXPECT_FALSE(info.QueryFixedInfo(fixed));
        EXPECT_EQ(info.FormatProductVersion(3), "");
    }
}

TEST(KyVersionInfoTest, BlockWithoutAUsableTranslationIsNotLoaded) {
    VersionResource none = Sample();
    none.translations.clear();

    // A table of one 16-bit word: the code page is missing.
    std::vector<unsigned char> half = Block(Sample());
    // The start of the key "Translation" as the block stores it, in UTF-16 with the low byte
    // first.
    const std::vector<unsigned char> key = {'T', 0, 'r', 0, 'a', 0, 'n', 0, 's', 0, 'l', 0};
    const auto at = std::search(half.begin(), half.end(), key.begin(), key.end());
    ASSERT_NE(at, half.end());
    // Three 16-bit words precede a node's key: total length, value length and type. Stepping back
    // 6 bytes from the key therefore gives the start of the node, and its value length is at
    // offset 2.
    const std::size_t node = static_cast<std::size_t>(at - half.begin()) - 6;
    half[node + 2] = 2; // value length: 2 bytes

    for (const auto& [name, block] : {std::pair{"no entries", Block(none)}, {"half entry", half}}) {
        KyVersionInfo info;
        // A good block is loaded in each round first, so that the empty texts below prove it was
        // dropped and not merely never there.
        ASSERT_TRUE(info.LoadFile(FileWith("app", Block(Sample()))));
        EXPECT_FALSE(info.LoadFile(FileWith("broken", block))) << name;
        // The earlier block was released: nothing is loaded now.
        EXPECT_EQ(info.QueryString("CompanyName"), "") << name;
        EXPECT_EQ(info.FormatProductVersion(2), "") << name;
    }
}

// A successful load replaces the old block, and a file in which no block is found keeps it. This
// differs from a file whose block is found but has no usable translation, which leaves nothing
// loaded.
TEST(KyVersionInfoTest, LoadingAnotherFileReplacesTheBlock) {
    VersionResource other = Sample();
    other.tables[0].values[0].second = "Other Company";
    KyVersionInfo info;
    ASSERT_TRUE(info.LoadFile(FileWith("first", Block(Sample()))));
    ASSERT_TRUE(info.LoadFile(FileWith("second", Block(other))));
    EXPECT_EQ(info.QueryString("CompanyName"), "Other Company");

    // A file without a block leaves the object as it was.
    EXPECT_FALSE(info.LoadFile(testenv::PathIn("missing")));
    EXPECT_EQ(info.QueryString("CompanyName"), "Other Company");

    info.Unload();
    EXPECT_EQ(info.QueryString("CompanyName"), "");
}

// An explicit translation reads its own table without falling back: ProductName exists only in the
// default table and gives an empty text, as does 0x040C04B0, which has no table.
TEST(KyVersionInfoTest, ExplicitTranslationReadsThatStringTable) {
    VersionResource r = Sample();
    r.tables.push_back({"040704b0", {{"CompanyName", "Beispielfirma"}}});
    r.translations.emplace_back(0x0407, 0x04B0);
    KyVersionInfo info;
    ASSERT_TRUE(info.LoadFile(FileWith("app", Block(r))));
    EXPECT_EQ(info.QueryString("CompanyName"), "Example Company");
    EXPECT_EQ(info.QueryString("CompanyName", 0x040704B0), "Beispielfirma");
    EXPECT_EQ(info.QueryString("ProductName", 0x040704B0), "");
    EXPECT_EQ(info.QueryString("CompanyName", 0x040C04B0), "");
}

TEST(KyVersionInfoTest, FirstTranslationChoosesTheDefaultTable) {
    VersionResource r = Sample();
    r.tables.push_back({"040704b0", {{"CompanyName", "Beispielfirma"}}});
    // The new translation goes to the front while its string table stays second, so the result
    // shows that the order of translations decides, not the order of tables.
    r.translations.insert(r.translations.begin(), {0x0407, 0x04B0});
    KyVersionInfo info;
    ASSERT_TRUE(info.LoadFile(FileWith("app", Block(r))));
    EXPECT_EQ(info.QueryString("CompanyName"), "Beispielfirma");
    EXPECT_EQ(info.QueryString("CompanyName", 0x040904B0), "Example Company");
}

TEST(KyVersionInfoTest, FormatProductVersion) {
    struct Case {
        std::uint16_t a, b, c, d;
        int parts;
        const char* expected;
    };
    const Case cases[] = {
        {1, 1, 0, 1, 3, "1.1"},
        {1, 1, 2, 0, 3, "1.1.2"},
        {1, 1, 2, 3, 4, "1.1.2.3"},
        {1, 1, 0, 0, 4, "1.1"},
        {1, 1, 0, 1, 4, "1.1.0.1"},
        {1, 1, 2, 0, 4, "1.1.2"},
        {1, 1, 0, 1, 2, "1.1"},
        {1, 2, 3, 4, 1, "1"},
        {1, 2, 3, 4, 0, "1"},
        {1, 2, 3, 4, -5, "1"},
        {1, 2, 3, 4, 10, "1.2.3.4"},
        {2, 0, 0, 0, 4, "2.0"},
        {65535, 65535, 65535, 65535, 4, "65535.65535.65535.65535"},
    };
    for (const Case& c : cases) {
        KyVersionInfo info;
        ASSERT_TRUE(info.LoadFile(FileWith("app", Block(WithProductVersion(c.a, c.b, c.c, c.d)))));
        EXPECT_EQ(info.FormatProductVersion(c.parts), c.expected)
            << c.a << '.' << c.b << '.' << c.c << '.' << c.d << " parts " << c.parts;
    }
}

// The one --version text of the program and its tools, with every part of the
// block there and with parts missing: no title part is ever left as a gap.
TEST(KyVersionInfoTest, VersionTextLeavesOutWhatTheBlockLacks) {
    VersionResource full = Sample();
    full.tables[0].values.push_back({"LegalCopyright", "Copyright (C) Example"});
    VersionResource noName = full;
    noName.tables[0].values.erase(noName.tables[0].values.begin() + 1); // ProductName
    const std::string withoutBlock =
        ElfImage::Make({{".text", {0xC3}}}).WriteTo(testenv::PathIn("plain"));
    struct Case {
        const char* name;
        std::string path;
        bool tool;
        std::string expected;
    };
    const Case cases[] = {
        {"the program", FileWith("full", Block(full)), false,
         "Example 1.2.3\nCopyright (C) Example\n"},
        {"a tool", FileWith("full", Block(full)), true,
         "example-tool (Example 1.2.3)\nCopyright (C) Example\n"},
        {"the program, no copyright", FileWith("sample", Block(Sample())), false,
         "Example 1.2.3\n"},
        {"a tool, no copyright", FileWith("sample", Block(Sample())), true,
         "example-tool (Example 1.2.3)\n"},
        {"the program, no product name", FileWith("no-name", Block(noName)), false,
         "example\nCopyright (C) Example\n"},
        {"a tool, no product name", FileWith("no-name", Block(noName)), true,
         "example-tool\nCopyright (C) Example\n"},
        {"the program, no block", withoutBlock, false, "example (no version information)\n"},
        {"a tool, no block", withoutBlock, true, "example-tool (no version information)\n"},
    };
    for (const Case& c : cases) {
        const std::string command = c.tool ? "example-tool" : "example";
        EXPECT_EQ(FormatVersionText(c.path, command, c.tool), c.expected) << c.name;
    }
}
