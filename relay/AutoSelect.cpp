// Provider auto-selection over copies of the provider lists: the lists are copied
// under the provider lock, which is let go before any lookup.
#include "relay/AutoSelect.h"

#include "providers/DialUp.h"
#include "providers/Provider.h"
#include "relay/HostAddress.h"
#include "relay/OAuthLogin.h"
#include "relay/OwnHost.h"
#include "relay/RelayRouter.h"

#include <cctype>
#include <optional>

namespace {

// Chooses the provider whose rule fits the machine's present connections or addresses.
// AutoSelectProvider copies the lists from the router, hands them to SelectProvider and stores the
// result. SelectProvider goes through the candidates in two passes, asking about dial-up
// connections in the first and using AddressMatches, which joins the block and domain tests, in
// the second. Only AutoSelectProvider changes the router, so a choice can also be computed without
// taking effect.
constexpr int kDialUpRule = 0;
constexpr int kAddressRule = 1;

// The netblock as a rule text: "10.0.0.0/8".
std::string NetblockRule(const Provider& provider) {
    return provider.netblock + "/" + std::to_string(provider.netblockSize);
}

// The reverse name of an address of either family: from names when there are
// any (nullopt while they hold no answer for it), else looked up.
std::optional<std::string> ReverseName(const std::string& address, const OwnHost* names) {
    if (names)
        return names->NameOf(address);
    return ToHostName(address);
}

// Whether address matches provider's address rule: its network block, then its
// domain (the name from names, else looked up); why says which and with what;
// unanswered is set when names holds no answer for the address yet.
bool AddressMatches(const Provider& provider, const std::string& address, const OwnHost* names,
                    std::string& why, bool& unanswered) {
    if (AddressInNetblock(address, provider.netblock, provider.netblockSize)) {
        why = "network block " + NetblockRule(provider) + " matched " + address;
        return true;
    }
    if (provider.domain.empty())
        return false;
    const std::optional<std::string> name = ReverseName(address, names);
    if (!name) {
        unanswered = true;
        return false;
    }
    if (!NameInDomain(*name, provider.domain))
        return false;
    why = "domain " + provider.domain + " matched " + *name;
    return true;
}

// A DNS name as the domain test compares it: without letter case and without
// the final period of a fully qualified name.
std::string DnsName(std::string name) {
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Why provider's rule does not hold for the addresses, part by part: "network
// block 10.0.0.0/8 holds none of this machine's addresses; domain office.test
// holds none of the reverse names of this machine's addresses (pc18.other.test)".
std::string MismatchText(const Provider& provider, const KySet<KyString>& addresses,
                         const OwnHost* known) {
    if (provider.autoSelType == kDialUpRule)
        return "connection \"" + provider.dunConnection + "\" is not active";
    if (provider.autoSelType != kAddressRule)
        return "a rule of a kind this version does not know never matches";
    std::string text;
    if (!provider.netblock.empty())
        text =
            "network block " + NetblockRule(provider) + " holds none of this machine's addresses";
    if (!provider.domain.empty()) {
        std::string names;
        for (int a = 0; a < addresses.GetSize(); ++a) {
            const std::string address = addresses.GetAt(a).Text();
            const std::string name = ReverseName(address, known).value_or(std::string());
            if (!name.empty())
                names += (names.empty() ? "" : ", ") + name;
        }
        text += (text.empty() ? "" : "; ") + std::string("domain ") + provider.domain +
                (names.empty() ? " holds no name: this machine's addresses have no reverse names"
                               : " holds none of the reverse names of this machine's addresses (" +
                                     names + ")");
    }
    return text.empty() ? "no rule is set" : text;
}

std::string RuleText(const Provider& provider) {
    if (provider.autoSelType == kDialUpRule)
        return "connection \"" + provider.dunConnection + "\"";
    if (provider.autoSelType != kAddressRule)
        return "no rule";
    std::string rule;
    if (!provider.netblock.empty()) {
        rule = "network block " + NetblockRule(provider);
        if (const std::optional<IpAddress> block = ParseAddress(provider.netblock);
            block && provider.netblockSize > LongestNetblockSize(block->family))
            rule += " (a size above " + std::to_string(LongestNetblockSize(block->family)) +
                    " matches nothing)";
    }
    if (!provider.domain.empty())
        rule += (rule.empty() ? "" : " or ") + std::string("domain ") + provider.domain;
    return rule.empty() ? "no rule" : rule;
}

} // namespace

DWORD LongestNetblockSize(int family) {
    return family == ws::AF_INET6 ? 128 : 32;
}

bool AddressInNetblock(const std::string& address, const std::string& netblock,
                       DWORD netblockSize) {
    if (netblock.empty())
        return false;
    const std::optional<IpAddress> network = ParseAddress(netblock);
    const std::optional<IpAddress> own = ParseAddress(address);
    if (!network || !own || network->family != own->family ||
        netblockSize > LongestNetblockSize(network->family))
        return false;
    // The first netblockSize bits agree; a size of 0 lets every address match.
    for (DWORD bit = 0; bit < netblockSize; ++bit) {
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
        if ((own->bytes[bit / 8] & mask) != (network->bytes[bit / 8] & mask))
            return false;
    }
    return true;
}

bool NameInDomain(const std::string& name, const std::string& domain) {
    const std::string host = DnsName(name);
    const std::string zone = DnsName(domain);
    if (host.empty() || zone.empty())
        return false;
    if (host == zone)
        return true;
    if (host.size() < zone.size() + 2 ||
        host.compare(host.size() - zone.size(), zone.size(), zone) != 0 ||
        host[host.size() - zone.size() - 1] != '.')
        return false;
    // Every label in front: letters, digits and hyphens, never empty.
    std::size_t begin = 0;
    const std::size_t end = host.size() - zone.size() - 1;
    while (begin <= end) {
        std::size_t period = host.find('.', begin);
        if (period == std::string::npos || period > end)
            period = end;
        if (period == begin)
            return false;
        for (std::size_t i = begin; i < period; ++i) {
            const unsigned char c = static_cast<unsigned char>(host[i]);
            if (!std::isalnum(c) && c != '-')
                return false;
        }
        begin = period + 1;
    }
    return true;
}

Selection SelectProvider(const ProviderList& user, const ProviderList& shared,
                         const KySet<KyString>& addresses, bool everyTrial, const OwnHost* names) {
    struct Candidate {
        const Provider* provider;
        bool shared;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < user.GetSize(); ++i)
        candidates.push_back({&user.GetAt(i), false});
    for (int i = 0; i < shared.GetSize(); ++i)
        candidates.push_back({&shared.GetAt(i), true});

    Selection selection;
    const Provider* match = nullptr;
    // Every dial-up rule first, then every address rule.
    for (const int pass : {kDialUpRule, kAddressRule}) {
        for (const Candidate& candidate : candidates) {
            if (match && !everyTrial)
                break;
            const Provider& provider = *candidate.provider;
            // A rule of another kind never matches; it is listed with the
            // address rules.
            const bool dialUp = provider.autoSelType == kDialUpRule;
            if (dialUp != (pass == kDialUpRule))
                continue;
            RuleTrial trial{provider.name, candidate.shared, RuleText(provider), false, {}, {},
                            false};
            if (dialUp) {
                trial.matches = IsDialUpConnectionActive(provider.dunConnection);
                if (trial.matches)
                    trial.why = trial.rule;
            } else if (provider.autoSelType == kAddressRule) {
                for (int a = 0; a < addresses.GetSize() && !trial.matches; ++a)
                    trial.matches = AddressMatches(provider, addresses.GetAt(a).Text(), names,
                                                   trial.why, trial.unanswered);
            }
            if (!trial.matches && everyTrial)
                trial.whyNot = MismatchText(provider, addresses, names);
            if (trial.matches && !match) {
                match = &provider;
                selection.why = trial.why;
            }
            if (everyTrial)
                selection.tried.push_back(trial);
        }
    }

    if (match) {
        selection.chosen.name = match->name;
        selection.chosen.server = match->server;
        selection.chosen.port = match->port;
        selection.chosen.security = match->security;
        selection.chosen.signIn = match->signIn;
        selection.chosen.userName = match->userName;
        selection.chosen.shared = match->scope == 0;
        if (match->signIn == kSignInOAuth)
            selection.chosen.oauth = OAuthClientOf(*match);
    } else {
        selection.chosen.name = "<AutoDetect>";
        selection.chosen.server = "<not found>";
        selection.chosen.port = 0;
        selection.why = "none";
    }
    return selection;
}

Selection AutoSelectProvider(RelayRouter& router, const KySet<KyString>& localAddresses,
                             const OwnHost* names) {
    KySet<KyString> addresses(localAddresses);
    addresses.Remove(KyString("127.0.0.1"));
    addresses.Remove(KyString("::1"));

    ProviderList user;
    ProviderList shared;
    router.CopyProviderLists(user, shared);
    const Selection selection = SelectProvider(user, shared, addresses, false, names);
    router.SetCurrentProvider(selection.chosen);
    router.PostRelayState();
    return selection;
}
