// Puts the help viewer behind the framework's CWinApp::WinHelp. Kept apart
// from the viewer itself so that using the viewer needs no running framework.
#include "platform/shell/HelpViewer.h"

#include "platform/ui/CWinApp.h"
#include "platform/ui/CWnd.h"

void InstallShellHelpViewer() {
    SetHelpViewer([](const std::string& helpFile, UINT command, DWORD data) {
        CWnd* main = GetMainWindow();
        ShowHelp(main != nullptr ? main->GetSafeHwnd() : nullptr, helpFile, command, data);
    });
}
