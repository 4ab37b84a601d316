// Watching the socket classes' accept and receive calls through the socket
// table's test seam (relay/SocketEntryTesting.h): every call of accept or recv
// made through the process-wide table is counted, and each thread is known by
// its id while it is inside one. A test waits until a relay thread waits in the
// call (and the kernel has it asleep in the system call beneath) or until the
// call has been made a number of times, instead of sleeping. One watch at a
// time; it watches every table built while it lives, and the table that exists
// when it is made (make it while no other thread makes socket calls).
#pragma once

#include <chrono>

class SocketCallWatch {
public:
    enum class Call { Accept, Receive };

    SocketCallWatch();
    ~SocketCallWatch();
    SocketCallWatch(const SocketCallWatch&) = delete;
    SocketCallWatch& operator=(const SocketCallWatch&) = delete;

    // Calls of that kind made through the table since the watch was made.
    int Entered(Call call) const;
    // Waits until at least count calls of that kind were made; false after limit.
    bool WaitUntilEntered(Call call, int count,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Waits until a thread is inside a call of that kind and asleep in the
    // system's accept (or receive) beneath it; false after limit.
    bool WaitUntilBlockedIn(Call call,
                            std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
};
