// The text form of names and secrets: exactly which bytes are escaped (what
// the bus would refuse, what would break a line of the file, and '%'), and
// that every byte string comes back.
#include "platform/keyring/SecretText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Row {
    std::string bytes;
    std::string text;
};

TEST(SecretTextTest, EscapesControlsPercentAndInvalidUtf8Only) {
    const std::vector<Row> rows = {
        {"Office 365", "Office 365"},
        {"50%", "50%25"},
        {"a\tb\nc\r", "a%09b%0Ac%0D"},
        {std::string("nul\0", 4), "nul%00"},
        {"\x7f", "%7F"},
        {"B\xc3\xbcro \xe2\x9c\x93 \xf0\x9f\x94\x91", "B\xc3\xbcro \xe2\x9c\x93 \xf0\x9f\x94\x91"},
        {"\xc0\x80", "%C0%80"},               // overlong NUL
        {"\xed\xa0\x80", "%ED%A0%80"},        // a surrogate
        {"\xf4\x90\x80\x80", "%F4%90%80%80"}, // past U+10FFFF
        {"\xe2\x9c", "%E2%9C"},               // cut short
        {"\xff\xfe", "%FF%FE"},
        {"\xc3\xa9\xc3", "\xc3\xa9%C3"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.text, secrets::text::Escape(row.bytes)) << row.text;
        std::string back;
        EXPECT_TRUE(secrets::text::Unescape(row.text, back)) << row.text;
        EXPECT_EQ(row.bytes, back) << row.text;
    }
    std::string every;
    for (int c = 0; c < 256; ++c)
        every += static_cast<char>(c);
    std::string back;
    ASSERT_TRUE(secrets::text::Unescape(secrets::text::Escape(every), back));
    EXPECT_EQ(every, back);
}

TEST(SecretTextTest, APercentWithoutTwoHexDigitsIsRefused) {
    for (const char* text : {"%", "%4", "%G0", "a%zz", "ok%2"}) {
        std::string bytes;
        EXPECT_FALSE(secrets::text::Unescape(text, bytes)) << text;
    }
}

} // namespace
