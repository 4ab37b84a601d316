// The texts the program writes for a terminal rather than a window: the help
// text, the version, the one line of usage after a wrong option, and the line
// that a start without a display writes once the relay listens. The program's
// name and version in them come from its own version block.
#pragma once

#include "platform/core/WinTypes.h"

#include <string>

// "Corvex 1.1": the version block's ProductName and its product version to
// three numbers (trailing zeros beyond the second left out); "corvex" for an
// executable without a version block.
std::string ProgramTitle();

// The text of --help, ending in a line end.
std::string HelpText();

// The text of --version: the title and the copyright line, each ending in a
// line end.
std::string VersionText();

// The one line for an unknown option (given as it was typed), without a line
// end. Bytes that are not printable ASCII show as '?', and an option longer
// than 60 characters is cut there and ends in "...".
std::string UsageLine(const std::string& unknown);

// The one line for --sign-in without a NAME, without a line end.
std::string SignInNameMissingLine();

// The line a start without a display writes when the relay listens on port,
// without a line end: "Corvex 1.1: relaying on port 2525 (no display; Ctrl+C
// or SIGTERM ends it)".
std::string HeadlessStartLine(UINT port);
