// Reading files in tests.
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace testfiles {

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline alone: "a\r\nb" gives "a\r" and "b", and an empty text gives no
    // lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

unsigned Mode(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &info)) << path;
    // The mask drops the file type and keeps the set-ID and sticky bits with the permissions; the
    // zeroed struct gives 0 after a failed lstat.
    return info.st_mode & 07777;
}

} // namespace testfiles
