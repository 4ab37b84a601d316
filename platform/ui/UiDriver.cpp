// Driving the widgets like a user, for tests. See UiDriver.h.
#include "platform/ui/UiDriver.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QThread>

#include "platform/ui/CDialog.h"
#include "platform/ui/detail/DialogBuilder.h"
#include "platform/ui/detail/FrameWidget.h"
#include "platform/ui/detail/MenuData.h"
#include "platform/ui/detail/QtMessageBox.h"
#include "platform/ui/detail/WindowRecord.h"

namespace ui::driver {

// Acts on the live widgets through Qt key events, menu actions and button clicks, so the usual
// handlers run. Nothing is kept between calls: the window record, open menu or list of boxes is
// looked up afresh.
HWND ModalWindow() {
    return InnermostModal();
}

void PressKey(HWND window, int virtualKey) {
    WindowRecord* r = Find(window);
    if (!r || !r->widget)
        return;
    // The focus belongs to the whole top-level window and may lie outside this one; the key then
    // goes to this window's own widget.
    QWidget* target = r->widget->window()->focusWidget();
    if (!target || !r->widget->isAncestorOf(target))
        target = r->widget;
    int key = 0;
    switch (virtualKey) {
    case VK_RETURN:
        key = Qt::Key_Return;
        break;
    case VK_ESCAPE:
        key = Qt::Key_Escape;
        break;
    case VK_SPACE:
        key = Qt::Key_Space;
        break;
    case VK_UP:
        key = Qt::Key_Up;
        break;
    case VK_DOWN:
        key = Qt::Key_Down;
        break;
    case VK_F1:
        key = Qt::Key_F1;
        break;
    default:
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // A Qt button pressed with the space bar clicks only on the release.
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

bool IsMenuOpen() {
    return !OpenPopupMenu().isNull();
}

std::vector<std::string> OpenMenuItems() {
    std::vector<std::string> items;
    if (QMenu* menu = OpenPopupMenu())
        for (QAction* action : menu->actions())
            items.push_back(action->isSeparator() ? std::string() : action->text().toStdString());
    return items;
}

BOOL ChooseMenuItem(UINT id) {
    QMenu* menu = OpenPopupMenu();
    if (!menu)
        return FALSE;
    for (QAction* action : menu->actions()) {
        // Submenus are neither chosen nor searched. Data that is no number reads as 0, so id 0 can
        // match an item without a command.
        if (!action->isSeparator() && action->isEnabled() && !action->menu() &&
            action->data().toUInt() == id) {
            action->activate(QAction::Trigger);
            menu->close();
            return TRUE;
        }
    }
    return FALSE;
}

void DismissMenu() {
    if (QMenu* menu = OpenPopupMenu())
        menu->close();
}

std::vector<std::string> OpenMessageBoxes() {
    std::vector<std::string> texts;
    for (const QPointer<QMessageBox>& box : ui::OpenMessageBoxes())
        if (box)
            texts.push_back(box->text().toStdString());
    return texts;
}

BOOL AnswerMessageBox(const std::string& text, int button) {
    for (const QPointer<QMessageBox>& box : ui::OpenMessageBoxes()) {
        if (!box || box->text().toStdString() != text)
            continue;
        // A box lacking this button is passed over, so of two boxes with the same text, IDYES
        // answers the one that offers Yes.
        if (QAbstractButton* b = box->button(StandardButtonFor(button))) {
            b->click();
            // Leave the loop at once: the click's handler erases the box from the list being
            // walked.
            return TRUE;
        }
    }
    return FALSE;
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Tested after done(), so even a timeout of 0 checks the condition once. A slow handler
        // can overrun the limit.
        if (timer.elapsed() > timeoutMs)
            return false;
        // The 20 ms cap brings done() and the timeout round again under a steady stream of events;
        // the sleep keeps an idle wait from spinning.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace ui::driver
