// Starting and ending the benchmark's helper programs.
#include "bench/relay/Program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Starts helper programs, silences or captures their output and collects their exit status. A
// Program holds its child's process id until Wait, called directly or by the destructor, has
// collected it. Run is a quiet Program that is waited for; Capture calls Spawn itself because it
// needs a pipe on standard output. Both treat anything but exit status 0 as failure.
extern char** environ;

namespace {

constexpr const char* kProgramFolders[] = {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"};

// Starts argv with the given file actions; the process id, -1 on failure. The
// program is looked for in the system's folders first: a normal user's path
// often lacks the sbin folders, where smtp-source and ip live.
pid_t Spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions) {
    // The pointers lead into argv's own strings, and the list must end with a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // If no folder has the program, the bare name stays and posix_spawnp searches PATH for it.
    // argv must not be empty.
    std::string program = argv[0];
    for (const char* folder : kProgramFolders)
        if (access((folder + argv[0]).c_str(), X_OK) == 0) {
            program = folder + argv[0];
            break;
        }
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), actions, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A program ended by a signal has no exit status and gives -1, like a failed wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

Program::Program(const std::vector<std::string>& argv, bool quiet) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        // These opens happen in the child, so this process keeps its own output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    m_pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Waiting after the signal collects the child, so that no zombie is left; it blocks until
        // the program has ended.
        Wait();
    }
}

int Program::Wait() {
    if (m_pid <= 0)
        return -1;
    const int status = WaitFor(m_pid);
    // Forgetting the id keeps the destructor from signalling a process that may since have been
    // given the same number.
    m_pid = -1;
    return status;
}

namespace bench {

// Looks only in the fixed folders, not in PATH, so it can be false for a program that Spawn would
// still find.
bool Installed(const char* program) {
    for (const char* folder : kProgramFolders)
        if (access((std::string(folder) + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

bool Run(const std::vector<std::string>& argv) {
    Program p(argv, true);
    return p.Started() && p.Wait() == 0;
}

std::string Capture(const std::vector<std::string>& argv) {
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made as its
    // standard output stays open.
    if (pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, read() would never see the end of the output.
    close(out[1]);
    std::string text;
    char buffer[4096];
    // Everything is read before the wait: a child with more output than the pipe holds would block
    // writing, and waiting first would hang both.
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (pid < 0 || WaitFor(pid) != 0)
        return {};
    return text;
}

std::string MakeTemporaryFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    // mkdtemp() replaces the X's in place, so pattern then holds the real folder name.
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

} // namespace bench
