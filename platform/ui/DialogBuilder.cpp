// Dialog windows from templates. See detail/DialogBuilder.h.
#include "platform/ui/detail/DialogBuilder.h"

#include <vector>

#include "platform/ui/CWinApp.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/UiCore.h"
#include "platform/ui/detail/ControlWidgets.h"
#include "platform/ui/detail/FrameWidget.h"
#include "platform/ui/detail/WindowRecord.h"

namespace ui {

namespace {
std::vector<HWND> modalRuns; // windows in a modal run, innermost last (user-interface thread)
} // namespace

HWND InnermostModal() {
    // An outer run can end while an inner one is still on the call stack, so its entry may remain
    // in the list for a while; hidden windows are therefore passed over.
    for (auto it = modalRuns.rbegin(); it != modalRuns.rend(); ++it)
        if (::IsWindowVisible(*it)) // a run that has ended hides its window
            return *it;
    return nullptr;
}

HWND ModalOwner(CWnd* parent) {
    if (!parent)
        if (HWND modal = InnermostModal())
            return modal;
    // An explicit parent is used even when another window is in a modal run. An owner without a
    // window yields nullptr, and RunModal then disables nothing.
    CWnd* owner = parent ? parent : GetMainWindow();
    if (!owner || !owner->m_hWnd)
        return nullptr;
    CWnd* top = owner->GetTopLevelParent();
    return top ? top->m_hWnd : nullptr;
}

bool RunModal(CWnd* window, HWND ownerTop, int* token) {
    // An owner that is already disabled, for instance by an outer run, is left alone here and also
    // afterwards, so an inner run cannot enable it too early.
    const bool ownerWasEnabled = ownerTop && ::IsWindowEnabled(ownerTop);
    if (ownerWasEnabled)
        ::EnableWindow(ownerTop, FALSE);
    window->CenterWindow(CWnd::FromHandle(ownerTop));
    ::ShowWindow(window->m_hWnd, SW_SHOW);
    modalRuns.push_back(window->m_hWnd);
    const bool ended = core::RunLoop(token);
    std::erase(modalRuns, window->m_hWnd);
    // The owner may have been destroyed while the loop ran.
    if (ownerWasEnabled && ::IsWindow(ownerTop))
        ::EnableWindow(ownerTop, TRUE);
    return ended;
}

void FocusFirstControl(HWND window) {
    WindowRecord* r = Find(window);
    if (!r)
        return;
    for (HWND child : r->children) {
        WindowRecord* c = Find(child);
        // Visibility is tested relative to the window, so this also works before the window is
        // shown. The focus policy is checked besides WS_TABSTOP because a label can carry that
        // style and still take no focus.
        if (c && c->widget && (c->style & WS_TABSTOP) && c->widget->isEnabled() &&
            c->widget->isVisibleTo(r->widget) && (c->widget->focusPolicy() & Qt::TabFocus)) {
            c->widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

Qt::WindowFlags TopLevelFlags(DWORD style) {
    // CustomizeWindowHint turns off Qt's default title bar parts, leaving only those added below.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    // WS_CAPTION consists of two bits, one of them WS_BORDER, so a plain nonzero test would give a
    // merely bordered window a title.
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
        // A page has no frame of its own, so the top-level styles are dropped whatever the
        // template says.
        r->style = (t.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU)) | WS_CHILD;
        r->parent = parentRecord ? parentRecord->handle : nullptr;
        if (parentRecord)
            parentRecord->children.push_back(r->handle);
    } else {
        r->style = t.style & ~WS_CHILD;
        widget->setWindowFlags(TopLevelFlags(t.style));
    }
    // Must come before the controls, since CreateControl uses the record's widget as their parent.
    BindWidget(r, widget);
    widget->setWindowTitle(QString::fromUtf8(t.caption ? t.caption : ""));
    widget->setFixedSize(units.X(t.cx), units.Y(t.cy));
    r->object = dialog;
    dialog->m_hWnd = r->handle;
    for (const ControlTemplate& control : t.controls)
        CreateControl(r, control, units);
    // Runs after the loop because a label's buddy comes later in the template than the label.
    FinishControls(r);
    if (!childOf) {
        if (owner)
            SetOwnerWindow(widget, owner);
        Publish(r);
    }
    return r;
}

} // namespace ui
