// The handle-level interface of the window framework: messages, window states,
// window procedures, registered message numbers, window search (this process
// and other processes of the same user), and a few system services.
//
// Threads: the user-interface thread is the thread that started the framework
// (StartFramework). SendMessage and every function here may be called from any
// thread; off the user-interface thread they are carried out on it while the
// caller waits. The user-interface thread handles these requests inside every
// loop it runs, modal dialogs, message boxes and pop-up menus included, so a
// worker's SendMessage is answered while the user-interface thread shows a box.
// PostMessage only queues and returns at once.
//
// A handle found by FindWindow may name a window of another process; such a
// handle takes PostMessage of WM_NULL and the WM_USER range, ShowWindow with
// SW_RESTORE/SW_SHOW/SW_SHOWNORMAL and SetForegroundWindow, and answers
// IsWindow, GetClassName and GetWindowText with what the search saw.
#pragma once

#include "platform/ui/UiTypes.h"

#include <functional>
#include <string>

// Delivers the message to the window's procedure and returns its result. From
// another thread the caller waits until the user-interface thread has handled
// it. Returns 0 for a handle that names no window of this process, and when
// the framework is not running.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Queues the message for the window; it is handled later by the user-interface
// thread's loop (any loop). TRUE when queued. A handle of another process's
// window delivers WM_NULL and WM_USER..WM_APP-1 messages to it (lParam and
// wParam as numbers); others give FALSE. HWND_BROADCAST queues the message for
// every top-level window of this process.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Queues a request that ends the outermost loop (CWinApp::Run) with this exit
// code; modal loops still running end first (their dialogs return IDCANCEL).
void PostQuitMessage(int exitCode);

// Runs the function on the user-interface thread later, from any loop.
void PostTask(std::function<void()> task);

// The message number registered under this name (compared without letter case);
// the same name always gives the same number in this process.
UINT RegisterWindowMessage(const std::string& name);

// Window procedures. SetWindowProc installs proc and returns the one it replaces;
// CallWindowProc calls a procedure for a window; DefWindowProc is the framework's
// default handling of a message for the window's kind.
WNDPROC GetWindowProc(HWND hwnd);
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Window facts and states.
BOOL IsWindow(HWND hwnd);
std::string GetClassName(HWND hwnd);
std::string GetWindowText(HWND hwnd);
BOOL SetWindowText(HWND hwnd, const std::string& text);
DWORD GetWindowStyle(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command); // result: whether it was visible before
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd); // minimized
BOOL SetForegroundWindow(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable); // result: whether it was disabled before
BOOL IsWindowEnabled(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint = TRUE);
BOOL GetWindowRect(HWND hwnd, RECT* rect); // screen coordinates, frame included
BOOL GetClientRect(HWND hwnd, RECT* rect); // left and top are 0
BOOL InvalidateRect(HWND hwnd, BOOL erase = TRUE);
BOOL UpdateWindow(HWND hwnd);  // paints now what is invalid
BOOL DestroyWindow(HWND hwnd); // WM_DESTROY, the children, then WM_NCDESTROY
HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
HWND SetFocus(HWND hwnd); // result: the window that had the focus
HWND GetFocus();
HWND GetActiveWindow(); // the active top-level window of this process, if any

// The first top-level window whose class name (without letter case) and title
// (exactly) match; nullptr or an empty className means any class, nullptr title
// means any title. Windows of this process are searched first, then those of the
// other running processes of this user (the per-user window directory in
// locations::UsableRuntimeDir()/windows). nullptr when none matches.
HWND FindWindow(const char* className, const char* title);

// The cursor position in screen coordinates.
BOOL GetCursorPos(POINT* point);
// SM_CXICON and friends.
int GetSystemMetrics(int index);
// Milliseconds since the framework started (MSG::time).
DWORD GetMessageTime();
