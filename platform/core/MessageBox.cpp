// The message-box entry point and its display-less presenter. The presenter is
// held under a lock so that a box shown on a worker thread while the framework
// installs its presenter sees either the old one or the new one, never a torn one.
//
// Boxes shown without waiting each run on a detached thread. Their book-keeping
// (texts on screen, threads running, calls folded) lives in an object that is
// never destroyed, so that a box thread still running while the process ends
// finds it intact.
#include "platform/core/MessageBox.h"
#include "platform/core/ShownText.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace {

std::mutex presenterLock;
MessageBoxPresenter presenter; // empty: PresentOnStandardError

struct UnwaitedBoxes {
    std::mutex lock;
    std::condition_variable finished; // a box thread has finished
    std::set<std::string> onScreen;   // texts of the boxes not answered yet
    std::size_t pending = 0;          // box threads not finished yet
    std::size_t folded = 0;           // calls that found their text on screen
};

UnwaitedBoxes& Unwaited() {
    static UnwaitedBoxes* const boxes = new UnwaitedBoxes;
    return *boxes;
}

// Whether the installed presenter answers every box at once without anybody:
// the standard-error one, by default or installed by name.
bool PresenterAnswersAtOnce() {
    using Function = int (*)(const MessageBoxRequest&);
    std::lock_guard<std::mutex> hold(presenterLock);
    if (!presenter)
        return true;
    const Function* target = presenter.target<Function>();
    return target && *target == &PresentOnStandardError;
}

// The end of one box shown without waiting: its text leaves the screen (if it
// was put there) and the box is no longer pending.
void FinishUnwaited(const std::string& text, bool wasOnScreen) {
    UnwaitedBoxes& boxes = Unwaited();
    std::lock_guard<std::mutex> hold(boxes.lock);
    if (wasOnScreen)
        boxes.onScreen.erase(text);
    --boxes.pending;
    boxes.finished.notify_all();
}

} // namespace

int DefaultButton(UINT style) {
    const UINT def = (style & MB_DEFMASK) >> 8; // 0, 1 or 2
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: {
        static const int buttons[] = {IDOK, IDCANCEL};
        return buttons[def < 2 ? def : 0];
    }
    case MB_YESNO: {
        static const int buttons[] = {IDYES, IDNO};
        return buttons[def < 2 ? def : 0];
    }
    case MB_YESNOCANCEL: {
        static const int buttons[] = {IDYES, IDNO, IDCANCEL};
        return buttons[def < 3 ? def : 0];
    }
    default:
        return IDOK;
    }
}

bool MessageBoxesGoToStandardError() {
    return PresenterAnswersAtOnce();
}

int PresentOnStandardError(const MessageBoxRequest& request) {
    // Names in a text come from users and stores: nothing in them may steer the terminal.
    std::fprintf(stderr, "%s: %s\n", EscapeUnshown(request.caption).c_str(),
                 EscapeUnshown(request.text, "\n\t").c_str());
    std::fflush(stderr);
    return DefaultButton(request.style);
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter next) {
    std::lock_guard<std::mutex> hold(presenterLock);
    MessageBoxPresenter previous = std::move(presenter);
    presenter = std::move(next);
    return previous;
}

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style) {
    MessageBoxRequest request{owner, text, caption, style};
    MessageBoxPresenter current;
    {
        // Copied out so that the box itself is shown without the lock held:
        // two workers' boxes must be able to wait at the same time.
        std::lock_guard<std::mutex> hold(presenterLock);
        current = presenter;
    }
    return current ? current(request) : PresentOnStandardError(request);
}

bool MessageBoxWithoutWaiting(HWND owner, const std::string& text, const std::string& caption,
                              UINT style, std::function<void()> beforeShowing) {
    UnwaitedBoxes& boxes = Unwaited();
    const bool staysOnScreen = !PresenterAnswersAtOnce();
    {
        std::lock_guard<std::mutex> hold(boxes.lock);
        if (staysOnScreen && !boxes.onScreen.insert(text).second) {
            ++boxes.folded;
            return false;
        }
        ++boxes.pending;
    }
    try {
        std::thread([owner, text, caption, style, staysOnScreen,
                     show = std::move(beforeShowing)]() mutable {
            if (show) {
                show();
                show = nullptr; // let go of what it holds before the box is no longer pending
            }
            MessageBox(owner, text, caption, style);
            FinishUnwaited(text, staysOnScreen);
        }).detach();
    } catch (const std::system_error&) {
        // Out of threads: the line still says what happened, and nobody waits.
        PresentOnStandardError(MessageBoxRequest{owner, text, caption, style});
        FinishUnwaited(text, staysOnScreen);
        return false;
    }
    return true;
}

std::size_t FoldedMessageBoxCount() {
    UnwaitedBoxes& boxes = Unwaited();
    std::lock_guard<std::mutex> hold(boxes.lock);
    return boxes.folded;
}

std::size_t PendingMessageBoxCount() {
    UnwaitedBoxes& boxes = Unwaited();
    std::lock_guard<std::mutex> hold(boxes.lock);
    return boxes.pending;
}

void WaitForMessageBoxes() {
    UnwaitedBoxes& boxes = Unwaited();
    std::unique_lock<std::mutex> hold(boxes.lock);
    boxes.finished.wait(hold, [&] { return boxes.pending == 0; });
}
