// The programs the relay benchmark starts: its peers (socat, smtp-sink,
// smtp-source) and the short ip commands that build the black-hole network.
// Each is started directly, without a shell, found in the system's program
// folders (the sbin ones included) or else on the path.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A started program, ended with SIGTERM to its own process id when it is
// destroyed while still running.
class Program {
public:
    // Starts argv[0] from the path with the other arguments. With quiet, its
    // standard output and error go to /dev/null.
    explicit Program(const std::vector<std::string>& argv, bool quiet = false);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return m_pid > 0; }
    // Waits for the end; its exit status, -1 when it was not started or died of a signal.
    int Wait();

private:
    pid_t m_pid = -1; // -1 once waited for, or when the start failed
};

namespace bench {

// Whether program is an executable in one of the system's program folders.
bool Installed(const char* program);
// Runs argv to its end with its output discarded; true when it exited with 0.
bool Run(const std::vector<std::string>& argv);
// Runs argv to its end and returns what it wrote to standard output (its
// errors are discarded); empty when it could not be started or exited non-zero.
std::string Capture(const std::vector<std::string>& argv);
// A new folder <$TMPDIR, else /tmp>/<prefix>XXXXXX (mode 0700) for a run's
// files; empty when it cannot be made.
std::string MakeTemporaryFolder(const std::string& prefix);

} // namespace bench
