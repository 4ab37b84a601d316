// CSubclassWnd: hook chains on windows. See CSubclassWnd.h.
//
// The hook registry maps a window handle to the head of its chain (the hook
// installed last). A window is in the registry exactly while at least one hook
// watches it, and exactly then its procedure is HookProc.
#include "General/ui/CSubclassWnd.h"

#include <map>

#include "platform/ui/CWnd.h"

namespace {

std::map<HWND, CSubclassWnd*>& Registry() {
    static std::map<HWND, CSubclassWnd*> heads; // window -> head hook
    return heads;
}

CSubclassWnd* HeadOf(HWND hwnd) {
    auto it = Registry().find(hwnd);
    return it == Registry().end() ? nullptr : it->second;
}

} // namespace

IMPLEMENT_DYNAMIC(CSubclassWnd, CObject)

CSubclassWnd::CSubclassWnd() = default;

CSubclassWnd::~CSubclassWnd() {
    if (hookedWindow)
        Remove();
}

BOOL CSubclassWnd::Watch(CWnd* window) {
    if (hookedWindow)
        Remove(); // one window at a time; installing twice would loop the chain
    if (window && window->m_hWnd)
        Install(window);
    return TRUE;
}

void CSubclassWnd::Install(CWnd* window) {
    const HWND hwnd = window->m_hWnd;
    CSubclassWnd* head = HeadOf(hwnd);
    nextHook = head;
    Registry()[hwnd] = this;
    if (head)
        previousProc = head->previousProc;
    else
        previousProc = SetWindowProc(hwnd, &CSubclassWnd::HookProc);
    hookedWindow = window;
}

void CSubclassWnd::Remove() {
    const HWND hwnd = hookedWindow->m_hWnd;
    CSubclassWnd* head = HeadOf(hwnd);
    if (head == this) {
        if (nextHook) {
            Registry()[hwnd] = nextHook;
        } else {
            Registry().erase(hwnd);
            SetWindowProc(hwnd, previousProc);
        }
    } else {
        for (CSubclassWnd* h = head; h; h = h->nextHook) {
            if (h->nextHook == this) {
                h->nextHook = nextHook;
                break;
            }
        }
    }
    hookedWindow = nullptr;
    previousProc = nullptr;
    nextHook = nullptr;
}

LRESULT CSubclassWnd::OnHookedMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (nextHook)
        return nextHook->OnHookedMessage(message, wParam, lParam);
    return CallWindowProc(previousProc, hookedWindow ? hookedWindow->m_hWnd : nullptr, message,
                          wParam, lParam);
}

LRESULT CSubclassWnd::HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Code running inside a hook sees this message as the current one.
    const CWnd::CurrentMessageScope scope(hwnd, message, wParam, lParam);
    CSubclassWnd* head = HeadOf(hwnd);
    LRESULT result = 0;
    if (!head) {
        result = DefWindowProc(hwnd, message, wParam, lParam);
    } else if (message == WM_NCDESTROY) {
        // The window is going: every hook comes off (the last removal gives the
        // window its procedure back), then that procedure sees WM_NCDESTROY.
        const WNDPROC original = head->previousProc;
        while (CSubclassWnd* h = HeadOf(hwnd))
            h->Watch(nullptr);
        result = CallWindowProc(original, hwnd, message, wParam, lParam);
    } else {
        result = head->OnHookedMessage(message, wParam, lParam);
    }
    return result;
}
