// ChildProcess: a program the test starts directly (never through a shell), with
// its standard output on a pipe for the test to read. Destroying it ends the
// program (SIGTERM to its own process id) and waits for it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // One line of its standard output, without the line feed; empty after limit.
    std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits for the program to end; its exit status, or -1.
    int Wait();

private:
    pid_t m_pid = -1;
    int m_output = -1;
    bool m_waited = false;
    int m_status = -1;
};
