// CPaintDC: painting inside WM_PAINT of a framework window.
#include "platform/ui/CPaintDC.h"

#include <QPainter>

#include "platform/ui/CWnd.h"
#include "platform/ui/detail/FrameWidget.h"
#include "platform/ui/detail/ImageListData.h"
#include "platform/ui/detail/WindowRecord.h"

// Paints with a QPainter that exists only when the given window's widget is the one being painted
// now; otherwise the drawing methods do nothing. The constructor makes that choice once, and each
// drawing method checks it.
struct CPaintDC::Painter {
    QWidget* widget = nullptr;
    std::unique_ptr<QPainter> painter;
};

CPaintDC::CPaintDC(CWnd* wnd) : m_painter(std::make_unique<Painter>()) {
    ui::WindowRecord* r = wnd ? ui::Find(wnd->m_hWnd) : nullptr;
    QWidget* target = ui::FrameWidget::CurrentPaintTarget();
    if (r && r->widget && r->widget.data() == target) {
        m_painter->widget = target;
        m_painter->painter = std::make_unique<QPainter>(target);
    }
}

// Defined here, where Painter is a complete type, as unique_ptr needs.
CPaintDC::~CPaintDC() = default;

BOOL CPaintDC::IsValid() const {
    return m_painter->painter != nullptr;
}

void CPaintDC::EraseBackground() {
    if (IsValid())
        m_painter->painter->fillRect(m_painter->widget->rect(),
                                     m_painter->widget->palette().window());
}

void CPaintDC::DrawIcon(int x, int y, HICON icon) {
    const ui::IconData* data = ui::IconDataOf(icon);
    if (IsValid() && data)
        m_painter->painter->drawImage(QPoint(x, y), data->image);
}
