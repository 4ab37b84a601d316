// Driving the real widgets as a user would, for tests of the dialogs built on
// the framework (they run offscreen). The control classes have their own
// user-like operations too (CButton::Click, CComboBox::ChooseByUser,
// CTreeCtrl::DoubleClickByUser, CSpinButtonCtrl::PressArrowByUser,
// CPropertySheet::SetActivePage). User-interface thread only.
//
// A test that runs a modal dialog queues its steps first (PostTask), then calls
// DoModal; the steps run inside the dialog's loop:
//
//   PostTask([&] {
//       HWND dlg = ui::driver::ModalWindow();
//       SetWindowText(GetDlgItem(dlg, 1008), "Example");
//       ui::driver::PressKey(dlg, VK_RETURN);
//   });
//   EXPECT_EQ(IDOK, editDlg.DoModal());
#pragma once

#include "platform/ui/UiTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace ui::driver {

// The innermost window now running a modal loop (dialog or sheet), or nullptr.
HWND ModalWindow();

// A key press delivered to the window's focused control (or the window itself),
// with the framework's default handling: VK_RETURN, VK_ESCAPE, VK_SPACE, VK_UP,
// VK_DOWN, VK_F1.
void PressKey(HWND window, int virtualKey);

// The pop-up menu now open (TrackPopupMenu): whether there is one, its item
// texts (separators as ""), choosing an item by command ID (FALSE if it has no
// such enabled item), dismissing it.
bool IsMenuOpen();
std::vector<std::string> OpenMenuItems();
BOOL ChooseMenuItem(UINT id);
void DismissMenu();

// Boxes of the Qt presenter (PresentWithQt) now open: their texts in opening
// order, and answering one by its text with a button (IDOK, IDYES, ...).
std::vector<std::string> OpenMessageBoxes();
BOOL AnswerMessageBox(const std::string& text, int button);

// Runs the user-interface loop until done() is true or timeoutMs passed; true
// when done. For tests that wait for other threads or processes.
bool RunUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace ui::driver
