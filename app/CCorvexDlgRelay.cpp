// The main window's side of the relay: starting, stopping and restarting the
// listener thread, and the exit sequence, which ends the program only once the
// listener has stopped, so that it is never cut off in the middle of its work.
#include "app/CCorvexDlg.h"

#include "app/CommandLineTexts.h"
#include "app/CorvexMessages.h"
#include "app/SettingValue.h"
#include "platform/ui/CWinApp.h"
#include "relay/ListenerThread.h"
#include "res/StringIds.h"

#include <cstdio>

bool CCorvexDlg::StartRelay() {
    NamedMutexLock holdSettings(settingsLock);
    if (!holdSettings.Held())
        return false; // no listener is started without the lock (its failure is reported)
    std::lock_guard<std::recursive_mutex> holdRelay(relayLock);
    restartPending = false;
    if (!IsRelayStopped())
        return false;

    // The old listener no longer runs, so its disposal does not wait; the object
    // goes once its thread has made its last access.
    listener.reset();
    listener.reset(CreateListenerThread(this));
    if (!listener) {
        ShowMessage(IDS_THREAD_START_FAILED, MB_ICONSTOP);
        return false;
    }
    return true;
}

void CCorvexDlg::RelayListening(UINT port) {
    // With a window the status says it; without one, this line is what a
    // terminal or the journal shows of a start that went well.
    if (!RunsWithoutDisplay())
        return;
    const std::string line = HeadlessStartLine(port) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void CCorvexDlg::StopRelay(bool restart) {
    std::lock_guard<std::recursive_mutex> hold(relayLock);
    restartPending = restart;
    if (listener)
        listener->RequestStop();
}

bool CCorvexDlg::IsRelayStopped() {
    std::lock_guard<std::recursive_mutex> hold(relayLock);
    return !listener || !listener->IsRunning();
}

void CCorvexDlg::OnRestart() {
    if (!StartRelay())
        ShowMessage(IDS_SHUTDOWN_IN_PROGRESS, MB_ICONEXCLAMATION);
}

void CCorvexDlg::OnExit() {
    SaveWindowPositionIfRemembered();
    SendMessage(WM_CLOSE, 0, 0);
}

LRESULT CCorvexDlg::OnClose(WPARAM, LPARAM) {
    if (ShowMessage(IDS_CONFIRM_EXIT, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return 0;
    ExitWithoutQuestion();
    return 0;
}

void CCorvexDlg::ExitWithoutQuestion() {
    exiting = true;
    StopRelay(false);
    SendMessage(WM_RELAY_STATE, 0, 0);
}

void CCorvexDlg::CheckRelayStopped() {
    if (!IsRelayStopped())
        return; // the listener's last notification runs this again
    if (exiting || endedForLocalPort) {
        Quit();
    } else {
        bool restart;
        {
            std::lock_guard<std::recursive_mutex> hold(relayLock);
            restart = restartPending;
        }
        if (restart)
            StartRelay();
    }
}

void CCorvexDlg::Quit() {
    trayIcon.Hide();
    trayIcon.Detach();
    // The process may end without destroying this window (connections still
    // running end with it): the records handed over so far are written now.
    connectionLog.Flush();
    PostQuitMessage(0);
}
