// The single-instance rule. The running instance holds "Corvex_instanceLock"
// for its whole life; a later start that cannot take it hands its request to
// the running instance's main window, which it finds by class and title in the
// per-user window directory (restore it, or post WM_OPEN_SETUP), and ends.
#include "app/CCorvexDlg.h"

#include "app/CorvexMessages.h"
#include "app/ProductNames.h"
#include "res/StringIds.h"

#include <chrono>
#include <thread>

namespace {

// How long a start that handed its request on waits before it ends, so that the
// running instance has come to the front before this process goes.
constexpr std::chrono::milliseconds kHandOverWait{2000};

} // namespace

bool CCorvexDlg::CheckInstance() {
    const NamedMutex::Attempt attempt = instanceLock.Try();
    if (attempt == NamedMutex::Attempt::Taken) {
        // Held until the process ends; never released explicitly.
        if (!configMode)
            return true;
        RunSetup();
        return false;
    }
    if (attempt == NamedMutex::Attempt::NoLockFile) {
        // Nobody holds the lock: there is nowhere to keep it. Saying "already
        // running" would hide why (and another user may have caused it).
        ShowMessage(IDS_NO_RUNTIME_FOLDER, MB_ICONSTOP);
        instanceCheckFailed = true;
        Quit();
        return false;
    }

    // Our own window must not be found by the search below.
    std::string className = ::GetClassName(m_hWnd);
    if (className.size() > 255)
        className.resize(255);
    SetWindowText("");

    const HWND running = ::FindWindow(className.c_str(), TheProductNames().productName.c_str());
    if (!running) {
        ShowMessage(IDS_ALREADY_RUNNING, MB_ICONEXCLAMATION);
    } else if (configMode) {
        ::PostMessage(running, WM_OPEN_SETUP, 0, 0);
    } else {
        ::ShowWindow(running, SW_RESTORE);
        ::SetForegroundWindow(running);
    }
    Quit();
    std::this_thread::sleep_for(kHandOverWait);
    return false;
}
