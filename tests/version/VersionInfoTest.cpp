// The version functions: finding the block in a file's version section, the
// buffer they fill, and value lookups, on intact, missing and damaged blocks.
#include "platform/core/VersionInfo.h"
#include "tests/version/VersionFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace versiontest;

namespace {

// The buffer for a file as GetFileVersionInfo fills it; empty when the size is 0.
std::vector<unsigned char> Load(const std::string& path) {
    // The size has to be asked for first, because it also counts room beyond the block that text
    // lookups need.
    const DWORD size = GetFileVersionInfoSize(path.c_str(), nullptr);
    std::vector<unsigned char> buffer(size);
    if (size != 0) {
        EXPECT_TRUE(GetFileVersionInfo(path.c_str(), 0, size, buffer.data()));
    }
    return buffer;
}

// Reads one text through VerQueryValue. The buffer is not const because a lookup writes the
// converted text into it. The reported length includes the closing null, so "Example Company" with
// 15 characters must give 16. When the value is not found, text stays unchanged.
bool QueryText(std::vector<unsigned char>& buffer, const char* path, std::string& text) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValue(buffer.data(), path, &value, &length))
        return false;
    text.assign(static_cast<const char*>(value));
    EXPECT_EQ(length, text.size() + 1) << path;
    return true;
}

} // namespace

// The section headers of the two classes differ in size and field offsets, so the same block is
// placed in one file of each and must be found in both.
TEST(VersionInfoTest, FindsTheBlockInBothElfClasses) {
    const std::vector<unsigned char> block = Block(Sample());
    for (bool is64 : {true, false}) {
        std::vector<unsigned char> buffer = Load(FileWith("app", block, is64));
        ASSERT_FALSE(buffer.empty()) << is64;
        // The block sits unchanged at the start of the buffer; only its own length is compared,
        // since the buffer is larger.
        EXPECT_EQ(std::memcmp(buffer.data(), block.data(), block.size()), 0);

        void* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValue(buffer.data(), "\\", &value, &length));
        // The fixed information is thirteen 32-bit fields, 52 bytes.
        ASSERT_EQ(length, 52u);
        VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, value, sizeof fixed);
        EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
        EXPECT_EQ(fixed.dwProductVersionMS, 0x00010002u);
        EXPECT_EQ(fixed.dwProductVersionLS, 0x00030004u);

        ASSERT_TRUE(VerQueryValue(buffer.data(), "\\VarFileInfo\\Translation", &value, &length));
        ASSERT_EQ(length, 4u);
        const auto* words = static_cast<const unsigned char*>(value);
        // The pair is language, then code page, each with its low byte first: bytes 09 04 give
        // 0x0409.
        EXPECT_EQ(words[0] | words[1] << 8, 0x0409);
        EXPECT_EQ(words[2] | words[3] << 8, 0x04B0);
    }
}

