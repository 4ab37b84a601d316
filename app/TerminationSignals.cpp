// The watcher of the termination signals.
#include "app/TerminationSignals.h"

#include "platform/ui/WindowApi.h"

#include <pthread.h>
#include <signal.h>
#include <thread>

namespace {

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void BlockTerminationSignals() {
    const sigset_t set = TerminationSet();
    // Changes the calling thread's mask only; threads created afterwards inherit it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WatchTerminationSignals(std::function<void()> onSignal) {
    std::thread([onSignal = std::move(onSignal)] {
        // sigwait needs these signals blocked, hence the same set as in BlockTerminationSignals.
        const sigset_t set = TerminationSet();
        for (;;) {
            int signal = 0;
            // Each signal taken posts another task, so onSignal can run more than once.
            if (sigwait(&set, &signal) == 0)
                PostTask(onSignal);
        }
    }).detach();
}
