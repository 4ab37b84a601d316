// Text that reaches a terminal or a log as it is shown, never as commands: the
// C0 controls, DEL, the C1 controls (U+0080 to U+009F, which terminals take as
// escape sequences, CSI among them) and bytes that are not valid UTF-8 are
// written as \xHH instead. Names come from users and providers' stores, so the
// log, standard error and --explain all pass them through here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length in bytes of the character at text[at] when a terminal shows it as
// itself: 1 for printable ASCII, 2 to 4 for a valid UTF-8 sequence of a
// character other than a C1 control; 0 for a control, DEL, or a byte that does
// not start a valid sequence (a continuation byte, a truncated or overlong
// sequence, a surrogate, anything above U+10FFFF). at lies inside text.
std::size_t ShownCharacterLength(std::string_view text, std::size_t at);

// text with each byte that is not part of a shown character written \xHH
// (upper-case hex), except the bytes listed in kept, which stay as they are.
std::string EscapeUnshown(std::string_view text, std::string_view kept = {});
