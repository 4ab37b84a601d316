// The single-instance rule. The running instance holds "Corvex_instanceLock"
// for its whole life; a later start that cannot take it hands its request to
// the running instance's main window, which it finds by class and title in the
// per-user window directory (restore it and post WM_START_RELAY, or post
// WM_OPEN_SETUP), and ends.
//
// A running instance started for the setup only would end when its sheet
// closes, leaving nothing to relay for the start that handed over to it: it
// keeps the start's request, and once the sheet closes it goes on as the
// relaying instance. Should it have ended before the request reached it, the
// lock is free by the end of the hand-over wait, and the later start takes it
// and relays itself.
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
        if (!relayRequested)
            return false;
        configMode = false; // a start without the switch handed over meanwhile
        return true;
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
    const std::string title = GetWindowText();
    SetWindowText("");

    const HWND running = ::FindWindow(className.c_str(), TheProductNames().productName.c_str());
    if (!running) {
        ShowMessage(IDS_ALREADY_RUNNING, MB_ICONEXCLAMATION);
    } else if (configMode) {
        ::PostMessage(running, WM_OPEN_SETUP, 0, 0);
    } else {
        ::ShowWindow(running, SW_RESTORE);
        ::SetForegroundWindow(running);
        ::PostMessage(running, WM_START_RELAY, 0, 0);
    }
    std::this_thread::sleep_for(kHandOverWait);
    if (!configMode && running && instanceLock.Try() == NamedMutex::Attempt::Taken) {
        // The running instance was a setup session that ended meanwhile.
        SetWindowText(title);
        return true;
    }
    Quit();
    return false;
}

LRESULT CCorvexDlg::OnStartRelayRequest(WPARAM, LPARAM) {
    // A relaying instance relays already; one in a setup session only
    // relays once its sheet closes (CheckInstance).
    if (configMode)
        relayRequested = true;
    return 0;
}
