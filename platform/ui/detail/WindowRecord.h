// The framework's table of windows (internal to platform/ui): one record per
// handle, holding the window's widget, class name, procedure, attached object,
// control ID, style, parent and children. Handles are serial numbers that are
// never reused, so a stale handle (a post that arrives after its window is gone)
// names no window instead of a different one.
//
// Records are created, looked up, changed and removed on the user-interface
// thread only: a record is read and written there without a lock of its own.
// Other threads only ask whether a handle exists, and read the directory of
// top-level windows (handle, class, title) that the cross-process window search
// publishes; both under the table's lock. Whatever else they need of a window
// they ask the user-interface thread for (ui::core::Call).
#pragma once

#include "platform/ui/UiTypes.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class CWnd;
class CMenu;

namespace ui {

enum class WindowKind {
    Plain,  // CWnd::CreateEx
    Dialog, // CDialog (also property pages)
    Sheet,  // CPropertySheet
    Button,
    Edit,
    Static,
    ComboBox,
    TreeView,
    ListView,
    UpDown,
    Remote, // a window of another process, found by FindWindow
};

struct WindowRecord {
    HWND handle = nullptr;
    WindowKind kind = WindowKind::Plain;
    QPointer<QWidget> widget;
    std::string className;
    WNDPROC proc = nullptr;          // the installed window procedure
    CWnd* object = nullptr;          // where the framework procedure sends messages
    std::unique_ptr<CWnd> ownObject; // the framework's object for a control
    HWND parent = nullptr;
    int id = 0;
    DWORD style = 0;
    std::vector<HWND> children; // in creation (template) order
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    std::unique_ptr<CMenu> systemMenu;
    bool destroying = false;

    // Remote windows: where to reach them and what the search saw.
    std::string remoteSocket;
    unsigned long remoteId = 0;
    std::string remoteTitle;

    bool IsTopLevel() const { return parent == nullptr && !(style & WS_CHILD); }
};

// One entry of the published directory of top-level windows.
struct TopLevelEntry {
    HWND handle;
    std::string className;
    std::string title;
};

// Creates a record with a new handle (user-interface thread).
WindowRecord* NewRecord(WindowKind kind, const std::string& className);
// The record of a handle, or nullptr. User-interface thread only: on any other
// thread (and while the framework is not running, when there is none) it
// writes a line naming the handle on standard error and ends the program.
WindowRecord* Find(HWND hwnd);
// The record of a framework widget, or nullptr.
WindowRecord* FindByWidget(const QWidget* widget);
// Binds the widget to the record (for FindByWidget).
void BindWidget(WindowRecord* record, QWidget* widget);
// Removes the record and frees it (user-interface thread).
void RemoveRecord(HWND hwnd);
// Whether the handle names a window; any thread.
bool Exists(HWND hwnd);

// Where to reach a window of another process, copied under the table's lock so
// that any thread may ask; false for any other handle.
struct RemoteAddress {
    std::string socket;
    unsigned long id = 0;
};
bool RemoteOf(HWND hwnd, RemoteAddress& out);
// The handles of all top-level windows of this process, in creation order.
std::vector<HWND> TopLevelWindows();
// Updates the published title/class of a top-level window (after SetWindowText).
void Publish(WindowRecord* record);
// The published directory; any thread.
std::vector<TopLevelEntry> PublishedWindows();
// Every handle, newest first (for shutting down).
std::vector<HWND> AllWindows();

// The framework's window procedure: sends the message to the attached object's
// WindowProc, or to the default handling when no object is attached.
LRESULT FrameworkWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Delivers a message through the window's installed procedure (user-interface
// thread); 0 for an unknown handle.
LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Sends WM_COMMAND (notification code, control) to the control's parent.
void NotifyCommand(HWND control, UINT code);
// Sends WM_NOTIFY with the record to the control's parent; returns the result.
LRESULT NotifyParent(HWND control, NMHDR* header);

} // namespace ui

namespace ui {

// The text of a window by its kind: the title of a frame window, the caption of
// a button, the contents of an edit or label, the selected entry of a combo box.
std::string TextOf(const WindowRecord* record);
void SetTextOf(WindowRecord* record, const std::string& text);

// Makes a top-level framework window a transient of its owner (stays above it)
// without making it a Qt child, so disabling the owner never disables it.
void SetOwnerWindow(QWidget* window, HWND owner);

} // namespace ui

namespace ui {

// The widget of a window of this process as a Qt class, or nullptr.
template <class W> W* WidgetAs(HWND hwnd) {
    WindowRecord* r = Find(hwnd);
    return r ? qobject_cast<W*>(r->widget.data()) : nullptr;
}

} // namespace ui
