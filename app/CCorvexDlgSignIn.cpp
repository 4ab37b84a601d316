// The main window's part in the relay's own logins: the providers whose login
// the user has to mend ("needs sign-in"), named in the status and the
// notification icon's tip until the relay signs in to them again or a setup
// session closes with OK (where the login is entered anew).
#include "app/CCorvexDlg.h"

#include "app/CorvexMessages.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

namespace {

std::string MarkOf(const std::string& provider, bool shared) {
    return (shared ? "shared:" : "user:") + provider;
}

} // namespace

void CCorvexDlg::SignInNeeded(const std::string& provider, bool shared) {
    {
        std::lock_guard<std::mutex> hold(signInLock);
        if (!signInNeeded.emplace(MarkOf(provider, shared), provider).second)
            return;
    }
    PostRelayState();
    if (!connectionsChangePosted.exchange(true))
        ::PostMessage(m_hWnd, WM_CONNECTIONS_CHANGED, 0, 0);
}

void CCorvexDlg::SignInSucceeded(const std::string& provider, bool shared) {
    {
        std::lock_guard<std::mutex> hold(signInLock);
        if (signInNeeded.erase(MarkOf(provider, shared)) == 0)
            return;
    }
    PostRelayState();
    if (!connectionsChangePosted.exchange(true))
        ::PostMessage(m_hWnd, WM_CONNECTIONS_CHANGED, 0, 0);
}

void CCorvexDlg::ForgetSignInsNeeded() {
    std::lock_guard<std::mutex> hold(signInLock);
    signInNeeded.clear();
}

std::string CCorvexDlg::SignInNeededText() {
    std::string names;
    {
        std::lock_guard<std::mutex> hold(signInLock);
        for (const auto& [mark, provider] : signInNeeded)
            names += (names.empty() ? "" : ", ") + provider;
    }
    return names.empty() ? std::string() : FormatResourceString(IDS_SIGNIN_NEEDED, names);
}
