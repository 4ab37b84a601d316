// The corvex executable: the application object and the framework's start.
#include "app/CCorvexApp.h"
#include "app/CCorvexDlg.h"
#include "app/TerminationSignals.h"

#include <cstdio>
#include <cstdlib>

namespace {

CCorvexApp theApp;

} // namespace

int main(int argc, char** argv) {
    BlockTerminationSignals();
    WatchTerminationSignals([] {
        if (CCorvexDlg* dialog = theApp.GetMainDialog(); dialog && dialog->GetSafeHwnd())
            dialog->ExitWithoutQuestion();
        else
            PostQuitMessage(0);
    });

    const int status = AfxWinMain(argc, argv);
    if (theApp.StartFailed())
        return EXIT_FAILURE;

    // Transfers still running end with the process: their threads use the main
    // window, so it must not be destroyed under them.
    if (CCorvexDlg* dialog = theApp.GetMainDialog(); dialog && dialog->GetTransferCount() != 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    theApp.DeleteMainDialog();
    return status;
}
