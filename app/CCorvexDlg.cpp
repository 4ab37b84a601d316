// The main window: construction, initialisation, the message map, the status
// display, the provider choice and the router operations the relay calls.
#include "app/CCorvexDlg.h"

#include "app/CorvexMessages.h"
#include "app/LocalPortTexts.h"
#include "app/ProductNames.h"
#include "app/SettingValue.h"
#include "app/StartChecks.h"
#include "platform/core/Locations.h"
#include "platform/core/MessageBox.h"
#include "platform/store/Registry.h"
#include "platform/tls/TlsSession.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/CPaintDC.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Icons.h"
#include "relay/ListenerThread.h"
#include "relay/LoginCache.h"
#include "relay/OAuthLogin.h"
#include "res/AppResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>
#include <cctype>

namespace {

// The name shown while auto-selection has not picked a provider.
constexpr char kAutoDetect[] = "<AutoDetect>";

// The constructor hands this path to its settings, so the product names must be set before the
// dialog is built.
const std::string& AppKeyPath() {
    return TheProductNames().appKeyPath;
}

// The caption of the main window's boxes: the application name.
std::string BoxCaption() {
    const CWinApp* app = GetApplication();
    return app ? app->m_pszAppName : TheProductNames().productName;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because this form of std::equal takes no end for b and would
    // read past a shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // The parameters are unsigned char because std::tolower is undefined for negative
               // values, which a plain char can hold for letters outside ASCII.
               return std::tolower(x) == std::tolower(y);
           });
}

// The combo box selects by prefix; the provider box must show a provider only
// when it is the one named (as the store compares names, without letter
// case), so an empty or unknown name shows no selection instead of the first
// provider whose name happens to begin with it.
void SelectOnlyWholeName(CComboBox& combo, const std::string& name) {
    const int selected = combo.GetCurSel();
    if (selected != CB_ERR && !SameNameIgnoringCase(combo.GetLBText(selected), name))
        combo.SetCurSel(-1);
}

// The connection log as the window starts: where the boxes are lines on
// standard error (no display, the user unit), so are the records while the
// log is on. Whether it is on follows "Connection Trace" once the settings
// are loaded.
ConnectionLog::Options StartingLogOptions() {
    ConnectionLog::Options options;
    options.toStandardError = MessageBoxesGoToStandardError();
    return options;
}

// A relay box's text (see RelayRouter::ShowRelayMessageAbout).
std::string RelayMessageText(UINT id, const std::string& subject) {
    const std::string text = LoadResourceString(id);
    if (subject.empty() || text.find("%1") != std::string::npos)
        return FormatResourceString(id, subject);
    return text + "\n\n" + subject;
}

} // namespace

IMPLEMENT_DYNCREATE(CCorvexDlg, CDialog)

