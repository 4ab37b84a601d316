// The "open" verb over posix_spawn. See ShellOpen.h for the contract.
#include "platform/shell/ShellOpen.h"

#include "platform/core/Environment.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
public:
    SpawnSetup() {
        ok = posix_spawnattr_init(&attr) == 0;
        if (posix_spawn_file_actions_init(&actions) != 0) {
            ok = false;
            return;
        }
        // Our signal dispositions (SIGPIPE ignored by the relay) and mask are
        // not the opener's business; its own session keeps it alive when we end.
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID;
        ok = ok && posix_spawnattr_setflags(&attr, flags) == 0 &&
             posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
             posix_spawnattr_setsigmask(&attr, &none) == 0;
        // No descriptor of ours (the listening socket above all) may live on in
        // the opener or in the program it starts.
        ok = ok && posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
             posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    bool ok = false;
};

std::intptr_t SpawnFailure(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return SE_ERR_FNF;
    case EACCES:
    case EPERM:
    case ENOEXEC:
        return SE_ERR_ACCESSDENIED;
    case ENOMEM:
    case EAGAIN:
        return SE_ERR_OOM;
    default:
        return SE_ERR_OOM_OR_RESOURCES;
    }
}

std::intptr_t ExitResult(int status) {
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
        case 0:
            return SHELL_OPEN_STARTED;
        case 2:
            return SE_ERR_FNF;
        case 5:
        case 6:
            return SE_ERR_ACCESSDENIED;
        default:
            break;
        }
    }
    return SE_ERR_NOASSOC;
}

// Waits for `pid` up to `wait`. Returns true with its status when it ended.
bool WaitUpTo(pid_t pid, std::chrono::milliseconds wait, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return true;
        }
        if (done < 0 && errno != EINTR) {
            // Someone else reaped it (a process-wide SIGCHLD handler): we cannot
            // know how it ended, only that it was started.
            status = 0;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

std::string ShellOpenerProgram() {
    if (std::string chosen = environment::Override("CORVEX_OPEN"); !chosen.empty()) {
        return chosen;
    }
    return "xdg-open";
}

std::intptr_t ShellOpen(HWND /*owner*/, const std::string& address,
                        std::chrono::milliseconds wait) {
    if (address.empty()) {
        return SE_ERR_FNF;
    }
    const std::string program = ShellOpenerProgram();
    SpawnSetup setup;
    if (!setup.ok) {
        return SE_ERR_OOM_OR_RESOURCES;
    }
    // posix_spawn wants writable strings; these copies live until it returns.
    std::string arg0 = program;
    std::string arg1 = address;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    const int error =
        posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv, environ);
    if (error != 0) {
        return SpawnFailure(error);
    }
    int status = 0;
    if (WaitUpTo(pid, wait, status)) {
        return ExitResult(status);
    }
    // Still running: it has the address. Reap it whenever it ends so that no
    // zombie stays behind.
    std::thread([pid] {
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return SHELL_OPEN_STARTED;
}
