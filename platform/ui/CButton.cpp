// CButton: check state and user-like clicks.
#include "platform/ui/CButton.h"

#include <QAbstractButton>

#include "platform/ui/detail/WindowRecord.h"

// Reads and changes the check state of the Qt button behind the window handle; without such a
// button, calls do nothing.
IMPLEMENT_DYNAMIC(CButton, CWnd)

int CButton::GetCheck() const {
    auto* b = ui::WidgetAs<QAbstractButton>(m_hWnd);
    return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int check) {
    if (auto* b = ui::WidgetAs<QAbstractButton>(m_hWnd)) {
        // Keeps setChecked from emitting toggled, so no connected slot runs.
        const QSignalBlocker block(b);
        b->setChecked(check == BST_CHECKED);
    }
}

void CButton::Click() {
    if (auto* b = ui::WidgetAs<QAbstractButton>(m_hWnd); b && b->isEnabled())
        b->click();
}
