// CWnd, the framework's window procedure, window texts and DestroyWindow.
#include "platform/ui/CWnd.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

#include <cstdio>

#include "platform/ui/CDataExchange.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/DataExchangeFailure.h"
#include "platform/ui/UiCore.h"
#include "platform/ui/detail/FrameWidget.h"
#include "platform/ui/detail/ImageListData.h"
#include "platform/ui/detail/WindowRecord.h"

// Calls the protected dispatch of a window object for the framework procedure.
struct WindowDispatch {
    // WindowProc is protected and CWnd befriends only this struct, so the free procedure below
    // goes through here. The call is virtual, so an override in a derived class runs first.
    static LRESULT Call(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
        return wnd->WindowProc(message, wParam, lParam);
    }
    static void PostNcDestroy(CWnd* wnd) { wnd->PostNcDestroy(); }
};

namespace ui {
void PostNcDestroyOf(CWnd* wnd);
}

namespace ui {

// A handle without a record gives 0. A record with no object attached still gets the default
// handling of its kind, so a window works before Attach and after Detach.
LRESULT FrameworkWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* r = Find(hwnd);
    if (!r)
        return 0;
    CWnd* wnd = r->object;
    if (!wnd)
        return ::DefWindowProc(hwnd, message, wParam, lParam);
    // The scope has to span the dispatch, because Default() takes its message and parameters from
    // it. When a handler sends another message, the inner scope puts this one back as it ends.
    const CWnd::CurrentMessageScope scope(hwnd, message, wParam, lParam);
    // A handler may destroy the window and its object, so neither r nor wnd is used after this
    // call.
    const LRESULT result = WindowDispatch::Call(wnd, message, wParam, lParam);
    return result;
}

// The widget's type picks the property that counts as its text, and a widget of none of the listed
// types gives its window title. A combo box with no current entry (index -1) gives an empty
// string.
std::string TextOf(const WindowRecord* r) {
    QWidget* w = r->widget;
    if (!w)
        return {};
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        text = g->title();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        text = e->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        text = l->text();
    else if (auto* c = qobject_cast<QComboBox*>(w))
        text = c->currentIndex() >= 0 ? c->currentText() : QString();
    else
        text = w->windowTitle();
    return text.toStdString();
}

void SetTextOf(WindowRecord* r, const std::string& value) {
    QWidget* w = r->widget;
    if (!w)
        return;
    const QString text = QString::fromStdString(value);
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A drop-down list shows only its entries: select the one with that text.
        const int index = c->findText(text, Qt::MatchFixedString);
        // MatchFixedString ignores case, so "red" selects an entry "Red". Without a match findText
        // returns -1, which clears the selection.
        c->setCurrentIndex(index);
    } else {
        w->setWindowTitle(text);
        // Only a changed window title is published again; the texts of the control types above are
        // not.
        Publish(r);
    }
}

void SetOwnerWindow(QWidget* window, HWND owner) {
    WindowRecord* o = Find(owner);
    if (!o || !o->widget)
        return;
    // The owner may be given as a control; window() climbs to the top-level widget that holds it.
    QWidget* ownerTop = o->widget->window();
    // winId() makes Qt create the native window. Before that windowHandle() can be null, and there
    // would be nothing to set the transient parent on.
    window->winId();
    ownerTop->winId();
    if (window->windowHandle() && ownerTop->windowHandle())
        window->windowHandle()->setTransientParent(ownerTop->windowHandle());
}

} // namespace ui

using ui::Find;
using ui::WindowKind;
using ui::WindowRecord;

