// The recording owner window and the framework session; see OwnerWindow.h.
#include "tests/tray/OwnerWindow.h"

#include <gtest/gtest.h>

namespace {
// These have static storage, so pointers into them stay valid after StartFramework returns; argv
// ends with a null that argc does not count.
int argc = 1;
char name[] = "corvex-tray-test";
char* argv[] = {name, nullptr};
} // namespace

FrameworkSession::FrameworkSession() {
    if (!StartFramework(argc, argv)) {
        ADD_FAILURE() << "the window framework did not start";
    }
}

FrameworkSession::~FrameworkSession() {
    StopFramework();
}

OwnerWindow::OwnerWindow() {
    const RECT where{10, 10, 210, 110};
    if (!CreateEx("CorvexTrayOwner", "Tray owner", WS_POPUP | WS_CAPTION, where)) {
        ADD_FAILURE() << "the owner window was not created";
    }
}

std::vector<SeenMessage> OwnerWindow::Seen(UINT message) const {
    // Held for the whole copy, so a message recorded on another thread cannot move the vector's
    // elements during the loop.
    std::lock_guard<std::mutex> hold(lock);
    std::vector<SeenMessage> found;
    for (const SeenMessage& m : seen) {
        if (m.message == message) {
            found.push_back(m);
        }
    }
    return found;
}

LRESULT OwnerWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    {
        // Released before the base procedure runs: handling one message may send this window
        // another, and std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back({message, wParam, lParam});
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
