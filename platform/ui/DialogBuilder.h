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

// Qt window flags for a top-level window of that style.
Qt::WindowFlags TopLevelFlags(DWORD style);

} // namespace ui
