// Reading what a test's program left on disk: a file's bytes, text split into
// its lines, and a path's permission bits. Shared by the tests that check
// written files (the connection log's, the end-to-end mail folders).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

// The whole file, byte for byte; empty when it cannot be opened.
std::string Read(const std::filesystem::path& path);

// The lines of text without their line ends; a last line without one counts.
std::vector<std::string> Lines(const std::string& text);

// The permission bits of path itself (a link is not followed); a failed
// expectation, naming path, when it cannot be examined.
unsigned Mode(const std::filesystem::path& path);

} // namespace testfiles
