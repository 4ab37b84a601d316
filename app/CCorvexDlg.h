// CCorvexDlg: the program's main window and the object that holds the whole
// state of the running instance: the settings, the two provider lists, the
// current provider, the listener thread and the set of running transfers, the
// named mutexes, the registry keys kept open and the notification icon.
//
// It is a modeless dialog from template 102 and shows the routing information
// (provider, server, port) and the state of the local server. The relay's
// threads see it only as their router (relay/RelayRouter.h): they read the
// settings, the lists and the current provider from it, write the current
// provider back when auto-selection runs, show their boxes through
// ShowRelayMessage (which never waits for the answer), and report state
// changes with WM_RELAY_STATE.
//
// The class is split over several source files by concern:
//   CCorvexDlg.cpp          construction, initialisation, status, provider choice, router
//   CCorvexDlgInstance.cpp  the single-instance check and the hand-over to the running instance
//   CCorvexDlgRelay.cpp     starting, stopping and restarting the relay; exit
//   CCorvexDlgWindow.cpp    show states, hiding, the notification menu, the remembered position
//   CCorvexDlgSettings.cpp  loading the settings, start at login, contact address and web page
//   CCorvexDlgHelp.cpp      About, the help menu and commands, Feedback, Website
//   CCorvexDlgSetup.cpp     the configuration session
//   CCorvexDlgConnections.cpp  the Connections window and the notification icon's tip
//
// Locks, in the order they may be taken: configLock before any other;
// settingsLock before relayLock; providersLock and transfersLock are never held
// together with another of them; currentLock is held alone, for one read or
// write of the current provider (the copy to or from the controls included).
#pragma once

#include "General/KyRegistry.h"
#include "General/KyRegistryObject.h"
#include "General/KySet.h"
#include "General/KyThread.h"
#include "General/ui/KyTrayIcon.h"
#include "app/CConnectionsDlg.h"
#include "app/SelectionWatch.h"
#include "connections/ConnectionLog.h"
#include "platform/core/NamedMutex.h"
#include "platform/ui/CButton.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/CDialog.h"
#include "providers/Provider.h"
#include "providers/ProviderStorage.h"
#include "relay/RelayRouter.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class ListenerThread;
class XferThread;

// The provider lists, their keys, providersKey/providersKeyPrefix and
// providersLock come from ProviderStorage, with ExchangeProviders.
class CCorvexDlg : public CDialog, public RelayRouter, public ProviderStorage {
    DECLARE_DYNCREATE(CCorvexDlg)

public:
    // Whether the start was refused because the single-instance lock could not
    // be kept anywhere (the program then ends with a failure status).
    bool StartRefused() const { return instanceCheckFailed; }
    // Whether the program runs without a display and ends because its local
    // port could not be opened (it then ends with a failure status).
    bool EndedForLocalPort() const { return endedForLocalPort.load(); }

    // Builds the setting objects on HKEY_CURRENT_USER\appKeyPath, creating that
    // key where it is absent; throws KyRegistryObject<int>::UnableToOpenKey
    // when the key can be neither opened nor created. Loads both icons.
    CCorvexDlg();
    // Disposes of a listener that still exists, removes the notification icon
    // if it is shown. Saves nothing.
    ~CCorvexDlg() override;

    // Stores configMode and creates the window from template 102 with the given
    // parent; the whole initialisation (OnInitDialog), the instance check
    // included, runs inside this call.
    virtual BOOL CreateMainWindow(CWnd* parent, bool configMode);

    // Shows the window, then a modal box with string-table text id, the given
    // button and icon style and the application name as caption; returns the
    // button pressed. From a worker thread the box belongs to that thread,
    // which waits until it is dismissed.
    virtual int ShowMessage(UINT id, UINT style);

    // The first placement and show state, once after creation (application start).
    void ApplyStartupWindowState();
    void HideMainWindow();
    void ShowMainWindow();
    void ShowTrayMenu();
    void ShowHelpMenu();
    // Opens the Connections window, or brings the open one to the front.
    void ShowConnectionsWindow();
    // The notification icon's tip: the product tip, then " - " and the
    // provider of the last relayed connection when there has been one.
    std::string TrayTipText();
    // "Sign-in needed: " and the providers whose login the user has to mend;
    // empty when there are none. ForgetSignInsNeeded clears them all.
    std::string SignInNeededText();
    void ForgetSignInsNeeded();

