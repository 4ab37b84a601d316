// CWnd: the framework's window object. It holds the handle of one window and
// receives that window's messages through its message map.
//
// Every window of the framework has a handle (HWND), a class name, a title and a
// window procedure. The framework's own procedure finds the CWnd attached to the
// handle and calls its WindowProc, which dispatches WM_COMMAND to OnCommand,
// WM_NOTIFY to OnNotify and everything else to the message map, and falls back
// to DefWindowProc, the default handling of the window's kind. Replacing the
// procedure (SetWindowProc, CSubclassWnd) lets other code see every message first.
//
// Controls in a dialog are windows too; GetDlgItem gives the CWnd attached to
// the control: a member bound by DDX_Control (or SubclassDlgItem), otherwise an
// object of the control's class (CButton, CEdit, CStatic, CComboBox, CTreeCtrl,
// CSpinButtonCtrl) that the framework keeps for the control's life.
//
// All members are for the user-interface thread, except the handle-level ones
// noted in WindowApi.h (SendMessage, PostMessage, ShowWindow ...), and FromHandle,
// GetDlgItem, the window texts (SetWindowText, GetWindowText and the dialog
// item ones), CenterWindow, SetIcon and GetIcon: from another thread each of
// these is carried out on the user-interface thread while the caller waits.
// The window records behind the handles are touched on the user-interface
// thread only; a look-up of one from another thread ends the program.
#pragma once

#include "platform/ui/MessageMap.h"
#include "platform/ui/WindowApi.h"

#include <string>

class CMenu;
class CDataExchange;

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)

public:
    CWnd();
    ~CWnd() override; // destroys the window if it still exists
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr; // the window, or nullptr before creation and after destruction

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object attached to a handle (see the file comment); nullptr when the
    // handle names no window of this process.
    static CWnd* FromHandle(HWND hwnd);

    // Attaches this object to an existing window, so that FromHandle and the
    // window's messages reach it. Fails (FALSE) if this object has a window.
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Attaches this object to the dialog's control with that ID.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    // Creates a plain window (a top-level one when parent is nullptr and the
    // style has no WS_CHILD). rect is in screen coordinates for top-level
    // windows, in the parent's client coordinates for children.
    BOOL CreateEx(const char* className, const std::string& title, DWORD style, const RECT& rect,
                  CWnd* parent = nullptr, UINT id = 0);
    virtual BOOL DestroyWindow();

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // The message this thread is handling now; framework code may save, set and
    // restore it (window hooks do, so that code inside them sees their message).
    static MSG* GetCurrentMessage();
    // Makes a message the thread's current one for a scope, then puts the
    // previous one back.
    class CurrentMessageScope {
    public:
        CurrentMessageScope(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
        ~CurrentMessageScope();
        CurrentMessageScope(const CurrentMessageScope&) = delete;
        CurrentMessageScope& operator=(const CurrentMessageScope&) = delete;

    private:
        MSG saved;
    };

    // Texts, states, geometry.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    DWORD GetStyle() const;
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL SetForegroundWindow();
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT& rect, BOOL repaint = TRUE);
    void GetWindowRect(RECT* rect) const;
    void GetClientRect(RECT* rect) const;
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* GetParent() const;
    CWnd*
    GetTopLevelParent() const; // the top-level window this one belongs to (itself if top-level)
    void CenterWindow(CWnd* alternateOwner = nullptr);

    // Big (bigIcon TRUE) and small icon of a top-level window; the object does
    // not take ownership of the icon. Returns the icon set before.
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const;

    // The window's system menu (Alt+Space, or a right click on the window's
    // background): Restore, Minimize, Close and what the program appends. A
    // choice arrives as WM_SYSCOMMAND with the item's ID. revert TRUE puts the
    // standard menu back and returns nullptr. The menu belongs to the window.
    CMenu* GetSystemMenu(BOOL revert);

    // A message box owned by this window; caption nullptr is the application name.
    int MessageBox(const std::string& text, const char* caption = nullptr, UINT style = MB_OK);

    // Data exchange between the window's controls and its members: TRUE moves
    // from the controls into the members with validation (stops at the first
    // failed field, whose message has been shown; the focus is on that field,
    // its text selected), FALSE moves the members into the controls.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // The framework's help command of this window: the help topic of the
    // window's dialog template (HID_BASE_RESOURCE + template number).
    void OnHelp();

protected:
    // Message dispatch; see the file comment. Derived classes rarely override
    // these: they add map entries instead.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default handling of the current message (GetCurrentMessage).
    LRESULT Default();

    virtual void DoDataExchange(CDataExchange* dx);
    // Called after the window is gone (WM_NCDESTROY handled, handle detached);
    // a modeless window that owns itself deletes itself here.
    virtual void PostNcDestroy();
    // The help context of this window (0: none). Dialogs give HID_BASE_RESOURCE
    // plus their template number.
    virtual DWORD GetHelpContext() const;

    DECLARE_MESSAGE_MAP()

private:
    friend struct WindowDispatch; // the framework's window procedure
};