// Takes a window down in a fixed order: WM_DESTROY to the window, then its children completely,
// then WM_NCDESTROY, then the record, the widget and PostNcDestroy. Returns FALSE for an unknown
// handle, a window of another process, or one already being destroyed.
BOOL DestroyWindow(HWND hwnd) {
    BOOL done = FALSE;
    ui::core::Call([&] {
        WindowRecord* r = Find(hwnd);
        if (!r || r->kind == WindowKind::Remote || r->destroying)
            return;
        // Set before any message goes out, so a handler that calls DestroyWindow on the same
        // handle gets FALSE instead of starting over. The children read this flag too, as
        // parentGoing.
        r->destroying = true;
        if (r->widget && r->IsTopLevel())
            r->widget->hide();
        ui::Deliver(hwnd, WM_DESTROY, 0, 0);
        // A copy, because each child erases itself from its parent's list while this loop runs.
        const std::vector<HWND> children = Find(hwnd)->children;
        for (HWND child : children)
            DestroyWindow(child);
        ui::Deliver(hwnd, WM_NCDESTROY, 0, 0);

        // Handlers have run since the first lookup and may have attached or detached an object, so
        // the record and its object are read afresh.
        r = Find(hwnd);
        CWnd* wnd = r->object;
        const bool wndIsOwn = wnd && wnd == r->ownObject.get();
        // With a member bound to a control, object and ownObject are two different objects. Both
        // lose the handle, so that neither destructor acts on it later.
        if (r->ownObject)
            r->ownObject->m_hWnd = nullptr;
        if (wnd)
            wnd->m_hWnd = nullptr;
        bool parentGoing = false;
        if (WindowRecord* p = Find(r->parent)) {
            std::erase(p->children, hwnd);
            parentGoing = p->destroying;
        }
        // Taken out of the record before that is removed. The QPointer turns null by itself if the
        // widget is deleted in the meantime.
        QPointer<QWidget> widget = r->widget;
        ui::RemoveRecord(hwnd);
        // The deletion is deferred because this may run inside one of the widget's own events. A
        // child whose parent is going too is left to Qt, which deletes child widgets with their
        // parent: a dialog with three controls queues one deletion, not four.
        if (widget && !parentGoing)
            widget->deleteLater();
        // Comes last because PostNcDestroy may delete the object; wnd must not be used after it.
        // The framework's own control object gets no such call.
        if (wnd && !wndIsOwn)
            ui::PostNcDestroyOf(wnd);
        done = TRUE;
    });
    return done;
}

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// Acts only if the framework runs and this object is still the one attached. An object that
// deletes itself in PostNcDestroy has a null m_hWnd by then and returns at once. In a destructor
// virtual calls stop at CWnd, so overrides in derived classes no longer see the messages sent
// here.
CWnd::~CWnd() {
    if (!m_hWnd || !ui::core::Running())
        return;
    WindowRecord* r = Find(m_hWnd);
    if (!r || r->object != this)
        return;
    if (r->ownObject)
        Detach(); // a control lives on with its dialog
    else
        DestroyWindow();
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    CWnd* wnd = nullptr;
    ui::core::Call([&] {
        WindowRecord* r = Find(hwnd);
        wnd = r && r->kind != WindowKind::Remote ? r->object : nullptr;
    });
    return wnd;
}

// Takes the place of the object attached before, which is not told and keeps its m_hWnd. That is
// why Detach and the destructor check that the record still points to them.
BOOL CWnd::Attach(HWND hwnd) {
    if (m_hWnd)
        return FALSE;
    WindowRecord* r = Find(hwnd);
    if (!r || r->kind == WindowKind::Remote)
        return FALSE;
    r->object = this;
    m_hWnd = hwnd;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    // A control falls back to the object the framework keeps for it; another window is left
    // without one and gets default handling.
    if (WindowRecord* r = Find(hwnd); r && r->object == this)
        r->object = r->ownObject ? r->ownObject.get() : nullptr;
    m_hWnd = nullptr;
    return hwnd;
}

// Also FALSE when the parent is null, has no such control, or this object already has a window.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND control = parent ? ::GetDlgItem(parent->m_hWnd, int(id)) : nullptr;
    return control ? Attach(control) : FALSE;
}