    // Settings: the value objects, start at login, the contact values.
    void LoadSettings();
    void ReadRunAtLogin();
    void WriteRunAtLogin(BOOL on);
    std::string GetContactAddress();
    std::string GetUpdateUrl();

    // Relay control. StartRelay is true when a new listener thread was started.
    bool StartRelay();
    void StopRelay(bool restart) override;
    bool IsRelayStopped();
    // Removes the notification icon and asks the message loop to end with 0.
    void Quit();
    // The end a confirmed Exit takes, without the question: used when the
    // desktop session or a service manager asks the program to end.
    void ExitWithoutQuestion();

    // The configuration session: the setup sheet on copies of the providers and
    // settings; true when it closed with OK.
    bool RunSetup();

    void RefreshCurrentProvider();
    void FillProviderCombo();
    void UpdateStatus();
    void ApplyDisplaySettings();

    // RelayRouter.
    HWND GetRelayWindow() override;
    void NotifyRelayState() override;
    void PostRelayState() override;
    void ShowRelayMessage(UINT id, UINT style) override;
    void ShowRelayMessageAbout(UINT id, UINT style, const std::string& subject) override;
    void ConnectionAccepted(const ConnectionRecord& record) override;
    void ConnectionEnded(const ConnectionRecord& record) override;
    void SignInNeeded(const std::string& provider, bool shared) override;
    void SignInSucceeded(const std::string& provider, bool shared) override;
    // Without a display: the one start line on standard error (CommandLineTexts.h).
    void RelayListening(UINT port) override;
    // The box that tells why the port could not be opened (LocalPortTexts.h);
    // without a display the program then ends with a failure status, as a
    // relay that cannot listen does nothing.
    void LocalPortFailed(UINT port, std::int32_t code) override;
    void AddTransfer(XferThread* transfer) override;
    void RemoveTransfer(XferThread* transfer) override;
    int GetTransferCount() override;
    UINT GetLocalPort() override;
    int GetAutoSelect() override;
    CurrentProvider GetCurrentProvider() override;
    void SetCurrentProvider(const CurrentProvider& provider) override;
    void CopyProviderLists(ProviderList& userList, ProviderList& sharedList) override;

    // The connection log: every connection's record, kept for the Connections
    // window and written to the log file while "Connection Trace" is on. It
    // exists for the whole life of the window.
    ConnectionLog& Connections() { return connectionLog; }

    // Controls.
    CButton helpButton;      // 1027 "&Help >"
    CButton hideButton;      // 1000, captioned "Hide" or "Minimize"
    CButton restartButton;   // 1019, enabled only while the relay is stopped
    CComboBox providerCombo; // 1015, the provider choice

    // Fields exchanged with the controls. The current-provider fields (name,
    // server, port, security and the sign-in's fields) are read and written
    // under currentLock only.
    UINT currentPort = 0;                  // 1004: port of the current provider's server; 0 = none
    std::string currentProviderName;       // 1015: the selected provider
    std::string currentServer;             // 1003: the current provider's server
    DWORD currentSecurity = kSecurityNone; // the current provider's connection security
    CurrentProvider currentSignInFields;   // its sign-in, list and OAuth fields (the rest unused)
    BOOL currentIsPrivate = FALSE;         // 1014: the current provider is one of the user's
    std::string statusText; // 1018: "Active", "Idle", "Shutting down..." or "Stopped"

    bool configMode = false; // started for the configuration session only

    // The relay's listener, once started; disposed of by StopAndDelete.
    std::unique_ptr<ListenerThread, KyThreadStopAndDelete> listener;
    NamedMutex instanceLock{"Corvex_instanceLock"};
    std::recursive_mutex relayLock; // guards listener and restartPending
    NamedMutex configLock{"Corvex_configLock"};
    // Held while the start-up creates the registry keys, while "Current
    // Provider" is written, and by StartRelay.
    NamedMutex settingsLock{"Corvex_settingsUpdate"};

    KyRegistry machineAppKey; // HKEY_LOCAL_MACHINE\appKeyPath
    KyRegistry settingsKey;   // HKEY_CURRENT_USER\appKeyPath, carries "Current Provider"

    BOOL runAtLogin = FALSE; // the Run value exists

