// LogFile: a private text file that grows by whole lines and is kept to a
// size limit, for the program's logs. It lives in a folder of the user's:
//   - the folder and every missing folder on the way to it are made with mode
//     0700; a folder that already exists is used as it is (its mode is the
//     user's choice and is never changed);
//   - the file is made with mode 0600, opened to append only, never through a
//     symbolic link, and never waited for: anything but a regular file (a
//     FIFO, a device) is refused;
//   - a line cut short by a failed write (a full disk) is ended before the
//     next line is written, so that no two records share a line;
//   - a line that would take the file past the limit first moves the file to
//     <name>.1 (replacing an older one), and a new file is begun, so at most
//     one old file is kept. A line longer than the limit still goes whole
//     into a file of its own.
// The file is opened for each batch of lines and closed after it, so a file
// moved or removed by someone else is simply made again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LogFile {
public:
    LogFile(std::string folder, std::string name, std::uint64_t limit);

    const std::string& Path() const { return m_path; } // <folder>/<name>

    // Appends each line with a line end ('\n'), rotating as described above;
    // a partial write is finished, an interrupted one resumed. True when every
    // line was written. On failure, lines before the failing one stay written,
    // the rest are dropped, and error tells what failed, naming the path and
    // the system's reason (e.g. "cannot make the folder /x/y: Not a directory").
    bool Append(const std::vector<std::string>& lines, std::string& error);

private:
    std::string m_folder;
    std::string m_path;
    std::uint64_t m_limit; // bytes one file may hold
};
