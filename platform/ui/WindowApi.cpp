// The handle-level functions of WindowApi.h. Off the user-interface thread,
// each is carried out there while the caller waits (ui::core::Call).
#include "platform/ui/WindowApi.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <strings.h>

#include "platform/ui/CWnd.h"
#include "platform/ui/UiCore.h"
#include "platform/ui/detail/FrameWidget.h"
#include "platform/ui/detail/WindowDirectory.h"
#include "platform/ui/detail/WindowRecord.h"

namespace {

using ui::Find;
using ui::WindowKind;
using ui::WindowRecord;

// Runs fn on the user-interface thread and returns its result (fallback when
// the framework is not running).
template <class R, class F> R OnUi(F fn, R fallback) {
    // The lambda may refer to locals because Call returns only once it has run or been refused. In
    // the second case result still holds the fallback.
    R result = fallback;
    ui::core::Call([&] { result = fn(); });
    return result;
}

// Finds a record only if its kind is not Remote. Functions built on this treat a remote handle
// like an unknown one and return their failure value.
WindowRecord* Local(HWND hwnd) {
    WindowRecord* r = Find(hwnd);
    return r && r->kind != WindowKind::Remote ? r : nullptr;
}

// Null for an unknown or remote handle and also for a record whose widget is gone, so callers need
// just one test.
QWidget* WidgetOf(HWND hwnd) {
    WindowRecord* r = Local(hwnd);
    return r ? r->widget.data() : nullptr;
}

// Set when the program's static objects are initialised; GetMessageTime counts from here.
const auto startTime = std::chrono::steady_clock::now();

} // namespace

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        // The list of windows is read inside the call, on the user-interface thread, and the
        // sender waits until each listed window has been served. Their results are dropped.
        ui::core::Call([&] {
            for (HWND top : ui::TopLevelWindows())
                ui::Deliver(top, message, wParam, lParam);
        });
        return 0;
    }
    // A handle that names no window is answered at once, without waiting for
    // the user-interface thread.
    if (!ui::Exists(hwnd))
        return 0;
    return OnUi<LRESULT>([&] { return ui::Deliver(hwnd, message, wParam, lParam); }, 0);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The arguments are copied, as the work runs after this function has returned; a pointer in
    // lParam must stay valid until then. TRUE means queued, not delivered, and the windows are
    // listed only when the work runs.
    if (hwnd == HWND_BROADCAST)
        return ui::core::Post([=] {
            for (HWND top : ui::TopLevelWindows())
                ui::Deliver(top, message, wParam, lParam);
        });
    if (!hwnd || !ui::Exists(hwnd))
        return FALSE;
    // A remote window does not go through this process's queue; the directory carries the message
    // to its address.
    if (ui::RemoteAddress remote; ui::RemoteOf(hwnd, remote))
        return ui::directory::Post(remote, message, wParam, lParam);
    return ui::core::Post([=] { ui::Deliver(hwnd, message, wParam, lParam); });
}

void PostQuitMessage(int exitCode) {
    // Queued even when called on the user-interface thread: RequestQuit touches the loop list,
    // which belongs to that thread, and work posted earlier still runs first.
    ui::core::Post([exitCode] { ui::core::RequestQuit(exitCode); });
}

void PostTask(std::function<void()> task) {
    ui::core::Post(std::move(task));
}

// Gives equal names, letter case aside, the same number for as long as the process runs. With
// "Ping" registered first, it gets 0xC000, "PING" gets 0xC000 again, and "Pong" gets 0xC001.
UINT RegisterWindowMessage(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, UINT> numbers;
    static UINT next = kFirstRegisteredMessage;
    std::string key;
    for (char c : name)
        key += char(std::tolower(static_cast<unsigned char>(c)));
    std::lock_guard<std::mutex> hold(lock);
    auto it = numbers.find(key);
    if (it != numbers.end())
        return it->second;
    // Once 0xFFFF has been handed out, new names get 0, while names already known keep their
    // numbers.
    if (next > kLastRegisteredMessage)
        return 0;
    numbers.emplace(key, next);
    return next++;
}

WNDPROC GetWindowProc(HWND hwnd) {
    return OnUi<WNDPROC>(
        [&]() -> WNDPROC {
            WindowRecord* r = Local(hwnd);
            return r ? r->proc : nullptr;
        },
        nullptr);
}

