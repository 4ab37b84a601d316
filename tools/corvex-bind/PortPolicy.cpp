// The ports corvex-bind lends (see PortPolicy.h).
#include "tools/corvex-bind/PortPolicy.h"

#include "platform/core/Folders.h"
#include "platform/core/Locations.h"
#include "platform/store/Registry.h"

namespace {

// The program's settings key: the company and product names of its version
// block, which the helper, having no version block of Corvex's, spells out.
constexpr char kSettingsKey[] = "SOFTWARE\\Halvane Software\\Corvex";
constexpr char kPortValue[] = "Local Port";

constexpr unsigned kMailPorts[] = {25, 465, 587};

} // namespace

PortChoice ChoosePort(unsigned port, unsigned settingsPort) {
    if (port == 0 || port > 65535) {
        return {false, "refused: " + std::to_string(port) + " is not a port"};
    }
    for (const unsigned mail : kMailPorts) {
        if (port == mail) {
            return {true, {}};
        }
    }
    if (port == settingsPort) {
        return {true, {}};
    }
    return {false, "refused: port " + std::to_string(port) +
                       " is neither a mail port (25, 465, 587) nor the local port of your "
                       "settings"};
}

unsigned SettingsPort() {
    // Opening a store that is not there would make one; the helper makes nothing.
    if (!PathExists(locations::UserStoreFile())) {
        return 0;
    }
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return 0;
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status =
        RegQueryValueEx(key, kPortValue, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value || value > 65535) {
        return 0;
    }
    return value;
}
