// Programs run by tests as separate processes.
#include "tests/app/support/SpawnedProgram.h"

#include "tests/support/TestEnvironment.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

// Runs a program in a forked child whose output goes to two files, so a test can read what has
// been written at any moment, even while the child still runs. The constructor prepares the
// arguments, environment and files and then forks. From then on Ended is the one place that reaps
// the child, and Wait, Signal and the destructor go through it. It keeps the result in ended and
// status, because a child can be reaped only once and its pid may then pass to another process.
extern char** environ;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

SpawnedProgram::SpawnedProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& extraEnv,
                               const std::string& inputFile) {
    static std::atomic<int> counter{0};
    const std::string stem = "program-" + std::to_string(counter++);
    outFile = testenv::PathIn(stem + ".out");
    errFile = testenv::PathIn(stem + ".err");

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // An added entry replaces the test's entry of the same name.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        for (const std::string& extra : extraEnv)
            replaced = replaced || nameOf(extra) == nameOf(*entry);
        if (!replaced)
            envStrings.emplace_back(*entry);
    }
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const int in =
        ::open(inputFile.empty() ? "/dev/null" : inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        const int maxFd = static_cast<int>(::sysconf(_SC_OPEN_MAX));
        for (int fd = 3; fd < maxFd && fd < 4096; ++fd)
            ::close(fd);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
}

SpawnedProgram::~SpawnedProgram() {
    // SIGKILL cannot be caught, and the wait after it reaps the child so that no zombie stays
    // behind.
    if (pid > 0 && !Ended()) {
        ::kill(pid, SIGKILL);
        Wait(std::chrono::seconds(10));
    }
}

bool SpawnedProgram::Ended() {
    if (ended || pid <= 0)
        return ended;
    int raw = 0;
    if (::waitpid(pid, &raw, WNOHANG) == pid) {
        ended = true;
        // An exit with code 2 gives 2; an end by SIGKILL gives 128 + 9 = 137.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    return ended;
}

bool SpawnedProgram::Wait(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The child is checked before the clock, so even a limit of zero makes one check.
    while (!Ended()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void SpawnedProgram::Signal(int signal) {
    if (pid > 0 && !Ended())
        ::kill(pid, signal);
}

std::string SpawnedProgram::Output() const {
    return ReadFile(outFile);
}

std::string SpawnedProgram::Errors() const {
    return ReadFile(errFile);
}