// Works only on the user-interface thread and for an object without a window. The record is linked
// to its parent and bound to the widget first, and the window is shown last.
BOOL CWnd::CreateEx(const char* className, const std::string& title, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id) {
    if (m_hWnd || !ui::core::IsUiThread())
        return FALSE;
    // WS_CHILD counts only with a parent that has a window; otherwise the window becomes
    // top-level. A parent given without WS_CHILD becomes the owner.
    const bool child = (style & WS_CHILD) && parent && parent->m_hWnd;
    WindowRecord* p = child ? Find(parent->m_hWnd) : nullptr;
    auto* widget = new ui::FrameWidget(p ? p->widget.data() : nullptr);
    WindowRecord* r =
        ui::NewRecord(WindowKind::Plain, className && *className ? className : "Window");
    r->style = style;
    r->id = int(id);
    if (p) {
        r->parent = p->handle;
        p->children.push_back(r->handle);
    }
    ui::BindWidget(r, widget);
    widget->setWindowTitle(QString::fromStdString(title));
    // right and bottom lie just outside the rectangle: left 10 and right 110 give a width of 100.
    widget->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (!child && parent && parent->m_hWnd)
        ui::SetOwnerWindow(widget, parent->m_hWnd);
    // Attached before the window is published and shown, so that messages from then on reach this
    // object.
    r->object = this;
    m_hWnd = r->handle;
    ui::Publish(r);
    if (style & WS_VISIBLE)
        widget->show();
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

// Here and in the wrappers below, the :: selects the free function; the plain name would find the
// member itself.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

// One slot per thread, zeroed until the first message. The pointer stays valid for the thread's
// life, but its contents change with each scope.
MSG* CWnd::GetCurrentMessage() {
    thread_local MSG current;
    return &current;
}

// The old message is copied in the initializer, before the body overwrites the slot.
CWnd::CurrentMessageScope::CurrentMessageScope(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam)
    : saved(*GetCurrentMessage()) {
    MSG* current = GetCurrentMessage();
    current->hwnd = hwnd;
    current->message = message;
    current->wParam = wParam;
    current->lParam = lParam;
    current->time = GetMessageTime();
    POINT cursor;
    // If the cursor position cannot be had, pt keeps the value of the previous message.
    if (GetCursorPos(&cursor))
        current->pt = cursor;
}

CWnd::CurrentMessageScope::~CurrentMessageScope() {
    *GetCurrentMessage() = saved;
}

void CWnd::SetWindowText(const std::string& text) {
    HWND hwnd = m_hWnd;
    ui::core::Call([&] {
        if (WindowRecord* r = Find(hwnd))
            ui::SetTextOf(r, text);
    });
}

std::string CWnd::GetWindowText() const {
    std::string text;
    HWND hwnd = m_hWnd;
    // The lambda fills a local by reference and the text is returned right after, so this relies
    // on Call coming back only when the lambda has run. An unknown handle gives an empty string.
    ui::core::Call([&] {
        if (WindowRecord* r = Find(hwnd))
            text = ui::TextOf(r);
    });
    return text;
}

void CWnd::SetDlgItemText(int id, const std::string& text) {
    if (CWnd* item = GetDlgItem(id))
        item->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int id) const {
    CWnd* item = GetDlgItem(id);
    return item ? item->GetWindowText() : std::string();
}

CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id)); // each runs on the user-interface thread
}
int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}
DWORD CWnd::GetStyle() const {
    return ::GetWindowStyle(m_hWnd);
}
BOOL CWnd::ShowWindow(int command) {
    return ::ShowWindow(m_hWnd, command);
}
BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}
BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}
BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::SetForegroundWindow() {
    return ::SetForegroundWindow(m_hWnd);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(const RECT& rect, BOOL repaint) {
    ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 repaint);
}

void CWnd::GetWindowRect(RECT* rect) const {
    ::GetWindowRect(m_hWnd, rect);
}
void CWnd::GetClientRect(RECT* rect) const {
    ::GetClientRect(m_hWnd, rect);
}
void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, erase);
}
void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}
CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}
CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

// Climbs the parent records and starts with the window itself. The result is nullptr if the chain
// breaks or the top-level window has no object attached.
CWnd* CWnd::GetTopLevelParent() const {
    WindowRecord* r = Find(m_hWnd);
    while (r && !r->IsTopLevel())
        r = Find(r->parent);
    return r ? r->object : nullptr;
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    HWND hwnd = m_hWnd;
    HWND ownerHwnd = alternateOwner ? alternateOwner->m_hWnd : nullptr;
    ui::core::Call([&] {
        WindowRecord* r = Find(hwnd);
        if (!r || !r->widget)
            return;
        QWidget* w = r->widget;
        QRect area;
        WindowRecord* owner = ownerHwnd ? Find(ownerHwnd) : nullptr;
        if (owner && owner->widget && owner->widget->isVisible())
            area = owner->widget->window()->frameGeometry();
        else if (QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        if (area.isValid())
            w->move(area.center() -
                    QPoint(w->frameGeometry().width() / 2, w->frameGeometry().height() / 2));
    });
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    HICON previous = nullptr;
    HWND hwnd = m_hWnd;
    ui::core::Call([&] {
        WindowRecord* r = Find(hwnd);
        if (!r)
            return;
        HICON& slot = bigIcon ? r->bigIcon : r->smallIcon;
        previous = slot;
        slot = icon;
        if (r->widget) {
            QIcon qicon;
            for (HICON h : {r->smallIcon, r->bigIcon})
                if (const ui::IconData* d = ui::IconDataOf(h))
                    qicon.addPixmap(QPixmap::fromImage(d->image));
            r->widget->setWindowIcon(qicon);
        }
    });
    return previous;
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
    HICON icon = nullptr;
    HWND hwnd = m_hWnd;
    ui::core::Call([&] {
        if (WindowRecord* r = Find(hwnd))
            icon = bigIcon ? r->bigIcon : r->smallIcon;
    });
    return icon;
}

// The menu is built on first request and kept in the record with whatever the program appends. A
// revert only drops it, and the next call with FALSE builds the standard one; pointers obtained
// earlier must not be used after that.
CMenu* CWnd::GetSystemMenu(BOOL revert) {
    WindowRecord* r = Find(m_hWnd);
    if (!r || !(r->style & WS_SYSMENU))
        return nullptr;
    if (revert) {
        r->systemMenu.reset();
        return nullptr;
    }
    if (!r->systemMenu) {
        auto menu = std::make_unique<CMenu>();
        menu->CreatePopupMenu();
        menu->AppendMenu(MF_STRING, SC_RESTORE, "&Restore");
        if (r->style & WS_MINIMIZEBOX)
            menu->AppendMenu(MF_STRING, SC_MINIMIZE, "Mi&nimize");
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, SC_CLOSE, "&Close");
        r->systemMenu = std::move(menu);
    }
    return r->systemMenu.get();
}