BEGIN_MESSAGE_MAP(CCorvexDlg, CDialog)
    MapMessage(WM_SYSCOMMAND, &CCorvexDlg::OnSysCommand),
        MapMessage(WM_DESTROY, &CCorvexDlg::OnDestroy), MapMessage(WM_PAINT, &CCorvexDlg::OnPaint),
        MapMessage(WM_QUERYDRAGICON, &CCorvexDlg::OnQueryDragIcon),
        MapMessage(WM_CLOSE, &CCorvexDlg::OnClose), MapMessage(WM_MOVE, &CCorvexDlg::OnMoveOrSize),
        MapMessage(WM_SIZE, &CCorvexDlg::OnMoveOrSize),
        MapMessage(WM_TRAY_NOTIFY, &CCorvexDlg::OnTrayNotify),
        MapMessage(WM_RELAY_STATE, &CCorvexDlg::OnRelayState),
        MapMessage(WM_PROVIDERS_UPDATED, &CCorvexDlg::OnProvidersUpdated),
        MapMessage(WM_SETTINGS_UPDATED, &CCorvexDlg::OnProvidersUpdated),
        MapMessage(WM_OPEN_SETUP, &CCorvexDlg::OnOpenSetup),
        MapMessage(WM_START_RELAY, &CCorvexDlg::OnStartRelayRequest),
        MapCommand(res::IDC_HIDE, &CCorvexDlg::OnHide),
        MapCommand(res::IDC_EXIT, &CCorvexDlg::OnExit),
        MapCommand(res::ID_TRAY_EXIT, &CCorvexDlg::OnExit),
        MapCommand(res::IDC_ABOUT, &CCorvexDlg::OnAbout),
        MapCommand(res::ID_TRAY_ABOUT, &CCorvexDlg::OnAbout),
        MapCommand(res::IDC_SETUP, &CCorvexDlg::OnSetup),
        MapCommand(res::ID_TRAY_SETUP, &CCorvexDlg::OnSetup),
        MapCommand(res::IDC_RESTART, &CCorvexDlg::OnRestart),
        MapControl(CBN_SELCHANGE, res::IDC_PROVIDER, &CCorvexDlg::OnProviderChoice),
        MapCommand(res::IDC_HELP_MENU, &CCorvexDlg::ShowHelpMenu),
        MapCommand(res::ID_HELP_CONTENTS, &CCorvexDlg::OnHelpContents),
        MapCommand(res::ID_HELP_INTRODUCTION, &CCorvexDlg::OnHelpIntroduction),
        MapCommand(res::ID_HELP_THIS_WINDOW, &CCorvexDlg::OnHelpThisWindow),
        MapCommand(res::ID_HELP_FEEDBACK, &CCorvexDlg::OnFeedback),
        MapCommand(res::ID_HELP_WEBSITE, &CCorvexDlg::OnWebsite),
        MapCommand(res::ID_TRAY_SHOW, &CCorvexDlg::ShowMainWindow),
        MapCommand(res::ID_TRAY_CONNECTIONS, &CCorvexDlg::ShowConnectionsWindow),
        MapCommand(res::IDC_CONNECTIONS, &CCorvexDlg::ShowConnectionsWindow),
        MapMessage(WM_CONNECTIONS_CHANGED, &CCorvexDlg::OnConnectionsChanged),
END_MESSAGE_MAP()

CCorvexDlg::CCorvexDlg()
    : CDialog(res::MainDialogTemplate()), machineAppKey(HKEY_LOCAL_MACHINE),
      settingsKey(HKEY_LOCAL_MACHINE), autoSelect(HKEY_CURRENT_USER, AppKeyPath(), "Auto Select"),
      inSystemTray(HKEY_CURRENT_USER, AppKeyPath(), "In System Tray"),
      hideOnMinimize(HKEY_CURRENT_USER, AppKeyPath(), "Hide On Minimize"),
      localPort(HKEY_CURRENT_USER, AppKeyPath(), "Local Port"),
      rememberWindowPosition(HKEY_CURRENT_USER, AppKeyPath(), "Remember Window Position"),
      startMinimized(HKEY_CURRENT_USER, AppKeyPath(), "Start Minimized"),
      connectionTrace(HKEY_CURRENT_USER, AppKeyPath(), "Connection Trace"),
      windowPosition(HKEY_CURRENT_USER, AppKeyPath(), "Window Position"),
      connectionLog(StartingLogOptions()) {
    windowPosition = RECT{0, 0, 100, 100};
    largeIcon = LoadIconResource(res::Icon128Image(), GetSystemMetrics(SM_CXICON),
                                 GetSystemMetrics(SM_CYICON));
    smallIcon = LoadIconResource(res::Icon144Image(), GetSystemMetrics(SM_CXSMICON),
                                 GetSystemMetrics(SM_CYSMICON));
}

CCorvexDlg::~CCorvexDlg() {
    selectionWatch.Stop(); // it calls on this object as its router
    {
        std::lock_guard<std::recursive_mutex> hold(relayLock);
        listener.reset();
    }
    if (trayIcon.IsVisible())
        trayIcon.Hide();
    // The window is destroyed after this object's own parts: nothing may be
    // posted to it from the log's writer any more.
    StopWatchingConnections();
}

BOOL CCorvexDlg::CreateMainWindow(CWnd* parent, bool config) {
    // Stored before Create, because Create runs OnInitDialog and the mode has to be known by then.
    configMode = config;
    return Create(parent);
}

void CCorvexDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, res::IDC_HELP_MENU, helpButton);
    DDX_Control(dx, res::IDC_HIDE, hideButton);
    DDX_Control(dx, res::IDC_RESTART, restartButton);
    DDX_Control(dx, res::IDC_PROVIDER, providerCombo);
    {
        std::lock_guard<std::recursive_mutex> hold(currentLock);
        DDX_Text(dx, res::IDC_PORT, currentPort);
        DDX_CBString(dx, res::IDC_PROVIDER, currentProviderName);
        if (!dx->m_bSaveAndValidate)
            SelectOnlyWholeName(providerCombo, currentProviderName);
        DDX_Text(dx, res::IDC_SERVER, currentServer);
    }
    int isPrivate = currentIsPrivate ? 1 : 0;
    DDX_Check(dx, res::IDC_PRIVATE, isPrivate);
    currentIsPrivate = isPrivate;
    DDX_Text(dx, res::IDC_STATUS, statusText);
    if (!dx->m_bSaveAndValidate) {
        UINT shownLocalPort = GetLocalPort();
        DDX_Text(dx, res::IDC_LOCAL_PORT, shownLocalPort);
    }
}

void CCorvexDlg::CopyFieldsToControls() {
    UpdateData(FALSE);
}

BOOL CCorvexDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        const std::string aboutText = LoadResourceString(IDS_ABOUTBOX);
        if (!aboutText.empty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, res::IDM_CONNECTIONS,
                                   LoadResourceString(IDS_CONNECTIONS_MENU));
            systemMenu->AppendMenu(MF_STRING, res::IDM_ABOUTBOX, aboutText);
        }
    }

    SetIcon(largeIcon, TRUE);
    SetIcon(smallIcon, FALSE);

    {
        std::lock_guard<std::recursive_mutex> hold(currentLock);
        currentServer.clear();
        currentPort = 0;
    }
    statusText.clear();

    providersKey = AppKeyPath() + "\\Providers";
    providersKeyPrefix = providersKey + "\\";

    {
        // Failures are ignored: reads through a key that is not open give
        // defaults. Without the lock (reported) no key is made; the instance
        // check below then refuses the start, as the lock folder is unusable.
        NamedMutexLock hold(settingsLock);
        if (hold.Held()) {
            machineAppKey.OpenOrCreateKey(HKEY_LOCAL_MACHINE, AppKeyPath());
            settingsKey.OpenOrCreateKey(HKEY_CURRENT_USER, AppKeyPath());
            sharedProvidersKey.OpenOrCreateKey(HKEY_LOCAL_MACHINE, providersKey);
            userProvidersKey.OpenOrCreateKey(HKEY_CURRENT_USER, providersKey);
        }
    }

    ReadRunAtLogin();
    defaultSmtpPort = LookUpSmtpPort();
    LoadSettings();
    connectionLog.SetToFile(IsOn(connectionTrace));

    if (!CheckInstance())
        return TRUE;
    ReportDamagedMachineStore();

    trayIcon.Create(this, WM_TRAY_NOTIFY, LoadResourceString(IDS_PRODUCT_TIP));
    trayIcon.SetIcon(smallIcon);
    if (IsOn(inSystemTray))
        trayIcon.Show();

    CopyFieldsToControls();
    WatchConnections();
    selectionWatch.Start(*this);
    StartRelay();
    return TRUE;
}

void CCorvexDlg::ReportDamagedMachineStore() {
    // The store never writes to such a file; without this box its shared
    // providers would simply be missing.
    HKEY probe = nullptr;
    const LSTATUS status = RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_READ, &probe);
    if (status == ERROR_SUCCESS)
        RegCloseKey(probe);
    if (status == ERROR_BADDB)
        ShowRelayText(
            FormatResourceString(IDS_MACHINE_STORE_DAMAGED, locations::MachineStoreFile()),
            MB_ICONEXCLAMATION);
}

