// Building a dialog's window from its template (internal): the frame widget,
// its window record, every control, then WM_INITDIALOG.
#pragma once

#include "platform/ui/DialogTemplate.h"

class CWnd;
class QWidget;

#include <Qt>

namespace ui {

struct WindowRecord;

// Creates the window of a dialog object. With childOf set the dialog is a child
// window inside that widget (a property page, parent record given); otherwise a
// top-level window owned by owner (may be nullptr). The object is attached
// before the controls exist; WM_INITDIALOG is not sent here. nullptr on failure.
WindowRecord* BuildDialog(CWnd* dialog, const DialogTemplate& t, HWND owner,
                          WindowRecord* parentRecord, QWidget* childOf);

// The top-level window that owns a modal run for this parent. Without a parent:
// the innermost window in a modal run (a dialog opened from a sheet's page is
// modal to the sheet), else the application's main window; nullptr for none.
HWND ModalOwner(CWnd* parent);

// The innermost window now in a modal run, or nullptr.
HWND InnermostModal();

// Shows the window centred on its owner, disables the owner, and runs a loop
// until ui::core::EndLoop(*token); then enables the owner again. false when a
// quit request ended the loop.
bool RunModal(CWnd* window, HWND ownerTop, int* token);

// Gives the focus to the window's first enabled, visible control that takes Tab.
void FocusFirstControl(HWND window);

// Qt window flags for a top-level window of that style.
Qt::WindowFlags TopLevelFlags(DWORD style);

} // namespace ui
