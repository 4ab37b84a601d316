// Dialog windows from templates. See DialogBuilder.h.
#include "platform/ui/DialogBuilder.h"

#include "platform/ui/CWnd.h"
#include "platform/ui/ControlWidgets.h"
#include "platform/ui/FrameWidget.h"
#include "platform/ui/WindowRecord.h"

namespace ui {

Qt::WindowFlags TopLevelFlags(DWORD style) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    if (style & DS_CONTEXTHELP)
        flags |= Qt::WindowContextHelpButtonHint;
    return flags;
}

WindowRecord* BuildDialog(CWnd* dialog, const DialogTemplate& t, HWND owner,
                          WindowRecord* parentRecord, QWidget* childOf) {
    const DialogUnits units = DialogUnits::Current();
    auto* widget = new FrameWidget(childOf);
    WindowRecord* r = NewRecord(WindowKind::Dialog, t.className ? t.className : "Dialog");
    r->id = int(t.id);
    if (childOf) {
        r->style = (t.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU)) | WS_CHILD;
        r->parent = parentRecord ? parentRecord->handle : nullptr;
        if (parentRecord)
            parentRecord->children.push_back(r->handle);
    } else {
        r->style = t.style & ~WS_CHILD;
        widget->setWindowFlags(TopLevelFlags(t.style));
    }
    BindWidget(r, widget);
    widget->setWindowTitle(QString::fromUtf8(t.caption ? t.caption : ""));
    widget->setFixedSize(units.X(t.cx), units.Y(t.cy));
    r->object = dialog;
    dialog->m_hWnd = r->handle;
    for (const ControlTemplate& control : t.controls)
        CreateControl(r, control, units);
    FinishControls(r);
    if (!childOf) {
        if (owner)
            SetOwnerWindow(widget, owner);
        Publish(r);
    }
    return r;
}

} // namespace ui