// Returns the procedure that was installed before, which the new one needs for CallWindowProc. A
// null proc changes nothing and returns null, so a window cannot lose its procedure this way.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc) {
    return OnUi<WNDPROC>(
        [&]() -> WNDPROC {
            WindowRecord* r = Local(hwnd);
            if (!r || !proc)
                return nullptr;
            WNDPROC previous = r->proc;
            r->proc = proc;
            return previous;
        },
        nullptr);
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// What a window does with a message its own procedure does not handle. It looks the record up
// directly, without OnUi, so it belongs on the user-interface thread, where window procedures run.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* r = Local(hwnd);
    if (!r)
        return 0;
    switch (message) {
    case WM_CLOSE:
        // A dialog or sheet is not destroyed here but gets the command of its Cancel button, so
        // closing and cancelling take the same path through its handlers.
        if (r->kind == WindowKind::Dialog || r->kind == WindowKind::Sheet)
            ui::Deliver(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        else
            DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command: 0xF063 is handled as 0xF060, SC_CLOSE.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Sent as a message, not carried out here, so the window's own procedure sees WM_CLOSE
            // first and may keep the window open.
            ui::Deliver(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_PAINT:
        // The default painting is requested only while this very window is being painted. A
        // WM_PAINT sent at another time has no effect here.
        if (ui::FrameWidget::CurrentPaintTarget() == r->widget.data())
            ui::FrameWidget::RequestDefaultPaint();
        return 0;
    case WM_SETICON: {
        // A non-zero wParam selects the big icon, zero the small one. The old handle is returned,
        // so the caller can put it back later.
        HICON previous = wParam ? r->bigIcon : r->smallIcon;
        (wParam ? r->bigIcon : r->smallIcon) = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    default:
        return 0;
    }
}

// Answered on the calling thread, without waiting for the user-interface thread.
BOOL IsWindow(HWND hwnd) {
    return hwnd && ui::Exists(hwnd);
}

std::string GetClassName(HWND hwnd) {
    return OnUi<std::string>(
        [&]() -> std::string {
            // Find instead of Local, so a remote window's class name is given too.
            WindowRecord* r = Find(hwnd);
            return r ? r->className : std::string();
        },
        std::string());
}

std::string GetWindowText(HWND hwnd) {
    return OnUi<std::string>(
        [&]() -> std::string {
            WindowRecord* r = Find(hwnd);
            if (!r)
                return {};
            // A remote window has its title stored in the record; for the others the text is
            // fetched through TextOf.
            return r->kind == WindowKind::Remote ? r->remoteTitle : ui::TextOf(r);
        },
        std::string());
}

BOOL SetWindowText(HWND hwnd, const std::string& text) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            WindowRecord* r = Local(hwnd);
            if (!r)
                return FALSE;
            ui::SetTextOf(r, text);
            return TRUE;
        },
        FALSE);
}

DWORD GetWindowStyle(HWND hwnd) {
    return OnUi<DWORD>(
        [&]() -> DWORD {
            WindowRecord* r = Local(hwnd);
            if (!r)
                return 0;
            // These three bits follow the widget's present state, not the style kept in the
            // record. A stored WS_CHILD | WS_VISIBLE (0x50000000) comes back as 0x40000000 while
            // the widget is hidden and enabled. Without a widget all three stay clear.
            DWORD style = r->style & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE);
            if (r->widget) {
                if (r->widget->isVisible())
                    style |= WS_VISIBLE;
                if (!r->widget->isEnabled())
                    style |= WS_DISABLED;
                if (r->widget->isMinimized())
                    style |= WS_MINIMIZE;
            }
            return style;
        },
        0);
}

