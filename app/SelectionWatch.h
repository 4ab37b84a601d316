// SelectionWatch: while Auto Select is on, the main window shows the provider
// that a connection made now would get, as `corvex --explain` computes it. A
// thread of its own makes the choice (its look-ups may be slow, and the window
// never waits for them) when the watch starts, when it is poked (the settings
// or the providers changed), and whenever the network changes: the machine's
// addresses or its active network connections, which it looks at every few
// seconds, as the system gives no notice of either. The choice is stored as
// the router's current provider, and the window is told, as auto-selection
// for a connection does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class RelayRouter;

class SelectionWatch {
public:
    SelectionWatch() = default;
    ~SelectionWatch(); // Stop
    SelectionWatch(const SelectionWatch&) = delete;
    SelectionWatch& operator=(const SelectionWatch&) = delete;

    // Starts the thread on router, which must outlive Stop. Once only.
    void Start(RelayRouter& router);
    // The choice is made again now (if Auto Select is on).
    void Poke();
    // Ends the thread and waits for it; a look-up in progress is finished first.
    void Stop();

    // How often the network is looked at.
    static constexpr std::chrono::seconds kInterval{2};

private:
    void Run(RelayRouter& router);

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_poked = true; // the first round chooses
    std::thread m_thread;
};
