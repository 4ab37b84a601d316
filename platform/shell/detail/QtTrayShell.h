// The desktop's notification area, through Qt's tray icons. Each icon that an
// owner adds becomes one tray icon; clicks on it reach the owner as its
// callback message, posted with the icon number in wParam and the mouse
// message in lParam:
//
//   click          WM_LBUTTONDOWN, WM_LBUTTONUP
//   double click   WM_LBUTTONDBLCLK, WM_LBUTTONUP
//   context click  WM_RBUTTONDOWN, WM_RBUTTONUP
//   middle click   WM_MBUTTONDOWN, WM_MBUTTONUP
//
// From its first request on, the shell watches whether the desktop has a
// notification area (every kAvailabilityInterval, on the user-interface
// thread); when one appears it posts "TaskbarCreated" to every top-level window
// (HWND_BROADCAST). Without a notification area adds fail, so an owner knows
// its icon is not shown and adds it again when the message comes.
//
// Requests made off the user-interface thread are carried out on it while the
// caller waits. Without a running framework every request fails.
#pragma once

#include "platform/shell/TrayShell.h"

#include <chrono>
#include <functional>
#include <memory>

class QSystemTrayIcon;

constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;

constexpr std::chrono::milliseconds kAvailabilityInterval{2000};

class QtTrayShell : public TrayShell {
public:
    // Whether a notification area is there now; by default Qt's answer.
    using Availability = std::function<bool()>;

    explicit QtTrayShell(Availability available = {});
    ~QtTrayShell() override;
    QtTrayShell(const QtTrayShell&) = delete;
    QtTrayShell& operator=(const QtTrayShell&) = delete;

    bool Notify(DWORD request, const TrayIconData& data) override;

    // Samples the availability now (the watch does so on its own); posts
    // "TaskbarCreated" when a notification area has appeared since the last
    // sample. The first sample only sets the starting point.
    void CheckAvailability();

    // The tray icon behind (owner, number), or nullptr; for tests that click it.
    QSystemTrayIcon* IconFor(HWND owner, UINT id) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// The process's desktop shell (created on first use).
TrayShell& DesktopTrayShell();
