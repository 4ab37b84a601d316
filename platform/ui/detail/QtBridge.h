// The Qt side of the framework's handles, for the other Qt-using parts of
// platform/ (the notification-area shell). Nothing outside platform/ includes
// this header.
#pragma once

#include "platform/ui/UiTypes.h"

class QWidget;
class QIcon;

namespace ui::qt {

// The widget of a window of this process, or nullptr.
QWidget* WidgetOf(HWND hwnd);
// The handle of a framework widget, or nullptr.
HWND HandleOf(const QWidget* widget);
// The image of an icon handle; an empty icon for nullptr.
QIcon IconOf(HICON icon);

} // namespace ui::qt
