// Access to the program's string table by number (the numbers are in
// res/StringIds.h). The table is compiled into the program; nothing is read from
// disk.
#pragma once

#include "platform/core/WinTypes.h"

#include <string>

// The text with that number; the empty text for a number the table does not hold.
std::string LoadResourceString(UINT id);

// The text with that number, its first "%1" replaced by subject.
std::string FormatResourceString(UINT id, const std::string& subject);

// The text with that number, its first "%1" replaced by first, then its first
// "%2" by second.
std::string FormatResourceString(UINT id, const std::string& first, const std::string& second);
