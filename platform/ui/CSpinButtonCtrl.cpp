// CSpinButtonCtrl: range, position and user-like arrow presses.
#include "platform/ui/CSpinButtonCtrl.h"

#include "platform/ui/detail/ControlWidgets.h"
#include "platform/ui/detail/WindowRecord.h"

// Reads and writes the range and position kept in the Qt spin widget behind the window handle; the
// class itself stores nothing. SpinOf finds that widget on every call, so without an up-down
// window the setters change nothing and the getters give 0.
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)

namespace {
ui::SpinWidget* SpinOf(HWND hwnd) {
    ui::WindowRecord* r = ui::Find(hwnd);
    return r && r->kind == ui::WindowKind::UpDown ? static_cast<ui::SpinWidget*>(r->widget.data())
                                                  : nullptr;
}
} // namespace

void CSpinButtonCtrl::SetRange(int lower, int upper) {
    if (ui::SpinWidget* s = SpinOf(m_hWnd)) {
        s->lower = lower;
        s->upper = upper;
    }
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
    ui::SpinWidget* s = SpinOf(m_hWnd);
    lower = s ? s->lower : 0;
    upper = s ? s->upper : 0;
}

// A result of 0 means either that the position was 0 or that there is no widget.
int CSpinButtonCtrl::SetPos(int pos) {
    ui::SpinWidget* s = SpinOf(m_hWnd);
    if (!s)
        return 0;
    const int previous = s->pos;
    s->pos = pos;
    return previous;
}

int CSpinButtonCtrl::GetPos() const {
    ui::SpinWidget* s = SpinOf(m_hWnd);
    return s ? s->pos : 0;
}

void CSpinButtonCtrl::PressArrowByUser(BOOL up, int step) {
    if (ui::SpinWidget* s = SpinOf(m_hWnd); s && s->isEnabled())
        s->Press(up, step);
}
