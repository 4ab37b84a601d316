// Forked helper processes for the tests that need more than one process on a
// store or a lock. The body runs in the child, whose exit status is the body's
// result; gtest assertions do not cross the fork, so a body reports failure by
// its result and a line on standard error.
//
// A process that has opened a store must not use it in a forked child (the
// database library's locks do not survive fork), so these tests keep all store
// work of a case in children and the parent only starts, signals and waits.
#pragma once

#include <csignal>
#include <cstdlib>
#include <functional>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace childproc {

// Starts body in a child process; returns its pid. The child ends with _exit,
// so nothing of the parent's is flushed or destroyed twice; with normalExit it
// ends with exit() instead, which closes its stores as a program does when it ends.
inline pid_t Start(const std::function<int()>& body, bool normalExit = false) {
    const pid_t pid = fork();
    if (pid == 0) {
        int result = 99;
        try {
            result = body();
        } catch (...) {
        }
        if (normalExit)
            std::exit(result);
        _exit(result);
    }
    return pid;
}

// Waits for a child: its exit status, or 128 + the signal that ended it.
inline int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
}

inline int Run(const std::function<int()>& body, bool normalExit = false) {
    return Wait(Start(body, normalExit));
}

// Makes the calling child process another user (and group); false if it cannot.
inline bool BecomeUser(uid_t uid, gid_t gid) {
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

} // namespace childproc