void CCorvexDlg::RefreshCurrentProvider() {
    // A provider's login may have changed with it: the relay reads it afresh.
    logincache::ForgetAll();
    if (IsOn(autoSelect)) {
        {
            std::lock_guard<std::recursive_mutex> hold(currentLock);
            currentProviderName = kAutoDetect;
            currentServer.clear();
            currentPort = 0;
            currentSecurity = kSecurityNone;
            currentSignInFields = CurrentProvider();
        }
        // What a connection made now would get, once the watch has chosen.
        selectionWatch.Poke();
    } else {
        std::string name, server;
        DWORD port = 0;
        DWORD security = kSecurityNone; // a key without the value is relayed as is
        // Likewise without "SignIn": the mail program signs in itself.
        CurrentProvider signIn;
        {
            std::lock_guard<std::recursive_mutex> hold(currentLock);
            name = currentProviderName;
            server = currentServer;
            port = currentPort;
        }
        settingsKey.ReadString("Current Provider", name);

        // A user provider hides a shared one of the same name. A name that
        // opens neither key names no provider: its server and port are cleared,
        // so that the relay refuses to route instead of using the server of the
        // provider chosen before.
        KyRegistry key(HKEY_LOCAL_MACHINE);
        const std::string path = providersKeyPrefix + name;
        const bool isPrivate = !name.empty() && key.OpenKey(HKEY_CURRENT_USER, path);
        const bool opened = isPrivate || (!name.empty() && key.OpenKey(HKEY_LOCAL_MACHINE, path));
        if (opened) {
            key.ReadString("Server", server);
            key.ReadDWORD("Port", port);
            key.ReadDWORD("Security", security);
            // The sign-in's values as the provider record reads them.
            const Provider stored = LoadProvider(name, isPrivate ? 1 : 0);
            signIn.signIn = stored.signIn;
            signIn.userName = stored.userName;
            signIn.shared = !isPrivate;
            if (stored.signIn == kSignInOAuth)
                signIn.oauth = OAuthClientOf(stored);
        } else {
            server.clear();
            port = 0;
        }
        key.CloseKey();

        {
            std::lock_guard<std::recursive_mutex> hold(currentLock);
            currentProviderName = name;
            currentServer = server;
            currentPort = port;
            currentSecurity = security;
            currentSignInFields = signIn;
        }
        currentIsPrivate = isPrivate;

        NamedMutexLock hold(settingsLock);
        if (hold.Held()) // else not written (the lock's failure is reported)
            settingsKey.WriteString("Current Provider", name);
    }

    ExchangeProviders(true);
    FillProviderCombo();
    CopyFieldsToControls();
}

// Empties the box, which also drops its selection, so a caller has to copy the fields to the
// controls afterwards. User providers are added ahead of shared ones, matching the precedence
// RefreshCurrentProvider gives them.
void CCorvexDlg::FillProviderCombo() {
    providerCombo.ResetContent();
    if (IsOn(autoSelect))
        providerCombo.AddString(kAutoDetect);
    for (const Provider& provider : userProviders)
        providerCombo.AddString(provider.name);
    for (const Provider& provider : sharedProviders)
        providerCombo.AddString(provider.name);
}

void CCorvexDlg::OnProviderChoice() {
    if (!UpdateData(TRUE))
        return;
    std::string name;
    {
        std::lock_guard<std::recursive_mutex> hold(currentLock);
        name = currentProviderName;
    }
    {
        NamedMutexLock hold(settingsLock);
        if (hold.Held()) // else not written (the lock's failure is reported)
            settingsKey.WriteString("Current Provider", name);
    }
    RefreshCurrentProvider();
}

void CCorvexDlg::UpdateStatus() {
    bool restartEnabled = false;
    if (GetTransferCount() != 0) {
        statusText = "Active";
    } else if (IsRelayStopped()) {
        statusText = "Stopped";
        restartEnabled = true;
    } else {
        std::lock_guard<std::recursive_mutex> hold(relayLock);
        statusText = listener && listener->IsStopRequested() ? "Shutting down..." : "Idle";
        if (statusText == "Idle" && !SignInNeededText().empty())
            statusText = SignInNeededText();
    }
    CopyFieldsToControls();
    restartButton.EnableWindow(restartEnabled);
}

