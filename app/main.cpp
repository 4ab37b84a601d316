// The corvex executable: the requests that start nothing (--help, --version,
// --explain, --sign-in, a wrong option), then the application object and the framework's
// start.
#include "app/CCorvexApp.h"
#include "app/CCorvexCmdLineInfo.h"
#include "app/CCorvexDlg.h"
#include "app/CommandLineTexts.h"
#include "app/ExplainSelection.h"
#include "app/SignInCommand.h"
#include "app/StartChecks.h"
#include "app/TerminationSignals.h"
#include "platform/core/ProcessLimits.h"
#include "platform/store/Registry.h"

#include <cstdio>
#include <cstdlib>

namespace {

CCorvexApp theApp;

} // namespace

int main(int argc, char** argv) {
    // Before anything reads the environment.
    ClearLoaderVariablesIfElevated();
    // Before the toolkit, the store or the instance lock is touched.
    const CommandLineReading commandLine = ReadCommandLine(argc, argv);
    switch (commandLine.request) {
    case CommandLineRequest::Help:
        std::fputs(HelpText().c_str(), stdout);
        return EXIT_SUCCESS;
    case CommandLineRequest::Version:
        std::fputs(VersionText().c_str(), stdout);
        return EXIT_SUCCESS;
    case CommandLineRequest::Explain:
        return ExplainSelection(stdout);
    case CommandLineRequest::SignIn:
        return SignInCommand(commandLine.signInName, commandLine.signInFile,
                             commandLine.signInDevice);
    case CommandLineRequest::Misuse:
        std::fprintf(
            stderr, "%s\n",
            (commandLine.unknown.empty() ? SignInNameMissingLine() : UsageLine(commandLine.unknown))
                .c_str());
        return 2;
    case CommandLineRequest::Start:
        break;
    }

    if (const std::string refusal = StyleSheetRefusal(argc, argv); !refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return EXIT_FAILURE;
    }
    SetPlatformFailureLine(&PlatformFailureText);

    // Before anything opens a descriptor: each relayed connection holds two.
    RaiseDescriptorLimit();
    LimitMemoryArenas();
    BlockTerminationSignals();
    WatchTerminationSignals([] {
        if (CCorvexDlg* dialog = theApp.GetMainDialog(); dialog && dialog->GetSafeHwnd())
            dialog->ExitWithoutQuestion();
        else
            PostQuitMessage(0);
    });

    int status = RunApplication(argc, argv);
    if (theApp.StartFailed())
        return EXIT_FAILURE;
    if (CCorvexDlg* dialog = theApp.GetMainDialog(); dialog && dialog->StartRefused())
        return EXIT_FAILURE;
    if (CCorvexDlg* dialog = theApp.GetMainDialog(); dialog && dialog->EndedForLocalPort())
        status = EXIT_FAILURE;

    // Transfers still running end with the process. A relay that has run may
    // have transfer threads that still call on the main window, so it is not
    // destroyed under them: the process ends here, with nothing left to save.
    // The store files are closed first, as static destruction would close them,
    // so that each folds its write-ahead log back into its database; a thread
    // still in a store call finishes it first, and one that comes later waits
    // for the end instead of opening a file again.
    if (CCorvexDlg* dialog = theApp.GetMainDialog(); dialog && dialog->listener) {
        RegCloseStoresForExit();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    theApp.DeleteMainDialog();
    return status;
}
