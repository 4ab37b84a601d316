// SIGTERM and SIGINT: how a desktop session or a service manager ends the
// program. They end it the way a confirmed Exit does, without the question.
//
// BlockTerminationSignals runs first in main, before any thread exists, so
// that every thread inherits the blocked mask and the signals stay pending
// until one thread takes them with sigwait. WatchTerminationSignals starts that
// thread; it hands each signal to the user-interface thread as a task.
#pragma once

#include <functional>

void BlockTerminationSignals();

// Starts the watcher; onSignal runs on the user-interface thread (through the
// framework's task queue) for every SIGTERM or SIGINT that arrives from now on,
// and for one that arrived earlier and is still pending. Call once.
void WatchTerminationSignals(std::function<void()> onSignal);
