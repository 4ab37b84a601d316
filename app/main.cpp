// The corvex executable: the application object and the framework's start.
#include "app/CCorvexApp.h"
#include "app/CCorvexDlg.h"
#include "app/TerminationSignals.h"
#include "platform/core/ProcessLimits.h"

#include <cstdio>
#include <cstdlib>

namespace {

CCorvexApp theApp;

} // namespace

int main(int argc, char** argv) {
    // Before anything opens a descriptor: each relayed connection holds two.
    RaiseDescriptorLimit();
    BlockTerminationSignals();
    WatchTerminationSignals([] {
        if (CCorvexDlg* dialog = theApp.GetMainDialog(); dialog && dialog->GetSafeHwnd())
            dialog->ExitWithoutQuestion();
        else
            PostQuitMessage(0);
    });

    const int status = RunApplication(argc, argv);
    if (theApp.StartFailed())
        return EXIT_FAILURE;
    if (CCorvexDlg* dialog = theApp.GetMainDialog(); dialog && dialog->StartRefused())
        return EXIT_FAILURE;

    // Transfers still running end with the process. A relay that has run may
    // have transfer threads that still call on the main window, so it is not
    // destroyed under them: the process ends here, with nothing left to save.
    if (CCorvexDlg* dialog = theApp.GetMainDialog(); dialog && dialog->listener) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    theApp.DeleteMainDialog();
    return status;
}
