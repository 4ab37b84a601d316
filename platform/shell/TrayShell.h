// The notification area as the program sees it: one request function that adds,
// modifies or deletes an icon, described by a small record, and answers with
// success or failure. An icon is known by its owner window and its number; the
// owner receives mouse events on the icon as its callback message (wParam the
// icon number, lParam the mouse message: WM_LBUTTONDOWN, WM_LBUTTONUP,
// WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP, ...).
//
// The shell in use is process-wide and replaceable: the desktop's notification
// area (QtTrayShell) by default, a recording shell in tests.
//
// When a notification area appears (at start or after the desktop's panel came
// back), the shell posts the registered message "TaskbarCreated" to every
// top-level window, so that owners can add their icons again.
#pragma once

#include "platform/ui/UiTypes.h"

#include <string>

// Requests.
constexpr DWORD NIM_ADD = 0x0;
constexpr DWORD NIM_MODIFY = 0x1;
constexpr DWORD NIM_DELETE = 0x2;

// Which fields of the record carry a value.
constexpr UINT NIF_MESSAGE = 0x1; // uCallbackMessage
constexpr UINT NIF_ICON = 0x2;    // hIcon
constexpr UINT NIF_TIP = 0x4;     // szTip

// The size the record's first and shortest form declares.
constexpr DWORD kTrayIconDataSize = 88;

// The name of the registered message raised when a notification area appears.
inline constexpr char kTaskbarCreatedMessage[] = "TaskbarCreated";

// One icon request. A field counts only when its NIF_ flag is set; for a modify
// request an unflagged field keeps its value.
struct TrayIconData {
    DWORD cbSize = kTrayIconDataSize;
    HWND hWnd = nullptr;       // the owner window
    UINT uID = 0;              // the icon's number for its owner
    UINT uFlags = 0;           // NIF_ flags
    UINT uCallbackMessage = 0; // message sent to the owner for mouse events
    HICON hIcon = nullptr;     // the image; not owned
    char szTip[64] = {};       // zero-terminated tip text, at most 63 characters
};

class TrayShell {
public:
    virtual ~TrayShell() = default;

    // Carries out one request. NIM_ADD fails when the icon exists already or no
    // notification area is there; NIM_MODIFY and NIM_DELETE fail when the icon
    // does not exist. True on success.
    virtual bool Notify(DWORD request, const TrayIconData& data) = 0;
};

// The shell in use: the one installed, else the desktop's (created on first use
// on the user-interface thread's framework).
TrayShell& CurrentTrayShell();

// Installs a shell (not owned; nullptr goes back to the desktop's). Returns the
// one installed before (nullptr when that was the desktop's).
TrayShell* SetTrayShell(TrayShell* shell);

// The text of a record's tip field (up to its terminating zero).
std::string TrayTipText(const TrayIconData& data);
