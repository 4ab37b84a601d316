// The text form of a provider name or a secret where only text may go: the
// attributes and labels of keyring items (the bus carries valid UTF-8 without
// NUL) and the fields of the secrets file (tab-separated lines). Every byte
// survives: a control byte, '%' and each byte that is not part of valid UTF-8
// become "%XX" (two upper-case hexadecimal digits); all else stays as it is, so
// an ordinary name reads the same in the user's keyring window.
#pragma once

#include <string>

namespace secrets::text {

std::string Escape(const std::string& bytes);

// The bytes that Escape made text of. False, leaving bytes unspecified, when
// text holds a '%' not followed by two hexadecimal digits.
bool Unescape(const std::string& text, std::string& bytes);

} // namespace secrets::text
