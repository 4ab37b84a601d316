// The configuration session: the setup sheet on copies of the providers and
// the settings, and on OK the results applied in a fixed order. One session
// runs at a time, across processes and within one: configLock is taken
// without waiting before the sheet is built and released after the results
// have been applied (or after Cancel), before the sheet is discarded. Without
// its lock file there is no session at all (the lock reports why).
//
// Everything OK writes to the store is one transaction per store file: a save
// cut short (the process killed, the disk full at the commit) leaves the lists
// and settings as they were, never part old and part new. The providers'
// secrets follow once the store has kept the lists (a rename the store did
// not keep must not move them); each change that fails gets its own box.
#include "app/CCorvexDlg.h"

#include "config/CSetupSheet.h"
#include "config/OAuthSettings.h"
#include "platform/tls/TlsSession.h"
#include "platform/ui/CWinApp.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <memory>
#include <mutex>

namespace {

int AsFlag(int value) {
    return value != 0 ? 1 : 0; // a stored flag is on for any value but 0
}

// Saves one setting. A store that refuses the write (full or read-only) must
// not end the program in the middle of applying the sheet: that setting keeps
// its old stored value and the rest is still applied.
template <class T> void SaveSetting(KyRegistryObject<T>& setting) {
    try {
        setting.Save();
    } catch (const typename KyRegistryObject<T>::UnableToWriteObject&) {
    }
}

} // namespace

bool CCorvexDlg::RunSetup() {
    ShowWindow(SW_SHOW);
    // A second request can only come from another process or from a message
    // handled while this process's sheet is open (it is modal); the lock is
    // not re-entrant, so both are refused here.
    const NamedMutex::Attempt attempt = configLock.Try();
    if (attempt == NamedMutex::Attempt::HeldElsewhere) {
        ShowMessage(IDS_ALREADY_CONFIGURING, MB_ICONEXCLAMATION);
        return false;
    }
    if (attempt == NamedMutex::Attempt::NoLockFile)
        return false;
    std::unique_lock<NamedMutex> session(configLock, std::adopt_lock);

    const BOOL runAtLoginBefore = runAtLogin;
    const unsigned int localPortBefore = localPort;
    const int rememberPositionBefore = rememberWindowPosition;

    auto sheet = std::make_unique<CSetupSheet>();
    ExchangeProviders(true); // the sheet starts from what the store holds

    CSetupDlg& providers = sheet->providersPage;
    providers.userList = userProviders;
    providers.sharedList = sharedProviders;
    COptionsDlg& options = sheet->optionsPage;
    options.autoSelectFlag = AsFlag(autoSelect);
    options.runAtLoginFlag = AsFlag(runAtLogin);
    options.localPortValue = localPort;
    options.startMinimizedFlag = AsFlag(startMinimized);
    options.rememberPositionFlag = AsFlag(rememberWindowPosition);
    options.inSystemTrayFlag = AsFlag(inSystemTray);
    options.hideOnMinimizeFlag = AsFlag(hideOnMinimize);
    options.logConnectionsFlag = AsFlag(connectionTrace);

    const bool accepted = sheet->DoModal() == IDOK;
    ProviderList usersBefore, sharedBefore; // the running lists the sheet replaces
    if (accepted) {
        {
            // The listener thread copies the lists under the same lock; without
            // it they stay, and the commit below is refused as well.
            NamedMutexLock hold(providersLock);
            if (hold.Held()) {
                usersBefore = userProviders;
                sharedBefore = sharedProviders;
                userProviders = providers.userList;
                sharedProviders = providers.sharedList;
            }
        }
        KyRegistryTransaction save;
        // Before the save, so that a provider deleted and then added again
        // under the same name ends up as the new one.
        for (const Provider& deleted : providers.deletedList)
            DeleteStoredProvider(deleted);

        {
            // The relay's threads read these two while they route connections.
            std::lock_guard<std::mutex> hold(relaySettingsLock);
            autoSelect = options.autoSelectFlag;
            localPort = options.localPortValue;
        }
        inSystemTray = options.inSystemTrayFlag;
        hideOnMinimize = options.hideOnMinimizeFlag;
        rememberWindowPosition = options.rememberPositionFlag;
        startMinimized = options.startMinimizedFlag;
        connectionTrace = options.logConnectionsFlag;
        connectionLog.SetToFile(options.logConnectionsFlag != 0);
        SaveSetting(autoSelect);
        SaveSetting(inSystemTray);
        SaveSetting(hideOnMinimize);
        SaveSetting(localPort);
        SaveSetting(rememberWindowPosition);
        SaveSetting(startMinimized);
        SaveSetting(connectionTrace);

        ExchangeProviders(false);
        tls::ForgetSessions(); // no session made under the old settings is resumed
        RefreshCurrentProvider();

        if (rememberWindowPosition != 0 && rememberPositionBefore == 0)
            SaveSetting(windowPosition);
        bool kept = false;
        {
            // Another process loads the lists key by key while it holds this
            // lock, so it gets them whole: as they were, or as saved. Without
            // the lock nothing is kept (the transaction takes it all back).
            NamedMutexLock hold(providersLock);
            kept = hold.Held() && save.Commit() == ERROR_SUCCESS;
        }
        // As for every write above, a refused commit shows nothing; the
        // running lists and current provider go back to what the store holds.
        if (!kept) {
            RefreshCurrentProvider();
            providers.secretChanges.Discard();
        } else {
            for (const SecretChanges::Failure& failed : providers.secretChanges.Apply(
                     providers.userList, providers.sharedList, providers.deletedList))
                AppMessageBox(FormatResourceString(IDS_SECRET_NOT_KEPT, failed.provider) +
                                  SecretFailureReason(failed.result),
                              MB_ICONEXCLAMATION);
            // A token got for settings that are gone is not used again.
            ForgetChangedSignIns(usersBefore, sharedBefore, providers.userList,
                                 providers.sharedList);
        }

        // A login that needed mending may have been entered again.
        ForgetSignInsNeeded();
        UpdateStatus();

        if (AsFlag(options.runAtLoginFlag) != AsFlag(runAtLoginBefore))
            WriteRunAtLogin(options.runAtLoginFlag);
        // The relay starts again on the new port once the listener has stopped.
        if (localPort != localPortBefore)
            StopRelay(true);
    } else {
        // Nothing of a provider added in the session is kept, nor its sign-in.
        providers.secretChanges.Discard();
    }

    session.unlock();
    sheet.reset();
    return accepted;
}
