// Provider auto-selection: with "Auto Select" on, the provider of each accepted
// connection is chosen afresh from the rules stored with the providers, and
// becomes the window's current provider.
//
// Order of precedence: every dial-up rule (autoSelType 0) is tried before any
// address rule (autoSelType 1); within one pass the first record of the user
// list followed by the shared list wins; within one record the network block is
// tested before the domain, address by address. Other rule values never match.
#pragma once

#include "General/KySet.h"
#include "General/KyString.h"
#include "platform/core/WinTypes.h"
#include "relay/RelayRouter.h"

#include <string>
#include <vector>

// One provider as auto-selection tries it: its rule and, when it matches, why.
struct RuleTrial {
    std::string provider; // the provider's name
    bool shared = false;  // from the shared list
    std::string rule;     // e.g. connection "Home Wi-Fi", network block 10.0.0.0/8,
                          // domain office.example.com, or no rule
    bool matches = false; // the rule holds now
    std::string why;      // when it matches: the rule and what matched it, e.g.
                          // network block 10.0.0.0/8 matched 10.1.2.3
    std::string whyNot;   // when it does not: which part failed and on what, e.g.
                          // domain office.test holds none of the reverse names of this machine's
                          // addresses (pc1.a.test)
};

// What auto-selection chose for one connection, and why.
struct Selection {
    CurrentProvider chosen;       // as AutoSelectProvider stores it
    std::string why;              // the winning trial's why, or "none"
    std::vector<RuleTrial> tried; // every provider in the order of precedence (see above);
                                  // filled only when asked for
};

// The choice itself, without storing it: the first rule that holds in the order
// of precedence wins. everyTrial: every provider is tried and listed (each
// rule's look-ups are made), else trying stops at the first match and the list
// stays empty. The addresses are used as given ("127.0.0.1" is not removed).
// A network block whose size is too long for its family is listed with the
// words "(a size above N matches nothing)" after it in the rule.
Selection SelectProvider(const ProviderList& user, const ProviderList& shared,
                         const KySet<KyString>& addresses, bool everyTrial);

// Chooses the provider for one connection from the machine's own addresses (a
// copy is used; "127.0.0.1" and "::1" take no part) and the router's two provider lists,
// stores it as the router's current provider, or "<AutoDetect>", "<not found>"
// and port 0 when no rule matches, and then notifies the router's window.
// Returns what it stored: connections are routed at the same time, and each one
// goes where its own selection chose, whatever another one stored meanwhile.
Selection AutoSelectProvider(RelayRouter& router, const KySet<KyString>& localAddresses);

// The network-block test: address (a text of either family) lies in the block
// that netblock (an address of the same family) and its prefix length
// netblockSize describe: their first netblockSize bits agree, so a size of 0
// matches every address of the family. A size above LongestNetblockSize (32
// for IPv4, 128 for IPv6), a netblock that is empty or does not convert, or
// an address of the other family matches nothing.
bool AddressInNetblock(const std::string& address, const std::string& netblock, DWORD netblockSize);
// 32 for ws::AF_INET, 128 for ws::AF_INET6.
DWORD LongestNetblockSize(int family);

// The domain test: name equals domain, or is any number of labels (letters,
// digits and hyphens, none empty) each followed by a period, and then domain.
// Letter case does not count (DNS names have none), nor does the final period
// of a fully qualified name. An empty domain or name matches nothing.
bool NameInDomain(const std::string& name, const std::string& domain);