TEST(VersionInfoTest, TextLookups) {
    VersionResource r = Sample();
    // Covers two-byte UTF-8 characters and a four-byte one, which takes a surrogate pair in the
    // block's UTF-16 text. All must come back as the same UTF-8 bytes.
    r.tables[0].values.emplace_back("LegalCopyright",
                                    "\xc2\xa9 2026 Soci\xc3\xa9t\xc3\xa9 \xf0\x9f\x93\xa7");
    std::vector<unsigned char> buffer = Load(FileWith("app", Block(r)));
    ASSERT_FALSE(buffer.empty());

    struct Case {
        const char* path;
        bool found;
        const char* text;
    };
    // Keys match without regard to case at each level, but only as a whole: neither the shorter
    // "Company" nor the longer "CompanyNameX" may find CompanyName. The empty Comments value
    // counts as found, unlike a missing key.
    const Case cases[] = {
        {"\\StringFileInfo\\040904b0\\CompanyName", true, "Example Company"},
        {"\\STRINGFILEINFO\\040904B0\\companyname", true, "Example Company"},
        {"\\StringFileInfo\\040904b0\\Comments", true, ""},
        {"\\StringFileInfo\\040904b0\\LegalCopyright", true,
         "\xc2\xa9 2026 Soci\xc3\xa9t\xc3\xa9 \xf0\x9f\x93\xa7"},
        {"\\StringFileInfo\\040904b0\\Company", false, ""},
        {"\\StringFileInfo\\040904b0\\CompanyNameX", false, ""},
        {"\\StringFileInfo\\040704b0\\CompanyName", false, ""},
        {"\\NoSuchBlock", false, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(QueryText(buffer, c.path, text), c.found) << c.path;
        if (c.found) {
            EXPECT_EQ(text, c.text) << c.path;
        }
    }
    // Asking again gives the same text (the room is rewritten in place).
    std::string first, second;
    // The lookup of another name in between overwrites the text room, so the third call has to
    // produce its text anew.
    ASSERT_TRUE(QueryText(buffer, "\\StringFileInfo\\040904b0\\ProductName", first));
    ASSERT_TRUE(QueryText(buffer, "\\StringFileInfo\\040904b0\\CompanyName", second));
    ASSERT_TRUE(QueryText(buffer, "\\StringFileInfo\\040904b0\\ProductName", second));
    EXPECT_EQ(first, second);
}

TEST(VersionInfoTest, FilesWithoutABlockHaveSizeZero) {
    const std::string text = WriteFile(testenv::PathIn("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
    const std::string empty = WriteFile(testenv::PathIn("empty"), {});
    const std::string plainElf =
        ElfImage::Make({{".text", {0xC3}}, {".data", {1, 2, 3}}}).WriteTo(testenv::PathIn("elf"));
    // This section has the right name, but type 8 means that it holds no data in the file, so it
    // must not count as a version block.
    const std::string noBits =
        ElfImage::Make({{kVersionSectionName, std::vector<unsigned char>(64), 8}})
            .WriteTo(testenv::PathIn("nobits"));
    for (const std::string& path :
         {text, empty, plainElf, noBits, testenv::PathIn("missing"), testenv::Root()}) {
        // Starts at a value other than 0, so the check below proves that the call sets the handle
        // even when it finds nothing.
        DWORD handle = 7;
        EXPECT_EQ(GetFileVersionInfoSize(path.c_str(), &handle), 0u) << path;
        EXPECT_EQ(handle, 0u);
        unsigned char buffer[256];
        EXPECT_FALSE(GetFileVersionInfo(path.c_str(), 0, sizeof buffer, buffer)) << path;
    }
    EXPECT_EQ(GetFileVersionInfoSize(nullptr, nullptr), 0u);
}

// Each case breaks one field of a good 64-bit image and expects size 0. The literal offsets belong
// to the 64-bit file header: 40 is the section table's offset, 58 the entry size, 60 the entry
// count and 62 the index of the name table.
TEST(VersionInfoTest, DamagedFilesGiveNoBlock) {
    const std::vector<unsigned char> block = Block(Sample());
    const ElfImage good = ImageWith(block);
    const std::size_t versionIndex = 2; // after the null section and .text

    struct Case {
        const char* name;
        void (*damage)(ElfImage&, std::size_t);
    };
    // The cases go from the file header through the section header to the block's root node. In
    // "offset overflows" the offset is the largest 64-bit number, so adding a size of 500 wraps
    // round to 499, and a plain test of offset plus size against the file length would pass. The
    // last two change the root's first word, its total length: 0xFFFF runs past the section, and 2
    // is less than the 6 bytes of the node's own three words.
    const Case cases[] = {
        {"cut inside the file header", [](ElfImage& e, std::size_t) { e.bytes.resize(40); }},
        {"cut inside the section table",
         [](ElfImage& e, std::size_t) { e.bytes.resize(e.sectionTable + 10); }},
        {"section table beyond the end",
         [](ElfImage& e, std::size_t) { e.Put(40, e.bytes.size() + 4096, 8); }},
        {"huge section count", [](ElfImage& e, std::size_t) { e.Put(60, 0xFFF0, 2); }},
        {"entries too small", [](ElfImage& e, std::size_t) { e.Put(58, 8, 2); }},
        {"name table index out of range", [](ElfImage& e, std::size_t) { e.Put(62, 99, 2); }},
        {"unknown class", [](ElfImage& e, std::size_t) { e.bytes[4] = 7; }},
        {"section data beyond the end",
         [](ElfImage& e, std::size_t i) { e.Put(e.OffsetField(i), e.bytes.size() - 8, 8); }},
        {"section size beyond the end",
         [](ElfImage& e, std::size_t i) { e.Put(e.SizeField(i), 1u << 30, 8); }},
        {"offset overflows",
         [](ElfImage& e, std::size_t i) { e.Put(e.OffsetField(i), ~std::uint64_t(0), 8); }},
        {"section shorter than a node header",
         [](ElfImage& e, std::size_t i) { e.Put(e.SizeField(i), 4, 8); }},
        {"root longer than the section",
         [](ElfImage& e, std::size_t i) { e.Put(e.Get(e.OffsetField(i), 8), 0xFFFF, 2); }},
        {"root shorter than its header",
         [](ElfImage& e, std::size_t i) { e.Put(e.Get(e.OffsetField(i), 8), 2, 2); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the damage from adding up.
        ElfImage image = good;
        c.damage(image, versionIndex);
        const std::string path = image.WriteTo(testenv::PathIn("damaged"));
        EXPECT_EQ(GetFileVersionInfoSize(path.c_str(), nullptr), 0u) << c.name;
    }
}

TEST(VersionInfoTest, BufferTooSmallForTheBlockIsRefused) {
    const std::vector<unsigned char> block = Block(Sample());
    const std::string path = FileWith("app", block);
    const DWORD size = GetFileVersionInfoSize(path.c_str(), nullptr);
    // The reported size must exceed the block, since the text room comes on top of it.
    ASSERT_GT(size, block.size());
    std::vector<unsigned char> buffer(size);
    EXPECT_FALSE(
        GetFileVersionInfo(path.c_str(), 0, static_cast<DWORD>(block.size() / 2), buffer.data()));
    EXPECT_FALSE(GetFileVersionInfo(path.c_str(), 0, size, nullptr));

    // Room for the block but not for its texts: binary values only.
    const DWORD tight = static_cast<DWORD>((block.size() + 3) / 4 * 4 + 8);
    ASSERT_TRUE(GetFileVersionInfo(path.c_str(), 0, tight, buffer.data()));
    void* value = nullptr;
    UINT length = 0;
    EXPECT_TRUE(VerQueryValue(buffer.data(), "\\", &value, &length));
    EXPECT_FALSE(
        VerQueryValue(buffer.data(), "\\StringFileInfo\\040904b0\\CompanyName", &value, &length));
}

// Random damage inside the block itself: every lookup either fails or stays
// inside the buffer (the address build catches the latter).
TEST(VersionInfoTest, GarbledBlocksNeverReadOutsideTheBuffer) {
    const std::vector<unsigned char> block = Block(Sample());
    // The fixed seed makes each run damage the same bytes, so a failing round can be repeated.
    std::mt19937 random(2026);
    const char* paths[] = {"\\", "\\VarFileInfo\\Translation",
                           "\\StringFileInfo\\040904b0\\CompanyName",
                           "\\StringFileInfo\\040904b0\\Comments", "\\StringFileInfo"};
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> garbled = block;
        // One to eight writes; two may land on the same byte or write the value already there, so
        // a round can leave the block less damaged than the count says, or intact.
        const int hits = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < hits; ++k)
            garbled[random() % garbled.size()] = static_cast<unsigned char>(random());
        const std::string path = FileWith("garbled", garbled);
        const DWORD size = GetFileVersionInfoSize(path.c_str(), nullptr);
        // Refusing the block is a valid outcome, here and at the next step; only blocks that are
        // accepted go on to the lookups.
        if (size == 0)
            continue;
        std::vector<unsigned char> buffer(size);
        if (!GetFileVersionInfo(path.c_str(), 0, size, buffer.data()))
            continue;
        for (const char* p : paths) {
            void* value = nullptr;
            UINT length = 0;
            // A value that is found must lie wholly inside the buffer. Its end may equal the end
            // of the buffer, which is one past the last byte.
            if (VerQueryValue(buffer.data(), p, &value, &length)) {
                const auto* at = static_cast<const unsigned char*>(value);
                EXPECT_GE(at, buffer.data());
                EXPECT_LE(at + length, buffer.data() + buffer.size()) << p;
            }
        }
    }
}
