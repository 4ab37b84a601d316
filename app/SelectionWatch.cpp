// The watch over the network for the main window's Auto Select display (see
// SelectionWatch.h).
#include "app/SelectionWatch.h"

#include "platform/net/NetworkManagerLibrary.h"
#include "providers/DialUp.h"
#include "providers/Provider.h"
#include "relay/AutoSelect.h"
#include "relay/ConnectionRouting.h"
#include "relay/RelayRouter.h"

#include <vector>

namespace {

// Whether a provider of the lists has a network-connection rule that names a
// connection (one that names none matches none).
bool AnyConnectionRule(const ProviderList& user, const ProviderList& shared) {
    for (const ProviderList* list : {&user, &shared})
        for (const Provider& provider : *list)
            if (provider.autoSelType == 0 && !provider.dunConnection.empty())
                return true;
    return false;
}

// What the choice depends on besides the providers: the machine's addresses
// and, where a rule asks for them, the active network connections, as one
// text. The network-connection service is not asked when no rule needs it.
std::string NetworkState(RelayRouter& router, const KySet<KyString>& own) {
    std::string state;
    for (int i = 0; i < own.GetSize(); ++i)
        state += own.GetAt(i).Text() + " ";
    state += "|";
    ProviderList user;
    ProviderList shared;
    router.CopyProviderLists(user, shared);
    if (!AnyConnectionRule(user, shared))
        return state;
    if (const NetworkManagerLibrary* service = GetRasApi(); service && IsRasAvailable()) {
        std::vector<std::string> active;
        service->ListActiveNames(active);
        for (const std::string& name : active)
            state += " " + name;
    }
    return state;
}

} // namespace

SelectionWatch::~SelectionWatch() {
    Stop();
}

void SelectionWatch::Start(RelayRouter& router) {
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this, &router] { Run(router); });
}

void SelectionWatch::Poke() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_poked = true;
    m_wake.notify_all();
}

void SelectionWatch::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
        m_wake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void SelectionWatch::Run(RelayRouter& router) {
    std::string lastState;
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_stop) {
        const bool poked = m_poked;
        m_poked = false;
        hold.unlock();
        if (router.GetAutoSelect()) {
            const KySet<KyString> own = OwnAddresses();
            const std::string state = NetworkState(router, own);
            if (poked || state != lastState) {
                lastState = state;
                AutoSelectProvider(router, own);
            }
        } else {
            lastState.clear(); // turned on again, it chooses at once
        }
        hold.lock();
        m_wake.wait_for(hold, kInterval, [this] { return m_stop || m_poked; });
    }
}
