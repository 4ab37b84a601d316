// Provider auto-selection over copies of the provider lists: the lists are copied
// under the provider lock, which is let go before any lookup.
#include "relay/AutoSelect.h"

#include "General/RegExp.h"
#include "providers/DialUp.h"
#include "providers/Provider.h"
#include "relay/HostAddress.h"
#include "relay/RelayRouter.h"

namespace {

constexpr int kDialUpRule = 0;
constexpr int kAddressRule = 1;

bool AddressMatches(const Provider& provider, const std::string& address) {
    DWORD number = 0;
    if (ToAddressNumber(address, number) &&
        AddressInNetblock(number, provider.netblock, provider.netblockSize))
        return true;
    if (provider.domain.empty())
        return false;
    return NameInDomain(ToHostName(address), provider.domain);
}

} // namespace

bool AddressInNetblock(DWORD address, const std::string& netblock, DWORD netblockSize) {
    DWORD network = 0;
    if (netblock.empty() || !ToAddressNumber(netblock, network))
        return false;
    const DWORD mask = 0xFFFFFFFFu << ((32u - netblockSize) % 32u);
    return (address & mask) == (network & mask);
}

bool NameInDomain(const std::string& name, const std::string& domain) {
    if (name.empty() || domain.empty())
        return false;
    if (name == domain)
        return true;
    const std::string pattern = "^([a-zA-Z0-9-]+[.])" + domain + "$";
    RegExp expression;
    if (!expression.Compile(pattern.c_str()))
        return false;
    return expression.Match(name.c_str()) >= 0;
}

CurrentProvider AutoSelectProvider(RelayRouter& router, const KySet<KyString>& localAddresses) {
    KySet<KyString> addresses(localAddresses);
    addresses.Remove(KyString("127.0.0.1"));

    ProviderList candidates;
    ProviderList shared;
    router.CopyProviderLists(candidates, shared);
    candidates.Append(shared);

    const Provider* match = nullptr;
    for (int i = 0; i < candidates.GetSize() && !match; ++i) {
        const Provider& provider = candidates.GetAt(i);
        if (provider.autoSelType == kDialUpRule && IsDialUpConnectionActive(provider.dunConnection))
            match = &provider;
    }
    for (int i = 0; i < candidates.GetSize() && !match; ++i) {
        const Provider& provider = candidates.GetAt(i);
        if (provider.autoSelType != kAddressRule)
            continue;
        for (int a = 0; a < addresses.GetSize(); ++a) {
            if (AddressMatches(provider, addresses.GetAt(a).Text())) {
                match = &provider;
                break;
            }
        }
    }

    CurrentProvider chosen;
    if (match) {
        chosen.name = match->name;
        chosen.server = match->server;
        chosen.port = match->port;
        chosen.security = match->security;
    } else {
        chosen.name = "<AutoDetect>";
        chosen.server = "<not found>";
        chosen.port = 0;
    }
    router.SetCurrentProvider(chosen);
    router.PostRelayState();
    return chosen;
}
