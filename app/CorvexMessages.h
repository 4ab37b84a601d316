// The main window's own messages. Their numbers are part of the program's
// interface between processes: WM_PROVIDERS_UPDATED and WM_SETTINGS_UPDATED
// are accepted from other programs, and a second start with the config
// switch posts WM_OPEN_SETUP to the running instance, one without it
// WM_START_RELAY (a running instance that only holds a setup session relays
// once its sheet closes). Both parameters are 0 unless noted.
#pragma once

#include "platform/core/WinTypes.h"

constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1; // notification icon: wParam icon, lParam mouse message
constexpr UINT WM_RELAY_STATE =
    WM_USER + 2; // the relay changed state; sent by the listener, posted by transfers
constexpr UINT WM_PROVIDERS_UPDATED = WM_USER + 3; // reload the provider lists and current provider
constexpr UINT WM_SETTINGS_UPDATED = WM_USER + 6;  // the same, for a change of the settings
constexpr UINT WM_OPEN_SETUP = WM_USER + 7;        // open the configuration session
constexpr UINT WM_CONNECTIONS_CHANGED = WM_USER + 8; // the connection log kept records (posted)
constexpr UINT WM_START_RELAY = WM_USER + 20;        // a later start wants the relay to run