BOOL ShowWindow(HWND hwnd, int command) {
    if (ui::RemoteAddress remote; ui::RemoteOf(hwnd, remote))
        return ui::directory::Show(remote, command);
    return OnUi<BOOL>(
        [&]() -> BOOL {
            QWidget* w = WidgetOf(hwnd);
            if (!w)
                return FALSE;
            // The result tells whether the window was visible before, not whether the command
            // worked: showing a hidden window returns FALSE, as does an unknown handle.
            const BOOL wasVisible = w->isVisible();
            switch (command) {
            case SW_HIDE:
                w->hide();
                break;
            case SW_MINIMIZE:
            case SW_SHOWMINIMIZED:
                w->showMinimized();
                break;
            case SW_RESTORE:
            case SW_SHOWNORMAL:
                // showNormal is kept for minimized windows, because it would also take a maximized
                // window back to its normal size.
                if (w->isMinimized())
                    w->showNormal();
                else
                    w->show();
                if (w->isWindow())
                    w->activateWindow();
                break;
            case SW_SHOWNA:
                // Set for this one show only; left on, it would keep later shows from activating
                // the window too.
                w->setAttribute(Qt::WA_ShowWithoutActivating, true);
                w->show();
                w->setAttribute(Qt::WA_ShowWithoutActivating, false);
                break;
            // Commands not listed above end up here as well. Only top-level windows are activated;
            // a child is just shown.
            default: // SW_SHOW
                w->show();
                if (w->isWindow())
                    w->activateWindow();
                break;
            }
            return wasVisible;
        },
        FALSE);
}

BOOL IsWindowVisible(HWND hwnd) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            QWidget* w = WidgetOf(hwnd);
            return w && w->isVisible();
        },
        FALSE);
}

BOOL IsIconic(HWND hwnd) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            QWidget* w = WidgetOf(hwnd);
            return w && w->isMinimized();
        },
        FALSE);
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (ui::RemoteAddress remote; ui::RemoteOf(hwnd, remote))
        return ui::directory::Front(remote);
    return OnUi<BOOL>(
        [&]() -> BOOL {
            QWidget* w = WidgetOf(hwnd);
            if (!w)
                return FALSE;
            // A control's handle brings its whole top-level window forward. TRUE means the request
            // was made; whether the window comes to the front is up to the window system.
            w = w->window();
            w->raise();
            w->activateWindow();
            return TRUE;
        },
        FALSE);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            QWidget* w = WidgetOf(hwnd);
            if (!w)
                return FALSE;
            // Reports the state before the change: TRUE if the window was disabled. A child of a
            // disabled parent counts as disabled here, whatever its own setting.
            const BOOL wasDisabled = !w->isEnabled();
            w->setEnabled(enable);
            return wasDisabled;
        },
        FALSE);
}

BOOL IsWindowEnabled(HWND hwnd) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            QWidget* w = WidgetOf(hwnd);
            return w && w->isEnabled();
        },
        FALSE);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            QWidget* w = WidgetOf(hwnd);
            if (!w)
                return FALSE;
            // For a top-level window the size includes the frame, but resize sets the inside only,
            // so the frame's share is taken off. With a frame of 410 x 330 around 400 x 300,
            // asking for 500 x 400 gives an inside of 490 x 370. A size smaller than the frame
            // becomes 0.
            if (w->isWindow()) {
                const QRect frame = w->frameGeometry();
                const QRect client = w->geometry();
                w->move(x, y);
                w->resize(std::max(0, width - (frame.width() - client.width())),
                          std::max(0, height - (frame.height() - client.height())));
            } else {
                // A child's position is relative to its parent widget.
                w->setGeometry(x, y, width, height);
            }
            if (repaint)
                w->update();
            return TRUE;
        },
        FALSE);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            QWidget* w = WidgetOf(hwnd);
            if (!w || !rect)
                return FALSE;
            // Screen coordinates, with the frame for a top-level window. Right and bottom lie one
            // past the last pixel, so they are computed from the size: left 10 and width 100 give
            // 110, where QRect::right() would give 109.
            QRect r =
                w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
            *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
            return TRUE;
        },
        FALSE);
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            QWidget* w = WidgetOf(hwnd);
            if (!w || !rect)
                return FALSE;
            *rect = RECT{0, 0, w->width(), w->height()};
            return TRUE;
        },
        FALSE);
}

BOOL InvalidateRect(HWND hwnd, BOOL) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            QWidget* w = WidgetOf(hwnd);
            if (!w)
                return FALSE;
            // Only schedules a repaint for a later turn of the loop, and several requests may be
            // merged into one. The second argument has no influence.
            w->update();
            return TRUE;
        },
        FALSE);
}

BOOL UpdateWindow(HWND hwnd) {
    return OnUi<BOOL>(
        [&]() -> BOOL {
            QWidget* w = WidgetOf(hwnd);
            if (!w)
                return FALSE;
            // repaint draws before it returns, unlike the update used by InvalidateRect. A hidden
            // window is left alone and still counts as success.
            if (w->isVisible())
                w->repaint();
            return TRUE;
        },
        FALSE);
}

