// The main window's part in showing the relay's connections: the Connections
// window, opened from the notification icon's menu and the system menu, and
// the notification icon's tip, which names the provider of the last relayed
// connection. Both follow the connection log through its change listener,
// which only posts a message: the log's writer thread never waits for the
// user-interface thread, and while the Connections window is closed a record
// costs the tip's update and nothing more.
#include "app/CCorvexDlg.h"

#include "app/CorvexMessages.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

void CCorvexDlg::WatchConnections() {
    // The listener holds the handle and the flag, never the window object: a
    // post to a window that is gone names no window.
    const HWND window = m_hWnd;
    std::atomic<bool>* posted = &connectionsChangePosted;
    Connections().SetChangeListener([window, posted] {
        if (!posted->exchange(true))
            ::PostMessage(window, WM_CONNECTIONS_CHANGED, 0, 0);
    });
}

void CCorvexDlg::StopWatchingConnections() {
    Connections().SetChangeListener({});
    if (connectionsWindow && connectionsWindow->IsOpen())
        connectionsWindow->DestroyWindow();
}

LRESULT CCorvexDlg::OnConnectionsChanged(WPARAM, LPARAM) {
    connectionsChangePosted = false; // what follows reads the records after every change so far
    const std::string tip = TrayTipText();
    if (tip != trayIcon.GetTip())
        trayIcon.SetTip(tip);
    if (connectionsWindow)
        connectionsWindow->Refresh();
    return 0;
}

std::string CCorvexDlg::TrayTipText() {
    std::string tip = LoadResourceString(IDS_PRODUCT_TIP);
    const std::string provider = Connections().LastRelayedProvider();
    if (!provider.empty())
        tip += " - " + provider;
    const std::string signIn = SignInNeededText();
    if (!signIn.empty())
        tip += " - " + signIn;
    return tip;
}

void CCorvexDlg::ShowConnectionsWindow() {
    if (!connectionsWindow)
        connectionsWindow = std::make_unique<CConnectionsDlg>(Connections());
    const bool opening = !connectionsWindow->IsOpen();
    connectionsWindow->Open();
    if (opening && connectionsWindow->IsOpen()) {
        connectionsWindow->SetIcon(largeIcon, TRUE);
        connectionsWindow->SetIcon(smallIcon, FALSE);
    }
}
