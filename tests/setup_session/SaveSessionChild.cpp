// The process that SaveKillTest.cpp cuts short: the real application object
// and main window offscreen, started with the config switch on the store
// files, runtime folder and autostart folder its environment names, so that
// it runs one setup session as the corvex executable does. On the sheet it
// makes the edits of SaveFixture.h and presses OK. It reports on standard
// output how far it has come, one line each:
//   ok           just before OK is pressed
//   saving       after the first change inside the save's transaction
//   paused N     when it stops after change N (with --pause-at N), until
//                SIGUSR1 lets it go on
//   saved N      after the session, which made N changes in its transaction
// It ends with 0 when the session closed with OK, else non-zero with a line on
// standard error.
#include "app/CCorvexApp.h"
#include "config/CSetupSheet.h"
#include "platform/shell/RecordingTrayShell.h"
#include "platform/store/Registry.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWinApp.h"
#include "tests/config/DialogDriver.h"
#include "tests/setup_session/SaveFixture.h"
#include "tests/support/MessageBoxAnswerer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <signal.h>
#include <string>

namespace {

std::size_t changes = 0;                // changes made inside the save's transaction so far
std::size_t pauseAt = 0;                // the change after which the process stops; 0 for none
volatile std::sig_atomic_t resumed = 0; // SIGUSR1 has come

void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

sigset_t waitMask; // the signal mask while paused: SIGUSR1 let through

// Runs on the saving thread after each change, while the transaction is open.
void OnChange() {
    ++changes;
    if (changes == 1)
        Report("saving");
    if (changes == pauseAt) {
        Report("paused " + std::to_string(changes));
        while (!resumed)
            sigsuspend(&waitMask); // until SIGUSR1, or the test kills the process
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--pause-at") == 0) {
        pauseAt = std::strtoul(argv[2], nullptr, 10);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--pause-at N]\n", argv[0]);
        return 2;
    }

    // SIGUSR1 stays blocked except during the pause, so that it cannot come
    // between the check and the wait and be lost.
    struct sigaction resume {};
    resume.sa_handler = [](int) { resumed = 1; };
    sigaction(SIGUSR1, &resume, nullptr);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &waitMask);
    sigdelset(&waitMask, SIGUSR1);

    CCorvexApp app;
    MessageBoxAnswerer boxes; // none is expected; any would take its default button
    RecordingTrayShell tray;
    char programName[] = "corvex";
    char configSwitch[] = "-config";
    char* frameworkArgv[] = {programName, nullptr};
    char* appArgv[] = {programName, configSwitch, nullptr};
    if (!StartFramework(1, frameworkArgv)) {
        std::fprintf(stderr, "the framework did not start\n");
        return 3;
    }

    bool pressed = false;
    drive::OnNextModal([&](HWND window) {
        CWnd* object = CWnd::FromHandle(window);
        if (!object || !object->IsKindOf(RUNTIME_CLASS(CSetupSheet)))
            return;
        auto* sheet = static_cast<CSetupSheet*>(object);
        savefixture::EditSession(*sheet);
        SetRegBatchChangeHook(&OnChange);
        Report("ok");
        sheet->PressButton(PSBTN_OK);
        pressed = true;
    });
    app.argc = 2;
    app.argv = appArgv;
    app.InitInstance(); // the whole session runs in here
    SetRegBatchChangeHook(nullptr);

    for (const MessageBoxRequest& box : boxes.Boxes())
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
    if (!pressed || app.StartFailed()) {
        std::fprintf(stderr, "no setup session closed with OK\n");
        return 4;
    }
    Report("saved " + std::to_string(changes));
    app.DeleteMainDialog();
    StopFramework();
    return 0;
}
