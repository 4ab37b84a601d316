// Base64 (RFC 4648): the standard alphabet with padding, as SMTP's AUTH lines
// carry it, and the URL-safe alphabet without padding, as OAuth 2.0 uses it for
// PKCE challenges and token parts.
#pragma once

#include <string>

namespace base64 {

enum class Alphabet {
    Standard, // A-Z a-z 0-9 + /, padded with '=' to a multiple of four
    Url,      // A-Z a-z 0-9 - _, never padded
};

// The encoding of bytes.
std::string Encode(const std::string& bytes, Alphabet alphabet = Alphabet::Standard);

// Decodes text into bytes. Padding is optional in either alphabet; anything
// else that is not of the alphabet (white space included), padding in the
// middle, or a length that no encoding has makes it fail: false, bytes empty.
bool Decode(const std::string& text, std::string& bytes, Alphabet alphabet = Alphabet::Standard);

} // namespace base64
