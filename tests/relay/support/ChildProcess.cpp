// Child programs of the end-to-end tests.
#include "tests/relay/support/ChildProcess.h"

#include "tests/relay/support/Loopback.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// POSIX leaves it to the program to declare this variable. It is passed to posix_spawnp so that
// the child inherits the test's environment.
extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int pipeEnds[2];
    // Both pipe ends close when the child starts its program; the copy that adddup2 puts on
    // descriptor 1 does not carry the flag and stays open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its writing end, or reading would never reach the end of the stream
    // after the child exits.
    close(pipeEnds[1]);
    m_output = pipeEnds[0];
}

ChildProcess::~ChildProcess() {
    // Once waited for, the process id may belong to another process, so no signal is sent then.
    if (m_pid > 0 && !m_waited) {
        kill(m_pid, SIGTERM);
        Wait();
    }
    if (m_output >= 0)
        close(m_output);
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds limit) {
    std::string line = loopback::ReadLine(m_output, limit);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

int ChildProcess::Wait() {
    if (m_pid <= 0)
        return -1;
    if (!m_waited) {
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0)
            if (errno != EINTR)
                return -1;
        m_waited = true;
        // A program that exits with 3 gives 3; one ended by a signal, such as the destructor's
        // SIGTERM, gives -1. The result is kept, since a process can be waited for only once.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return m_status;
}
