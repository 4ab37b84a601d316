/*
 * Turns arbitrary bytes into text that fits in one field of a line, and back. Escape keeps
 * printable ASCII and valid UTF-8, as judged by SequenceLength, and writes other bytes and '%'
 * itself as '%' with two hex digits; Unescape reverses this.
 */
#include "platform/keyring/SecretText.h"

#include "platform/core/HexDigit.h"

#include <cstddef>

namespace secrets::text {
namespace {

// The length of the valid UTF-8 sequence at p (at most n bytes there), or 0
// when there is none: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t SequenceLength(const unsigned char* p, std::size_t n) {
    auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < n && p[i] >= low && p[i] <= high;
    };
    // Needs n of at least 1. Leads C0 and C1 could only begin overlong forms, so two-byte
    // sequences start at C2.
    const unsigned char lead = p[0];
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // The second byte is narrowed for two leads: after E0, below A0 is overlong; after ED,
        // above 9F is a surrogate.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

} // namespace

std::string Escape(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::string text;
    text.reserve(n);
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x7F && c != '%') {
            text += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (std::size_t length = SequenceLength(p + i, n - i); length != 0) {
                text.append(bytes, i, length);
                i += length;
                continue;
            }
        }
        // Tab, newline, DEL and '%' end up here, so "a%b" becomes "a%25b". Of an invalid sequence
        // only this one byte is escaped, and the next is judged afresh.
        text += '%';
        text += kDigits[c >> 4];
        text += kDigits[c & 0x0F];
        ++i;
    }
    return text;
}

// bytes must not be the same string as text, since it is cleared first. On false it holds the part
// decoded so far.
bool Unescape(const std::string& text, std::string& bytes) {
    bytes.clear();
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // A '%' with fewer than two characters after it gives -1 and is refused, as "%4" at the
        // end is.
        const int high = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

} // namespace secrets::text
