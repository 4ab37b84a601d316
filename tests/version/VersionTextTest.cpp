// The description of a version block: the program's own res/version.txt, and
// clear errors for malformed descriptions.
#include "tests/support/TestEnvironment.h"
#include "tools/versiongen/VersionResource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

// Feeds description texts to ParseVersionText and checks the resulting resource or the exact
// error. The first test reads the program's own description and expects a single translation and
// the string table whose key matches it; the others use short texts written for one rule each. The
// last test skips the parser and gives BuildVersionBlock contents that it must refuse.
TEST(VersionTextTest, ProgramDescriptionParses) {
    std::ifstream in(testenv::SourceDir() + "/res/version.txt");
    ASSERT_TRUE(in);
    std::ostringstream text;
    text << in.rdbuf();
    VersionResource r;
    std::string error;
    ASSERT_TRUE(ParseVersionText(text.str(), r, error)) << error;
    ASSERT_EQ(r.translations.size(), 1u);
    EXPECT_EQ(r.translations[0], (std::pair<std::uint16_t, std::uint16_t>{0x0409, 0x04B0}));
    ASSERT_EQ(r.tables.size(), 1u);
    EXPECT_EQ(r.tables[0].key, "040904b0");
}

TEST(VersionTextTest, ParsesEscapesAndNumbers) {
    VersionResource r;
    std::string error;
    ASSERT_TRUE(ParseVersionText("FILEVERSION 2.0.65535.7\n"
                                 "FILEOS 0x40004\n"
                                 "BLOCK 040904B0\n"
                                 "  VALUE Comments \"say \\\"hi\\\" \\\\ bye\"\n"
                                 "END\n",
                                 r, error))
        << error;
    EXPECT_EQ(r.fileVersion[2], 65535);
    EXPECT_EQ(r.fileOS, 0x40004u);
    ASSERT_EQ(r.tables.at(0).values.size(), 1u);
    EXPECT_EQ(r.tables[0].values[0].second, "say \"hi\" \\ bye");
}

TEST(VersionTextTest, MalformedLinesNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Several values lie just outside a limit: 0x10000 is one more than 16 bits hold, and -1 must
    // be refused rather than wrap to 4294967295.
    const Case cases[] = {
        {"FILEVERSION 1.1.0\n", "line 1: expected a version a.b.c.d of four numbers up to 65535"},
        {"# c\nPRODUCTVERSION 1.1.0.70000\n",
         "line 2: expected a version a.b.c.d of four numbers up to 65535"},
        {"VALUE A \"b\"\n", "line 1: VALUE outside a BLOCK"},
        {"BLOCK 0409\n", "line 1: a BLOCK key is 8 hexadecimal digits"},
        {"BLOCK 040904b0\nVALUE A b\nEND\n", "line 2: expected VALUE <name> \"<text>\""},
        {"BLOCK 040904b0\nVALUE A \"b\" c\nEND\n", "line 2: expected VALUE <name> \"<text>\""},
        {"BLOCK 040904b0\nVALUE A \"b\"\n", "line 2: BLOCK '040904b0' has no END"},
        {"BLOCK 040904b0\nFILEOS 4\nEND\n", "line 2: expected VALUE or END inside a BLOCK"},
        {"END\n", "line 1: END without a BLOCK"},
        {"TRANSLATION 0x0409\n", "line 1: expected TRANSLATION <language> <code page>"},
        {"TRANSLATION 0x10000 0x04B0\n", "line 1: expected TRANSLATION <language> <code page>"},
        {"FILEOS four\n", "line 1: expected a 32-bit number after FILEOS"},
        {"FILEOS -1\n", "line 1: expected a 32-bit number after FILEOS"},
        {"COMPANY x\n", "line 1: unknown statement 'COMPANY'"},
    };
    for (const Case& c : cases) {
        VersionResource r;
        std::string error;
        EXPECT_FALSE(ParseVersionText(c.text, r, error)) << c.text;
        // The whole message is compared, so a change of wording in the parser has to be made here
        // as well.
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(VersionTextTest, BlockRefusesTextThatIsNotUtf8OrTooLarge) {
    VersionResource bad;
    // Byte E9 opens a three-byte UTF-8 sequence, but the text ends right after it.
    bad.tables.push_back({"040904b0", {{"Comments", "caf\xe9"}}});
    std::vector<unsigned char> block;
    std::string error;
    EXPECT_FALSE(BuildVersionBlock(bad, block, error));
    EXPECT_EQ(error, "text of 'Comments' is not UTF-8");

    VersionResource large;
    // 40000 characters are below the limit as given, but take 80000 bytes in UTF-16. The limit is
    // 65535 because a node stores its length in 16 bits.
    large.tables.push_back({"040904b0", {{"Comments", std::string(40000, 'x')}}});
    EXPECT_FALSE(BuildVersionBlock(large, block, error));
    EXPECT_EQ(error, "the version block is larger than 65535 bytes");
}
