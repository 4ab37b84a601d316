// The About box, the help pop-up menu and its commands, and the two commands
// that hand the user over to other programs: Feedback (a "mailto:" link to the
// contact address, with the Feedback Directions window beside it) and Website.
#include "app/CCorvexDlg.h"

#include "app/CAboutDlg.h"
#include "app/CFeedbackDirectionsDlg.h"
#include "platform/shell/ShellOpen.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/CWinApp.h"
#include "res/AppResources.h"
#include "res/StringIds.h"

namespace {

void AskHelpViewer(DWORD data, UINT command) {
    if (CWinApp* app = GetApplication())
        app->WinHelp(data, command);
}

} // namespace

void CCorvexDlg::OnAbout() {
    CAboutDlg about(this);
    about.DoModal();
}

void CCorvexDlg::ShowHelpMenu() {
    CMenu menu;
    if (!menu.LoadMenu(res::HelpMenu()))
        return;
    RECT button{};
    helpButton.GetWindowRect(&button);
    CWnd* owner = GetMainWindow() ? GetMainWindow() : this;
    if (CMenu* popup = menu.GetSubMenu(0))
        popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, button.right, button.top, owner);
    menu.DestroyMenu();
}

void CCorvexDlg::OnHelpContents() {
    AskHelpViewer(0, HELP_FINDER);
}

void CCorvexDlg::OnHelpIntroduction() {
    AskHelpViewer(0, HELP_CONTENTS);
}

void CCorvexDlg::OnHelpThisWindow() {
    AskHelpViewer(HID_BASE_RESOURCE + res::IDD_CORVEX_DIALOG, HELP_CONTEXT);
}

void CCorvexDlg::OnFeedback() {
    if (ShellOpen(m_hWnd, "mailto:" + GetContactAddress()) < 32) {
        ShowMessage(IDS_BROWSER_FAILED, MB_ICONEXCLAMATION);
        return;
    }
    // Owns itself from here: OK destroys the window and the object with it.
    auto* directions = new CFeedbackDirectionsDlg(this);
    if (directions->Create(this))
        directions->ShowWindow(SW_SHOW);
    else
        delete directions;
}

void CCorvexDlg::OnWebsite() {
    if (ShellOpen(m_hWnd, GetUpdateUrl()) < 32)
        ShowMessage(IDS_BROWSER_FAILED, MB_ICONEXCLAMATION);
}
