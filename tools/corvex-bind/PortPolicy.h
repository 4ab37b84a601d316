// Which ports corvex-bind lends: the mail ports, and the one port its user has
// chosen in the settings. Kept apart from the helper's socket work so that the
// rule reads in one place.
#pragma once

#include <string>

struct PortChoice {
    bool allowed;       // whether the port is lent
    std::string reason; // for a refusal: the line for standard error
};

// The mail ports 25, 465 and 587 are always lent; otherwise only settingsPort
// (0 when the user has none). Port 0 and ports above 65535 are never lent.
PortChoice ChoosePort(unsigned port, unsigned settingsPort);

// The "Local Port" in this user's settings (HKEY_CURRENT_USER, the key of
// Corvex), or 0 when there is no store, no such value, or it is no port. The
// store is only read; a missing store is not made.
unsigned SettingsPort();