int CWnd::MessageBox(const std::string& text, const char* caption, UINT style) {
    CWinApp* app = GetApplication();
    // Only a null caption falls back to the application name; an empty string stays an empty
    // caption.
    const std::string title = caption ? caption : app ? app->m_pszAppName : std::string();
    return ::MessageBox(m_hWnd, text, title, style);
}

// A failed field throws out of DoDataExchange, which skips the fields after it. Nothing is rolled
// back here, and other exceptions pass through to the caller.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const ui::DataExchangeFailure&) {
        return FALSE;
    }
    return TRUE;
}

void CWnd::OnHelp() {
    DWORD context = 0;
    // The nearest window with a non-zero context wins: a button giving 0 inside a dialog giving 5
    // asks for topic 5.
    for (WindowRecord* r = Find(m_hWnd); r && !context; r = Find(r->parent))
        if (r->object)
            context = r->object->GetHelpContext();
    if (CWinApp* app = GetApplication()) {
        if (context)
            app->WinHelp(context, HELP_CONTEXT);
        else
            app->WinHelp(0, HELP_FINDER);
    }
}

// WM_COMMAND and WM_NOTIFY have their own lookups and never reach FindMessage, so a plain message
// entry for either would not be called.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam))
            return 0;
        return DefWindowProc(message, wParam, lParam);
    }
    if (message == WM_NOTIFY) {
        LRESULT result = 0;
        // OnNotify reads the header through lParam, so a zero one goes straight to the default
        // handling.
        if (lParam && OnNotify(wParam, lParam, &result))
            return result;
        return DefWindowProc(message, wParam, lParam);
    }
    if (const MessageMapEntry* e = GetMessageMap()->FindMessage(message)) {
        LRESULT result = 0;
        e->call(this, wParam, lParam, &result);
        return result;
    }
    return DefWindowProc(message, wParam, lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    // The low word is the ID and the high word the notification code: 0x00010064 is ID 100 with
    // code 1.
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (OnCmdMsg(id, code))
        return TRUE;
    // Commands nobody in a top-level window handles go to the application.
    WindowRecord* r = Find(m_hWnd);
    // Code 0 marks a plain command. Control notifications with another code, and commands in child
    // windows, are not offered to the application.
    if (r && r->IsTopLevel() && code == 0)
        if (CWinApp* app = GetApplication())
            return app->OnCmdMsg(id, code);
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    // The notification structures begin with an NMHDR, so the entry can be found by code and
    // sender before the handler casts lParam to the full type.
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    const MessageMapEntry* e = GetMessageMap()->FindNotify(header->code, header->idFrom);
    if (!e)
        return FALSE;
    e->call(this, header->idFrom, lParam, result);
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Meant for use inside a handler: it repeats the current message with its original parameters,
// whatever the handler did to its own copies.
LRESULT CWnd::Default() {
    const MSG* m = GetCurrentMessage();
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

void CWnd::DoDataExchange(CDataExchange*) {}
void CWnd::PostNcDestroy() {}
// 0 makes OnHelp go on to the parent window.
DWORD CWnd::GetHelpContext() const {
    return 0;
}

namespace ui {
void PostNcDestroyOf(CWnd* wnd) {
    WindowDispatch::PostNcDestroy(wnd);
}
} // namespace ui
