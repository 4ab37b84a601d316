// The settings the main window keeps: loading the setting objects with their
// defaults, the default local port from the services database, start at login
// (the Run value, kept by the store as a desktop autostart entry), and the two
// contact values with the four places they are looked for in.
#include "app/CCorvexDlg.h"

#include "app/CCorvexApp.h"
#include "app/ProductNames.h"
#include "app/SettingValue.h"
#include "platform/store/Registry.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <netdb.h>
#include <netinet/in.h>

namespace {

constexpr char kRunKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The text value name from the first of the four places that holds it: the
// application key and the company key under HKEY_CURRENT_USER, then the same
// two under HKEY_LOCAL_MACHINE; fallback when none does.
std::string FindContactValue(const std::string& valueName, const std::string& fallback) {
    const ProductNames& names = TheProductNames();
    const struct {
        HKEY root;
        const std::string& path;
    } places[] = {
        {HKEY_CURRENT_USER, names.appKeyPath},
        {HKEY_CURRENT_USER, names.companyKeyPath},
        {HKEY_LOCAL_MACHINE, names.appKeyPath},
        {HKEY_LOCAL_MACHINE, names.companyKeyPath},
    };
    for (const auto& place : places) {
        KyRegistry key(HKEY_LOCAL_MACHINE);
        std::string value;
        if (key.OpenKey(place.root, place.path) && key.ReadString(valueName, value))
            return value;
    }
    return fallback;
}

} // namespace

int CCorvexDlg::LookUpSmtpPort() {
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    if (getservbyname_r("smtp", "tcp", &entry, buffer, sizeof buffer, &found) == 0 && found)
        return ntohs(static_cast<uint16_t>(found->s_port));
    return 25;
}

void CCorvexDlg::LoadSettings() {
    autoSelect.Load(0);
    inSystemTray.Load(0);
    hideOnMinimize.Load(0);
    rememberWindowPosition.Load(0);
    startMinimized.Load(0);
    connectionTrace.Load(0);
    localPort.Load(static_cast<unsigned int>(defaultSmtpPort));
    ExchangeProviders(true);
    RefreshCurrentProvider();
}

void CCorvexDlg::ReadRunAtLogin() {
    KyRegistry runKey(HKEY_LOCAL_MACHINE);
    std::string path;
    runAtLogin = runKey.OpenKey(HKEY_CURRENT_USER, kRunKeyPath) &&
                 runKey.ReadString(TheProductNames().productName, path);
}

void CCorvexDlg::WriteRunAtLogin(BOOL on) {
    KyRegistry runKey(HKEY_LOCAL_MACHINE);
    if (runKey.OpenOrCreateKey(HKEY_CURRENT_USER, kRunKeyPath)) {
        if (on) {
            const std::string path = GetModulePath();
            if (!path.empty())
                runKey.WriteString(TheProductNames().productName, path);
        } else {
            runKey.DeleteValue(TheProductNames().productName);
        }
    }
    runKey.CloseKey();
    ReadRunAtLogin();
}

std::string CCorvexDlg::GetContactAddress() {
    return FindContactValue("Contact Email", LoadResourceString(IDS_CONTACT_ADDRESS));
}

std::string CCorvexDlg::GetUpdateUrl() {
    return FindContactValue("Update URL", LoadResourceString(IDS_UPDATE_URL));
}