HWND GetParent(HWND hwnd) {
    return OnUi<HWND>(
        [&]() -> HWND {
            WindowRecord* r = Local(hwnd);
            return r ? r->parent : nullptr;
        },
        nullptr);
}

HWND GetDlgItem(HWND dialog, int id) {
    return OnUi<HWND>(
        [&]() -> HWND {
            WindowRecord* r = Local(dialog);
            if (!r)
                return nullptr;
            // Looks at direct children only, in the order of the record's list. If two share an
            // ID, the first is returned.
            for (HWND child : r->children) {
                WindowRecord* c = Find(child);
                if (c && c->id == id)
                    return child;
            }
            return nullptr;
        },
        nullptr);
}

int GetDlgCtrlID(HWND control) {
    return OnUi<int>(
        [&]() -> int {
            WindowRecord* r = Local(control);
            return r ? r->id : 0;
        },
        0);
}

HWND SetFocus(HWND hwnd) {
    return OnUi<HWND>(
        [&]() -> HWND {
            // Read before the focus moves, as it is the return value. It is returned even if hwnd
            // has no widget and the focus stays put.
            HWND before = GetFocus();
            if (QWidget* w = WidgetOf(hwnd))
                w->setFocus(Qt::OtherFocusReason);
            return before;
        },
        nullptr);
}

HWND GetFocus() {
    return OnUi<HWND>(
        []() -> HWND {
            QWidget* focus = QApplication::focusWidget();
            if (!focus) {
                // Offscreen or inactive: the focus widget of the active window.
                HWND active = GetActiveWindow();
                QWidget* top = WidgetOf(active);
                focus = top ? top->focusWidget() : nullptr;
            }
            // The focus may sit on an inner widget that has no record of its own, so the search
            // climbs to the nearest ancestor that has one and returns its handle.
            for (QWidget* w = focus; w; w = w->parentWidget())
                if (WindowRecord* r = ui::FindByWidget(w))
                    return r->handle;
            return nullptr;
        },
        nullptr);
}

HWND GetActiveWindow() {
    return OnUi<HWND>(
        []() -> HWND {
            if (QWidget* active = QApplication::activeWindow())
                if (WindowRecord* r = ui::FindByWidget(active))
                    return r->handle;
            // No window system focus (offscreen): the newest visible top-level window.
            std::vector<HWND> tops = ui::TopLevelWindows();
            // Walked from the end of the list. Hidden and disabled windows are passed over, so a
            // window disabled while a dialog runs above it is not reported as active.
            for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
                QWidget* w = WidgetOf(*it);
                if (w && w->isVisible() && w->isEnabled())
                    return *it;
            }
            return nullptr;
        },
        nullptr);
}

// Searches the published list of windows first and asks the directory only if nothing there fits.
// It does not go through OnUi, so it does not wait for the user-interface thread.
HWND FindWindow(const char* className, const char* title) {
    const bool anyClass = !className || !*className;
    for (const ui::TopLevelEntry& e : ui::PublishedWindows()) {
        // Class names are compared without regard to letter case, titles exactly. A null or empty
        // class matches any window, but only a null title does: an empty one matches just windows
        // with an empty title.
        if (!anyClass && ::strcasecmp(e.className.c_str(), className) != 0)
            continue;
        if (title && e.title != title)
            continue;
        return e.handle;
    }
    return ui::directory::Find(className, title);
}

BOOL GetCursorPos(POINT* point) {
    // Tested before the switch of threads, so a null pointer costs no wait.
    if (!point)
        return FALSE;
    return OnUi<BOOL>(
        [&]() -> BOOL {
            const QPoint p = QCursor::pos();
            *point = POINT{p.x(), p.y()};
            return TRUE;
        },
        FALSE);
}

int GetSystemMetrics(int index) {
    // Fixed sizes in pixels, independent of the screen; an index not listed gives 0.
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}

DWORD GetMessageTime() {
    // The steady clock does not jump when the system time is changed. The 32-bit count starts
    // again at 0 after about 49.7 days, so compare two times by unsigned subtraction, not by which
    // is larger.
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - startTime)
                     .count());
}
