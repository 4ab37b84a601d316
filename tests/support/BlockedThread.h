// Whether a thread of this process is asleep in a given system call, as the
// kernel reports it in /proc/self/task/<tid>/syscall (the number of the call a
// blocked thread is in, or "running"). A test that must act while another thread
// waits (in an accept, a receive, a lock) waits for this instead of sleeping and
// hoping the thread got there.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>

namespace blocked {

// The calling thread's id as the kernel knows it (for the functions below).
inline pid_t ThisThread() {
    return ::gettid();
}

// True when thread tid of this process is blocked in one of calls (numbers of
// <sys/syscall.h>, e.g. SYS_accept4) at this moment.
inline bool IsBlockedIn(pid_t tid, std::initializer_list<long> calls) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(in >> number)) // "running", or no such thread
        return false;
    for (const long call : calls)
        if (number == call)
            return true;
    return false;
}

// Waits until thread tid is blocked in one of calls, looking again each
// millisecond (the kernel tells no one when a thread falls asleep); false
// after limit.
inline bool WaitUntilBlockedIn(pid_t tid, std::initializer_list<long> calls,
                               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!IsBlockedIn(tid, calls)) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace blocked
