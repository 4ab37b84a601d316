// A framework session and a top-level window that records every message its
// own procedure receives: the owner of the notification icons under test.
// Shared by the tray and the shell tests.
#pragma once

#include "platform/ui/CWinApp.h"
#include "platform/ui/CWnd.h"

#include <mutex>
#include <vector>

struct SeenMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    friend bool operator==(const SeenMessage&, const SeenMessage&) = default;
};

class OwnerWindow : public CWnd {
public:
    OwnerWindow(); // creates the window (the framework must be running)

    // The messages seen so far with this number, in order.
    std::vector<SeenMessage> Seen(UINT message) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    mutable std::mutex lock;
    std::vector<SeenMessage> seen;
};

// Starts the framework for a test and ends it again.
class FrameworkSession {
public:
    FrameworkSession();
    ~FrameworkSession();
    FrameworkSession(const FrameworkSession&) = delete;
    FrameworkSession& operator=(const FrameworkSession&) = delete;

private:
    CWinApp app{"Corvex tray tests"};
};
