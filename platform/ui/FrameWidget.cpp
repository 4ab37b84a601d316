// FrameWidget: Qt events to window messages. See detail/FrameWidget.h.
#include "platform/ui/detail/FrameWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPushButton>

#include "platform/ui/CMenu.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/detail/WindowRecord.h"

namespace ui {
namespace {

// Each Qt event is turned into a message for the handle found in the widget's window record; a
// widget without a record gets plain QWidget handling or nothing. Painting shares per-thread
// state: paintEvent publishes a PaintContext around the delivery of WM_PAINT, and code running
// inside that delivery reads the paint target from it or asks through it for default painting.
// Keys pass to HandleDialogKey, which climbs to the enclosing dialog or sheet and answers with a
// WM_COMMAND or a button click.
struct PaintContext {
    QWidget* target = nullptr;
    bool wantDefault = false;
};
// Null except while paintEvent delivers WM_PAINT; it points at a local of that call, so it must
// not be kept beyond it.
thread_local PaintContext* currentPaint = nullptr;

// The top-level framework window a widget belongs to.
WindowRecord* TopRecordOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        WindowRecord* r = FindByWidget(w);
        if (r && r->IsTopLevel())
            return r;
    }
    return nullptr;
}

// The push button record that Enter should press in this window: the focused
// push button, else the enabled default push button.
HWND EnterButton(WindowRecord* top) {
    QWidget* focus = top->widget ? top->widget->focusWidget() : nullptr;
    if (focus) {
        // A focused check box or radio button does not count here, so Enter then goes to the
        // default button found by the search below.
        WindowRecord* r = FindByWidget(focus);
        if (r && r->kind == WindowKind::Button) {
            const DWORD kind = r->style & BS_TYPEMASK;
            if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON)
                return r->handle;
        }
    }
    // Breadth over the window's controls, pages included.
    std::vector<HWND> pending{top->handle};
    // The vector works as a stack: with children A and B, B and its descendants are examined
    // before A, so the later of two usable default buttons wins.
    while (!pending.empty()) {
        WindowRecord* r = Find(pending.back());
        pending.pop_back();
        if (!r)
            continue;
        // isVisibleTo ignores whether the top window itself is shown, but still rules out buttons
        // on a hidden page.
        if (r->kind == WindowKind::Button && (r->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
            r->widget && r->widget->isEnabled() && r->widget->isVisibleTo(top->widget))
            return r->handle;
        for (HWND child : r->children)
            pending.push_back(child);
    }
    return nullptr;
}

} // namespace

bool HandleDialogKey(HWND window, int virtualKey) {
    WindowRecord* top = Find(window);
    if (!top || !top->widget)
        return false;
    // A child handle, such as a property page, is swapped for its top-level window, so the dialog
    // or sheet receives the command.
    if (!top->IsTopLevel())
        top = TopRecordOf(top->widget);
    if (!top || (top->kind != WindowKind::Dialog && top->kind != WindowKind::Sheet))
        return false;
    const HWND hwnd = top->handle;
    switch (virtualKey) {
    case VK_ESCAPE:
        Deliver(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    case VK_RETURN:
        if (HWND button = EnterButton(top)) {
            if (auto* b = qobject_cast<QAbstractButton*>(Find(button)->widget.data()))
                b->click();
        } else {
            // Without a button to press, IDOK is still sent, so Enter works in a dialog that has
            // no default button.
            Deliver(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        return true;
    case VK_F1:
        Deliver(hwnd, WM_COMMAND, MAKEWPARAM(WORD(ID_HELP), 0), 0);
        return true;
    default:
        return false;
    }
}

FrameWidget::FrameWidget(QWidget* parent) : QWidget(parent) {}

HWND FrameWidget::Handle() const {
    WindowRecord* r = FindByWidget(this);
    return r ? r->handle : nullptr;
}

QWidget* FrameWidget::CurrentPaintTarget() {
    return currentPaint ? currentPaint->target : nullptr;
}

void FrameWidget::RequestDefaultPaint() {
    if (currentPaint)
        currentPaint->wantDefault = true;
}

void FrameWidget::closeEvent(QCloseEvent* event) {
    // Close events start out accepted, which would let Qt hide the window; refusing first leaves
    // the outcome to the WM_CLOSE handler.
    event->ignore();
    if (HWND hwnd = Handle())
        Deliver(hwnd, WM_CLOSE, 0, 0);
}

void FrameWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (HWND hwnd = Handle()) {
        const QPoint p = mapToGlobal(QPoint(0, 0));
        // Going through short keeps negative positions: x = -8 is packed as 0xFFF8 and reads back
        // as -8 from a signed 16-bit word.
        Deliver(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(short(p.x())), WORD(short(p.y()))));
    }
}

void FrameWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (HWND hwnd = Handle())
        Deliver(hwnd, WM_SIZE, isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED,
                MAKELPARAM(WORD(width()), WORD(height())));
}

void FrameWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A change of window state need not resize the widget, so WM_SIZE is sent here as well; a
    // handler can see it twice for one change.
    if (event->type() == QEvent::WindowStateChange) {
        if (HWND hwnd = Handle())
            Deliver(hwnd, WM_SIZE, isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED,
                    MAKELPARAM(WORD(width()), WORD(height())));
    }
}

void FrameWidget::paintEvent(QPaintEvent* event) {
    HWND hwnd = Handle();
    if (!hwnd) {
        QWidget::paintEvent(event);
        return;
    }
    PaintContext context{this, false};
    // Saving the outer context lets one widget's paint run inside another's; it must be restored
    // before the local context goes out of scope.
    PaintContext* outer = currentPaint;
    currentPaint = &context;
    Deliver(hwnd, WM_PAINT, 0, 0);
    currentPaint = outer;
    // The flag is read from the local context, so a nested paint cannot alter this widget's
    // choice.
    if (context.wantDefault)
        QWidget::paintEvent(event);
}

void FrameWidget::keyPressEvent(QKeyEvent* event) {
    HWND hwnd = Handle();
    int vk = 0;
    switch (event->key()) {
    case Qt::Key_Escape:
        vk = VK_ESCAPE;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        vk = VK_RETURN;
        break;
    case Qt::Key_F1:
        vk = VK_F1;
        break;
    case Qt::Key_Space:
        if (event->modifiers() & Qt::AltModifier) {
            ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
            return;
        }
        // Space without Alt leaves vk at 0 and so goes to the base class.
        break;
    default:
        break;
    }
    if (hwnd && vk && HandleDialogKey(hwnd, vk))
        return;
    QWidget::keyPressEvent(event);
}

void FrameWidget::contextMenuEvent(QContextMenuEvent* event) {
    WindowRecord* r = FindByWidget(this);
    // For a child the base class ignores the event, and Qt then offers it to the parent, up to the
    // top-level window.
    if (r && r->IsTopLevel())
        ShowSystemMenu(event->globalPos());
    else
        QWidget::contextMenuEvent(event);
}

void FrameWidget::ShowSystemMenu(const QPoint& at) {
    WindowRecord* r = FindByWidget(this);
    if (!r || !r->IsTopLevel())
        return;
    CWnd* wnd = CWnd::FromHandle(r->handle);
    CMenu* menu = wnd ? wnd->GetSystemMenu(FALSE) : nullptr;
    if (!menu)
        return;
    // The handle is copied because the window may be destroyed while the menu is open, which would
    // leave r dangling; IsWindow checks the copy afterwards.
    const HWND hwnd = r->handle;
    const UINT command =
        UINT(menu->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x(), at.y(), wnd));
    if (command && IsWindow(hwnd))
        Deliver(hwnd, WM_SYSCOMMAND, command, MAKELPARAM(WORD(at.x()), WORD(at.y())));
}

} // namespace ui
