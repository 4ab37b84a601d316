// How the main window is shown and put away: its first show state, the Hide
// button and the two hide modes, the notification icon's pop-up menu, and the
// remembered window position, which follows every move and resize in memory
// and reaches the registry only at Hide, Exit and after setup.
#include "app/CCorvexDlg.h"

#include "app/CorvexMessages.h"
#include "app/SettingValue.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/CWinApp.h"
#include "res/AppResources.h"

namespace {

// The window that receives the commands of a pop-up menu: the application's
// main window, which is this window in the running program.
CWnd* MenuOwner(CWnd* fallback) {
    CWnd* main = GetMainWindow();
    return main ? main : fallback;
}

void MoveTo(CWnd& window, const RECT& rect) {
    window.MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

} // namespace

void CCorvexDlg::ApplyStartupWindowState() {
    if (IsOn(rememberWindowPosition)) {
        windowPosition.Load(SettingValue(windowPosition));
        MoveTo(*this, SettingValue(windowPosition));
    }
    if (IsOn(startMinimized))
        HideInHideMode();
    else
        ShowMainWindow();
}

void CCorvexDlg::HideInHideMode() {
    ShowWindow(IsOn(hideOnMinimize) ? SW_HIDE : SW_MINIMIZE);
}

void CCorvexDlg::SaveWindowPositionIfRemembered() {
    if (!IsOn(rememberWindowPosition))
        return;
    try {
        windowPosition.Save();
    } catch (const KyRegistryObject<RECT>::UnableToWriteObject&) {
        // A store that refuses the write costs the remembered position only;
        // Hide and Exit go on.
    }
}

void CCorvexDlg::HideMainWindow() {
    SaveWindowPositionIfRemembered();
    HideInHideMode();
}

void CCorvexDlg::OnHide() {
    HideMainWindow();
}

void CCorvexDlg::ShowMainWindow() {
    // A plain show leaves a minimized window minimized; "Show" must bring it back.
    ShowWindow(IsIconic() ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow();
    if (IsOn(rememberWindowPosition))
        MoveTo(*this, SettingValue(windowPosition));
}

void CCorvexDlg::ShowTrayMenu() {
    CMenu menu;
    if (!menu.LoadMenu(res::TrayMenu()))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    POINT cursor;
    GetCursorPos(&cursor);
    SetForegroundWindow();
    if (popup)
        popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, MenuOwner(this));
    PostMessage(WM_NULL, 0, 0);
    menu.DestroyMenu();
}

LRESULT CCorvexDlg::OnTrayNotify(WPARAM, LPARAM lParam) {
    switch (static_cast<UINT>(lParam)) {
    case WM_CONTEXTMENU:
    case WM_RBUTTONDOWN:
        ShowTrayMenu();
        break;
    case WM_LBUTTONDBLCLK:
        ShowMainWindow();
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CCorvexDlg::OnMoveOrSize(WPARAM, LPARAM) {
    const LRESULT result = Default();
    RECT rect;
    GetWindowRect(&rect);
    windowPosition = rect;
    return result;
}
