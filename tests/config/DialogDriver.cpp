// The test helpers of DialogDriver.h.
#include "tests/config/DialogDriver.h"

#include "platform/ui/CButton.h"
#include "platform/ui/CEdit.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"

#include <gtest/gtest.h>

// Acts on controls and reads their state through a dialog's handle and a control id, which Control
// turns into the control's handle for the other helpers. OnNextModal posts its steps as a task and
// asks for the modal window only when that task runs, so the dialog need not exist when the steps
// are queued. Variables the steps capture by reference must live until then.
void drive::OnNextModal(std::function<void(HWND)> steps) {
    PostTask([steps = std::move(steps)] { steps(ui::driver::ModalWindow()); });
}

HWND drive::Control(HWND dialog, int id) {
    return ::GetDlgItem(dialog, id);
}

void drive::SetText(HWND dialog, int id, const std::string& text) {
    ::SetWindowText(Control(dialog, id), text);
}

std::string drive::Text(HWND dialog, int id) {
    return ::GetWindowText(Control(dialog, id));
}

void drive::Click(HWND dialog, int id) {
    auto* button = static_cast<CButton*>(CWnd::FromHandle(Control(dialog, id)));
    // A failure here returns from Click alone; the calling test goes on.
    ASSERT_NE(nullptr, button) << "no button " << id;
    button->Click();
}

bool drive::IsChecked(HWND dialog, int id) {
    auto* button = static_cast<CButton*>(CWnd::FromHandle(Control(dialog, id)));
    return button && button->GetCheck() == BST_CHECKED;
}

bool drive::IsEnabled(HWND dialog, int id) {
    return ::IsWindowEnabled(Control(dialog, id));
}

bool drive::HasFocus(HWND dialog, int id) {
    return ::GetFocus() == Control(dialog, id);
}

bool drive::IsAllSelected(HWND dialog, int id) {
    auto* edit = static_cast<CEdit*>(CWnd::FromHandle(Control(dialog, id)));
    if (!edit)
        return false;
    // Starting at -1 keeps an unfilled result from passing for a selection.
    int start = -1, end = -1;
    edit->GetSel(start, end);
    return start == 0 && end == int(edit->GetWindowText().size());
}