void CCorvexDlg::ApplyDisplaySettings() {
    // With auto-selection on, the user cannot pick a provider, so the box only displays the
    // current one.
    providerCombo.EnableWindow(!IsOn(autoSelect));
    if (IsOn(inSystemTray))
        trayIcon.Show();
    else
        trayIcon.Hide();
    const char* caption = IsOn(hideOnMinimize) ? "Hide" : "Minimize";
    // This runs on every paint of the window, so the caption is set only when it differs; setting
    // it each time would make the button redraw for nothing.
    if (hideButton.GetWindowText() != caption)
        hideButton.SetWindowText(caption);
}

int CCorvexDlg::ShowMessage(UINT id, UINT style) {
    ::ShowWindow(m_hWnd, SW_SHOW);
    // Waits for the user's answer and returns it, unlike ShowRelayMessage, which does not hold up
    // its caller.
    return ::MessageBox(m_hWnd, LoadResourceString(id), BoxCaption(), style);
}

LRESULT CCorvexDlg::OnSysCommand(WPARAM wParam, LPARAM lParam) {
    // The system uses the low four bits of a WM_SYSCOMMAND value itself, so they are masked off:
    // 0x0123 is compared as 0x0120. An id added to this menu must therefore have those bits zero.
    if ((wParam & 0xFFF0) == res::IDM_CONNECTIONS) {
        ShowConnectionsWindow();
        return 0;
    }
    if ((wParam & 0xFFF0) == res::IDM_ABOUTBOX) {
        OnAbout();
        return 0;
    }
    return DefWindowProc(WM_SYSCOMMAND, wParam, lParam);
}

LRESULT CCorvexDlg::OnDestroy(WPARAM, LPARAM) {
    // Done while the window still exists, so that the log has no reason to post to a handle that
    // is about to go away.
    StopWatchingConnections();
    if (CWinApp* app = GetApplication())
        app->WinHelp(0, HELP_QUIT);
    return Default();
}

LRESULT CCorvexDlg::OnPaint(WPARAM, LPARAM) {
    // Refreshing here means that any repaint also brings the status text, buttons and tray icon up
    // to date.
    UpdateStatus();
    ApplyDisplaySettings();
    if (!IsIconic())
        return Default();

    // Created only for the minimized case. A paint object marks the window as painted, so making
    // one before the Default call above would leave the normal drawing with nothing to do.
    CPaintDC dc(this);
    dc.EraseBackground();
    RECT client;
    GetClientRect(&client);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    // Centres the icon, rounding a half up: a client width of 101 and an icon width of 32 give 70
    // / 2 = 35.
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    dc.DrawIcon(x, y, largeIcon);
    return 0;
}

LRESULT CCorvexDlg::OnQueryDragIcon(WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>(largeIcon);
}

LRESULT CCorvexDlg::OnRelayState(WPARAM, LPARAM) {
    relayStatePacer.Handling(); // what follows reads the state after every change so far
    UpdateStatus();
    ApplyDisplaySettings();
    CheckRelayStopped();
    return 0;
}

LRESULT CCorvexDlg::OnProvidersUpdated(WPARAM, LPARAM) {
    // A provider's settings may have changed: no session made under the old
    // ones is resumed.
    tls::ForgetSessions();
    RefreshCurrentProvider();
    ApplyDisplaySettings();
    return 0;
}

LRESULT CCorvexDlg::OnOpenSetup(WPARAM, LPARAM) {
    RunSetup();
    return 0;
}

void CCorvexDlg::OnSetup() {
    RunSetup();
}

// Router operations.

HWND CCorvexDlg::GetRelayWindow() {
    return m_hWnd;
}

// Returns only after OnRelayState has run on the window's thread. That handler takes relayLock and
// transfersLock, so another thread calling this while holding either one would wait forever.
void CCorvexDlg::NotifyRelayState() {
    ::SendMessage(m_hWnd, WM_RELAY_STATE, 0, 0);
}

