// The framework's user-interface thread core (internal to platform/ui and
// platform/shell): which thread is the user-interface thread, the queue of work
// handed to it by other threads (sent messages, posted messages, tasks), and the
// stack of loops it runs.
//
// Work crosses threads through our own locked queue; an eventfd watched by a
// socket notifier wakes whatever loop the user-interface thread is in, so every
// loop (main, modal dialog, message box, pop-up menu) handles it. One item is
// handled per wake-up and the notifier is re-armed while items remain, so a
// handler that opens a nested loop does not hold back the items behind it.
// Sent work goes before posted work.
#pragma once

#include <functional>

class QEventLoop;

namespace ui::core {

// Starts the core on the calling thread (needs the Qt application object).
void Start();
// Stops it: pending sent work is answered with failure, posted work dropped.
void Stop();
bool Running();
bool IsUiThread();

// Queues fn for the user-interface thread; false when the core is not running.
bool Post(std::function<void()> fn);
// Runs fn on the user-interface thread and waits for it (directly when called
// there). false when the core is not running or stopped before fn ran.
bool Call(const std::function<void()>& fn);

// Runs a loop until EndLoop(token) or a quit request. Returns false when the
// loop ended because of a quit request (or one was already pending).
bool RunLoop(int* token = nullptr);
// Ends the loop identified by the token RunLoop handed out (nothing if it ended).
void EndLoop(int token);
int InnermostLoop(); // token of the innermost running loop, 0 for none

// Quit handling: RequestQuit ends every running loop and marks the quit; the
// outermost Run reads the exit code and clears it.
void RequestQuit(int exitCode);
bool QuitPending();
int TakeQuit(); // the exit code; clears the pending quit

} // namespace ui::core
