// A private, size-limited log file (see LogFile.h).
#include "platform/core/LogFile.h"

#include "platform/core/Folders.h"
#include "platform/core/WriteAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Takes the reason from errno, so it must be called right after the failing call, before another
// one can change errno.
std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// The open log file and its size; closes it at the end of a scope.
class OpenFile {
public:
    ~OpenFile() { Close(); }

    bool Open(const std::string& path, std::string& error) {
        // Without blocking: a FIFO put in the file's place would hold the open
        // (and the writer, and the program's exit) until someone reads it. Read
        // access too, for the look at the last byte (EndLastLine).
        m_fd = ::open(path.c_str(),
                      O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            error = Reason("cannot open", path);
            return false;
        }
        struct stat info {};
        if (::fstat(m_fd, &info) != 0) {
            error = Reason("cannot read the size of", path);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            error = "cannot open " + path + ": not a regular file";
            return false;
        }
        m_size = static_cast<std::uint64_t>(info.st_size);
        m_lastLineEnded = m_size == 0;
        return true;
    }
    // Closes the file; false when the system reports a failure (on some file
    // systems the only report of a delayed write error).
    bool Close() {
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }
    int Fd() const { return m_fd; }

    // A write that failed half-way (a full disk) leaves part of a line at the
    // end; the next line written to this file must not be glued to it, so it
    // begins on a line of its own. Looked at once per opening.
    bool EndLastLine(const std::string& path, std::string& error) {
        if (std::exchange(m_lastLineEnded, true))
            return true;
        char last = '\n';
        if (::pread(m_fd, &last, 1, static_cast<off_t>(m_size - 1)) != 1 || last == '\n')
            return true;
        if (!WriteAll(m_fd, "\n", 1)) {
            error = Reason("cannot write to", path);
            return false;
        }
        ++m_size;
        return true;
    }
    std::uint64_t& Size() { return m_size; }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool m_lastLineEnded = true; // nothing to end before the next line
};

} // namespace

LogFile::LogFile(std::string folder, std::string name, std::uint64_t limit)
    : m_folder(std::move(folder)), m_path(m_folder + "/" + name), m_limit(limit) {}

bool LogFile::Append(const std::vector<std::string>& lines, std::string& error) {
    if (lines.empty())
        return true;
    if (!MakeFolders(m_folder, 0700, &error))
        return false;
    OpenFile file;
    if (!file.Open(m_path, error))
        return false;
    for (const std::string& line : lines) {
        const std::uint64_t length = line.size() + 1;
        if (file.Size() > 0 && file.Size() + length > m_limit) {
            file.Close();
            const std::string old = m_path + ".1";
            if (::rename(m_path.c_str(), old.c_str()) != 0) {
                error = Reason("cannot move the full log to", old);
                return false;
            }
            if (!file.Open(m_path, error))
                return false;
        }
        if (!file.EndLastLine(m_path, error))
            return false;
        std::string text = line;
        text += '\n';
        if (!WriteAll(file.Fd(), text.data(), text.size())) {
            error = Reason("cannot write to", m_path);
            return false;
        }
        file.Size() += length;
    }
    if (!file.Close()) {
        error = Reason("cannot write to", m_path);
        return false;
    }
    return true;
}
