// The Qt side of the framework's handles. See detail/QtBridge.h.
#include "platform/ui/detail/QtBridge.h"

#include <QIcon>
#include <QPixmap>

#include "platform/ui/detail/ImageListData.h"
#include "platform/ui/detail/WindowRecord.h"

namespace ui::qt {

// Resolves a handle to its widget or icon and a widget back to its handle through the framework's
// records; a failed lookup gives nullptr or an empty icon, and a Remote window gives no widget.
QWidget* WidgetOf(HWND hwnd) {
    WindowRecord* r = Find(hwnd);
    return r && r->kind != WindowKind::Remote ? r->widget.data() : nullptr;
}

HWND HandleOf(const QWidget* widget) {
    WindowRecord* r = FindByWidget(widget);
    return r ? r->handle : nullptr;
}

QIcon IconOf(HICON icon) {
    const IconData* data = IconDataOf(icon);
    return data ? QIcon(QPixmap::fromImage(data->image)) : QIcon();
}

} // namespace ui::qt
