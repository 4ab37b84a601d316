// The process-wide choice of notification area. See TrayShell.h.
#include "platform/shell/TrayShell.h"

#include "platform/shell/detail/QtTrayShell.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<TrayShell*> installed{nullptr}; // nullptr: the desktop's

} // namespace

TrayShell& CurrentTrayShell() {
    TrayShell* shell = installed.load();
    return shell != nullptr ? *shell : DesktopTrayShell();
}

TrayShell* SetTrayShell(TrayShell* shell) {
    return installed.exchange(shell);
}

std::string TrayTipText(const TrayIconData& data) {
    return std::string(data.szTip, strnlen(data.szTip, sizeof data.szTip));
}
