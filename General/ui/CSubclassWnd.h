// CSubclassWnd: lets an object see every message of a window before the
// window's own procedure does, without deriving from the window's class.
//
// Any number of hooks can watch one window; they form a chain whose head is the
// hook installed last, which sees each message first. A hook passes a message
// on by calling the base OnHookedMessage: to the next hook of the chain, and
// after the last one to the procedure the window had before the first hook.
// While a window has at least one hook its procedure is the shared replacement
// procedure of this class; removing the last hook gives the window its own
// procedure back. When the window is destroyed (WM_NCDESTROY) every hook is
// removed and the window's own procedure still receives WM_NCDESTROY.
//
// Hooks are installed, removed and called on the user-interface thread.
#pragma once

#include "platform/core/CObject.h"
#include "platform/ui/UiTypes.h"

class CWnd;

class CSubclassWnd : public CObject {
    DECLARE_DYNAMIC(CSubclassWnd)

public:
    CSubclassWnd();
    // Removes the hook if it is still installed, so a forgotten hook never
    // leaves a dangling entry in the chain.
    ~CSubclassWnd() override;
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;

    // With a window: installs this hook on it (removing it first from a window it
    // watches already). With nullptr: removes this hook. Returns TRUE.
    BOOL Watch(CWnd* window);
    BOOL IsWatching() const { return hookedWindow != nullptr; }

    // Sees each message of the watched window. The base version passes it on
    // (next hook, else the window's previous procedure) and returns that result.
    virtual LRESULT OnHookedMessage(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    CWnd* hookedWindow = nullptr;     // the window watched, or none
    WNDPROC previousProc = nullptr;   // the window's procedure before the chain
    CSubclassWnd* nextHook = nullptr; // the hook installed before this one

private:
    void Install(CWnd* window);
    void Remove();
    static LRESULT HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};
