// Base64 both ways (see Base64.h).
#include "platform/core/Base64.h"

#include <utility>

namespace base64 {

namespace {

const char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The six-bit value of c in the alphabet, or -1.
int ValueOf(char c, Alphabet alphabet) {
    // The three ranges lie end to end: 'A' gives 0, 'a' 26 and '0' 52, leaving 62 and 63 for the
    // two characters in which the alphabets differ.
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (alphabet == Alphabet::Standard) {
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
    } else {
        if (c == '-')
            return 62;
        if (c == '_')
            return 63;
    }
    // '=' ends here too, so padding that Decode has not stripped from the end makes it fail.
    return -1;
}

} // namespace

std::string Encode(const std::string& bytes, Alphabet alphabet) {
    const char* digits = alphabet == Alphabet::Standard ? kStandard : kUrl;
    std::string text;
    // Four characters for each started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    // Unpadded text may need fewer.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts keep a byte of 0x80 or more from being sign-extended over its neighbours.
        // "Man" gives 0x4D616E, split into 19, 22, 5 and 46: "TWFu".
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        text += digits[v >> 18 & 63];
        text += digits[v >> 12 & 63];
        text += digits[v >> 6 & 63];
        text += digits[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left over gives two characters and two give three, with zeros for the missing
        // low bits: "M" becomes "TQ", then "==" in the standard alphabet.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += digits[v >> 18 & 63];
        text += digits[v >> 12 & 63];
        if (rest == 2)
            text += digits[v >> 6 & 63];
        if (alphabet == Alphabet::Standard)
            text.append(3 - rest, '=');
    }
    return text;
}

bool Decode(const std::string& text, std::string& bytes, Alphabet alphabet) {
    // Cleared before any check, so that each failing return leaves bytes empty; text must
    // therefore be a different string.
    bytes.clear();
    std::size_t length = text.size();
    // Up to two padding characters, and only where they complete a group of four.
    std::size_t padding = 0;
    while (padding < 2 && length > 0 && text[length - 1] == '=') {
        --length;
        ++padding;
    }
    // "TQ==" and "TQ" both pass, but "TQ=" has three characters and fails.
    if (padding > 0 && text.size() % 4 != 0)
        return false;
    // A single character beyond the full groups carries six bits, too few for a byte.
    if (length % 4 == 1)
        return false;
    std::string out;
    out.reserve(length / 4 * 3 + 2);
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const int v = ValueOf(text[i], alphabet);
        if (v < 0)
            return false;
        // Old bits may shift out of the top: at most six are still unread here, and the mask below
        // drops the rest.
        buffer = buffer << 6 | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(buffer >> bits & 0xFF);
        }
    }
    // The bits left over must be zero, or the text is no encoding of any bytes.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0)
        return false;
    bytes = std::move(out);
    return true;
}

} // namespace base64