    KyRegistryObject<int> autoSelect;             // "Auto Select"
    KyRegistryObject<int> inSystemTray;           // "In System Tray"
    KyRegistryObject<int> hideOnMinimize;         // "Hide On Minimize"
    KyRegistryObject<unsigned int> localPort;     // "Local Port"
    KyRegistryObject<int> rememberWindowPosition; // "Remember Window Position"
    KyRegistryObject<int> startMinimized;         // "Start Minimized"
    KyRegistryObject<int> connectionTrace;        // "Connection Trace": the connection log is on
    KyRegistryObject<RECT> windowPosition;        // "Window Position"

    int defaultSmtpPort = 25; // the "smtp" service's port, else 25

    bool exiting = false;                       // the user confirmed Exit
    bool restartPending = false;                // start the relay again once it has stopped
    std::atomic<bool> endedForLocalPort{false}; // no display, and the port could not be opened

    HICON largeIcon = nullptr; // icon 128 at the standard size; shared, never destroyed
    HICON smallIcon = nullptr; // icon 144 at the small size

    KyTrayIcon trayIcon;
    KySet<XferThread*> transfers; // the running transfers, under transfersLock
    std::mutex transfersLock;
    std::atomic<bool> relayStatePosted{false};        // a posted WM_RELAY_STATE is not handled yet
    std::atomic<bool> connectionsChangePosted{false}; // a posted WM_CONNECTIONS_CHANGED is pending
    std::unique_ptr<CConnectionsDlg> connectionsWindow; // made at its first opening
    // With Auto Select on, makes the choice the window shows, also when the network changes.
    SelectionWatch selectionWatch;
    // Providers whose login the user has to mend: "user:" or "shared:" and the
    // name, to the name shown; under signInLock, held alone.
    std::map<std::string, std::string> signInNeeded;
    std::mutex signInLock;

    // The current provider: name, server, port and security as one unit. Re-entrant, so
    // that a box shown during an exchange cannot lock out a nested one.
    std::recursive_mutex currentLock;

    // The current values of localPort and autoSelect, which the relay's threads
    // read while the configuration session may assign them; held alone, for
    // one read or assignment.
    std::mutex relaySettingsLock;

    // Where ConnectionAccepted and ConnectionEnded hand the records. The last
    // member, so that its writer thread ends before anything it may reach.
    ConnectionLog connectionLog;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    // The instance check; true when this process is the running instance and
    // not in config mode, so the initialisation goes on.
    bool CheckInstance();
    bool instanceCheckFailed = false; // no lock could be kept: the start failed
    bool relayRequested = false;      // in a setup session only: a later start wants the relay
    // A box naming the machine-wide store when it is damaged or no store.
    void ReportDamagedMachineStore();
    // A relay box of a text already made (ShowRelayMessageAbout).
    void ShowRelayText(const std::string& text, UINT style);
    // Stop check at the end of WM_RELAY_STATE.
    void CheckRelayStopped();
    // The data exchange towards the controls (the current-provider fields under currentLock).
    void CopyFieldsToControls();
    void SaveWindowPositionIfRemembered();
    void HideInHideMode();
    // The port of the "smtp" service over "tcp" in the services database, else 25.
    static int LookUpSmtpPort();

    // Messages and commands.
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnRelayState(WPARAM wParam, LPARAM lParam);
    LRESULT OnProvidersUpdated(WPARAM wParam, LPARAM lParam);
    LRESULT OnOpenSetup(WPARAM wParam, LPARAM lParam);
    LRESULT OnStartRelayRequest(WPARAM wParam, LPARAM lParam);
    LRESULT OnConnectionsChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam);
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
    LRESULT OnQueryDragIcon(WPARAM wParam, LPARAM lParam);
    LRESULT OnClose(WPARAM wParam, LPARAM lParam);
    LRESULT OnMoveOrSize(WPARAM wParam, LPARAM lParam);
    void OnHide();
    void OnExit();
    void OnAbout();
    void OnSetup();
    void OnRestart();
    void OnProviderChoice();
    void OnHelpContents();
    void OnHelpIntroduction();
    void OnHelpThisWindow();
    void OnFeedback();
    void OnWebsite();
    // The log's change listener: posts WM_CONNECTIONS_CHANGED (one at a time)
    // from the log's writer thread. Set before the relay starts; cleared when
    // the window goes (with the Connections window).
    void WatchConnections();
    void StopWatchingConnections();

    DECLARE_MESSAGE_MAP()
};