void CCorvexDlg::PostRelayState() {
    relayStatePacer.Request();
}

void CCorvexDlg::ShowRelayMessage(UINT id, UINT style) {
    ShowRelayMessageAbout(id, style, {});
}

void CCorvexDlg::ShowRelayMessageAbout(UINT id, UINT style, const std::string& subject) {
    ShowRelayText(RelayMessageText(id, subject), style);
}

void CCorvexDlg::ShowRelayText(const std::string& text, UINT style) {
    // The window is shown on the box's thread: from there ::ShowWindow waits
    // for the user-interface thread, which the relay thread must not do. Only
    // the handle goes along, so the box needs nothing of this object.
    const HWND window = m_hWnd;
    MessageBoxWithoutWaiting(window, text, BoxCaption(), style,
                             [window] { ::ShowWindow(window, SW_SHOW); });
}

void CCorvexDlg::LocalPortFailed(UINT port, std::int32_t code) {
    const std::string text = LocalPortFailureText(port, code, PortHelperPath());
    if (!RunsWithoutDisplay() || !MessageBoxesGoToStandardError()) {
        // Somebody reads the box, chooses another port and presses Restart.
        ShowRelayText(text, MB_ICONEXCLAMATION);
        return;
    }
    // Nobody sees a window: under the user unit a program that runs on
    // without its port looks healthy while it relays nothing, and its end
    // lets the unit try again. The listener's last notification ends it
    // (CheckRelayStopped), after the line: such a box is answered at once, so
    // it is written here, before that notification.
    endedForLocalPort = true;
    ::MessageBox(m_hWnd, text, BoxCaption(), MB_ICONEXCLAMATION);
}

void CCorvexDlg::ConnectionAccepted(const ConnectionRecord& record) {
    connectionLog.Accepted(record);
}

void CCorvexDlg::ConnectionEnded(const ConnectionRecord& record) {
    connectionLog.Ended(record);
}

// Counts a transfer as running from here until RemoveTransfer. Neither call reports the change, so
// the status text follows only at the next UpdateStatus.
void CCorvexDlg::AddTransfer(XferThread* transfer) {
    std::lock_guard<std::mutex> hold(transfersLock);
    transfers.Add(transfer);
}

void CCorvexDlg::RemoveTransfer(XferThread* transfer) {
    std::lock_guard<std::mutex> hold(transfersLock);
    transfers.Remove(transfer);
}

int CCorvexDlg::GetTransferCount() {
    // This mutex is not recursive: code that already holds it must not call GetTransferCount.
    std::lock_guard<std::mutex> hold(transfersLock);
    return transfers.GetSize();
}

UINT CCorvexDlg::GetLocalPort() {
    std::lock_guard<std::mutex> hold(relaySettingsLock);
    return SettingValue(localPort);
}

int CCorvexDlg::GetAutoSelect() {
    // Read under relaySettingsLock, as in GetLocalPort, because the relay asks for these values
    // while the window may be changing them.
    std::lock_guard<std::mutex> hold(relaySettingsLock);
    return SettingValue(autoSelect);
}

CurrentProvider CCorvexDlg::GetCurrentProvider() {
    std::lock_guard<std::recursive_mutex> hold(currentLock);
    CurrentProvider current = currentSignInFields;
    current.name = currentProviderName;
    current.server = currentServer;
    current.port = currentPort;
    current.security = currentSecurity;
    return current;
}

void CCorvexDlg::SetCurrentProvider(const CurrentProvider& provider) {
    std::lock_guard<std::recursive_mutex> hold(currentLock);
    currentProviderName = provider.name;
    currentServer = provider.server;
    currentPort = provider.port;
    currentSecurity = provider.security;
    currentSignInFields = provider;
}

void CCorvexDlg::CopyProviderLists(ProviderList& userList, ProviderList& sharedList) {
    NamedMutexLock hold(providersLock);
    if (!hold.Held()) {
        // The lists may be being replaced: none is copied (the failure is reported).
        userList.RemoveAll();
        sharedList.RemoveAll();
        return;
    }
    userList = userProviders;
    sharedList = sharedProviders;
}
