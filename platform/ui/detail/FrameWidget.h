// FrameWidget (internal): the Qt widget behind every framework window that is
// not a control: plain windows, dialogs, property pages and sheets. It turns Qt's
// events into the window's messages, through the window's procedure:
//   close request      WM_CLOSE (the widget itself never closes)
//   move, resize       WM_MOVE, WM_SIZE (SIZE_MINIMIZED when minimized)
//   paint              WM_PAINT (default handling paints the background)
//   Escape, Enter, F1  WM_COMMAND IDCANCEL, the focused or default button / IDOK,
//                      ID_HELP (top-level dialogs and sheets)
//   Alt+Space, a right click on the background: the system menu, WM_SYSCOMMAND
#pragma once

#include "platform/ui/UiTypes.h"

#include <QWidget>

namespace ui {

class FrameWidget : public QWidget {
public:
    explicit FrameWidget(QWidget* parent = nullptr);

    // Whether this widget is painting for a WM_PAINT now, and the painter's target.
    static QWidget* CurrentPaintTarget();
    // Marks the current WM_PAINT as wanting the default painting.
    static void RequestDefaultPaint();

    // Shows the window's system menu at a screen point (nothing without one).
    void ShowSystemMenu(const QPoint& at);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    HWND Handle() const;
};

// Handles a dialog key for the top-level window (see the file comment); true
// when the key was one of the dialog keys. Used by the key events and the driver.
bool HandleDialogKey(HWND window, int virtualKey);

} // namespace ui
