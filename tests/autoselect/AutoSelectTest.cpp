// Provider auto-selection: the network-block and domain tests on their own, then
// whole selections over user and shared lists, with reverse names from a private
// /etc/hosts and dial-up connections from the stand-in service library (active:
// "Office"; profiles "Office" and "Home").
#include "relay/AutoSelect.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/relay/support/RecordingRouter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Event = RecordingRouter::Event;

TEST(AutoSelectRules, NetworkBlock) {
    const struct {
        const char* address;
        const char* netblock;
        DWORD size;
        bool match;
    } cases[] = {
        {"192.168.1.77", "192.168.1.0", 24, true},
        {"192.168.2.1", "192.168.1.0", 24, false},
        {"10.200.3.4", "10.0.0.0", 8, true},
        {"192.168.1.78", "192.168.1.77", 0, true}, // size 0: every address
        {"10.77.0.1", "0.0.0.0", 0, true},
        {"192.168.1.77", "192.168.1.77", 32, true},
        {"192.168.1.76", "192.168.1.77", 31, true},
        {"10.77.0.1", "99.0.0.0", 33, false}, // too long for IPv4: nothing
        {"10.77.0.1", "10.0.0.0", 40, false},
        {"192.168.1.77", "192.168.1.77", 33, false},
        {"192.168.1.77", "", 24, false},                   // no block
        {"192.168.1.77", "not.an.address", 24, false},     // does not convert
        {"255.255.255.255", "255.255.255.255", 32, false}, // the invalid address
        {"127.0.0.2", "127.0.0.0", 8, true},
        {"2001:db8:10:5::7", "2001:db8:10::", 48, true}, // IPv6
        {"2001:db8:11::7", "2001:db8:10::", 48, false},
        {"2001:db8:10::7", "2001:db8:10::", 0, true},
        {"2001:db8:10::7", "2001:db8:10::7", 128, true},
        {"2001:db8:10::6", "2001:db8:10::7", 128, false},
        {"2001:db8:10::7", "2001:db8:10::", 129, false}, // too long for IPv6
        {"2001:db8:10::7", "2001:db8:10::6", 127, true}, // a size that is no multiple of 8
        {"2001:db8:10::8", "2001:db8:10::6", 127, false},
        {"fe80::2%1", "fe80::", 10, true},        // a link-local address's scope aside
        {"10.0.0.1", "::", 0, false},             // families never mix
        {"::ffff:10.0.0.1", "10.0.0.0", 8, true}, // an IPv4-mapped address is IPv4
        {"2001:db8::1", "0.0.0.0", 0, false},
    };
    // The message spells out the row as address in block/size, since the comparison alone would
    // show only true and false.
    for (const auto& c : cases)
        EXPECT_EQ(AddressInNetblock(c.address, c.netblock, c.size), c.match)
            << c.address << " in " << c.netblock << "/" << c.size;
}

// A match needs the whole domain at the end of the name, either alone or after a period:
// xexample.com ends in the right letters but has no period before them. What stands in front is
// checked as well, so an empty label or an underscore there refuses the name, while a hyphen is
// accepted. An empty name or an empty domain matches nothing.
TEST(AutoSelectRules, Domain) {
    const struct {
        const char* name;
        const char* domain;
        bool match;
    } cases[] = {
        {"example.com", "example.com", true},      // equal
        {"mail.example.com", "example.com", true}, // one label in front
        {"a.b.example.com", "example.com", true},  // any number of labels in front
        {"a.pc18.office.test", "office.test", true},
        {"mail.examplexcom", "example.com", false}, // the domain's period is a period
        {"MAIL.EXAMPLE.COM", "example.com", true},  // DNS names have no letter case
        {"PC18.Office.Test", "office.test", true},
        {"pc18.office.test", "Office.TEST", true},
        {"pc18.office.test.", "office.test", true}, // fully qualified
        {"a..example.com", "example.com", false},   // an empty label
        {"xexample.com", "example.com", false},     // the domain must begin at a label
        {"dial-7.example.com", "example.com", true},
        {"dial_7.example.com", "example.com", false},
        {".example.com", "example.com", false},
        {"mail.example.com.evil", "example.com", false},
        {"", "example.com", false}, // no reverse name
        {"mail.example.com", "", false},
        {"mail.example.com", "example.(com", false},
        {"host.a+b.org", "a+b.org", true}, // the domain is text, not a pattern
        {"a+b.org", "a+b.org", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameInDomain(c.name, c.domain), c.match) << c.name << " in " << c.domain;
}

// The machine: own addresses 127.0.0.1, 127.0.1.5 (reverse name
// dialin7.example.com) and 127.0.1.9 (reverse name mail.example.org).
constexpr const char* kHosts = "127.0.0.1 localhost\n"
                               "127.0.1.5 dialin7.example.com corvex-host\n"
                               "127.0.1.9 mail.example.org\n";

// A rule of type 0, which goes by the connection name alone. The server is derived from the
// provider's name, so a test can work out the expected server from the name of the chosen
// provider.
Provider DialUpRule(const char* name, const char* connection) {
    Provider p;
    p.name = name;
    p.server = std::string("smtp.") + name + ".test";
    p.port = 2525;
    p.autoSelType = 0;
    p.dunConnection = connection;
    return p;
}

// A rule by address, of type 1 unless the caller gives another. An empty netblock leaves only the
// domain to match and an empty domain only the block; the size of 32 that goes with an empty block
// then has no effect.
Provider AddressRule(const char* name, const char* netblock, DWORD size, const char* domain,
                     int type = 1) {
    Provider p;
    p.name = name;
    p.server = std::string("smtp.") + name + ".test";
    p.port = 587;
    p.autoSelType = type;
    p.netblock = netblock;
    p.netblockSize = size;
    p.domain = domain;
    return p;
}

// The name also becomes part of the test's name, so it must be unique among the rows and hold only
// letters, digits and underscores.
struct SelectionCase {
    const char* name;
    std::vector<Provider> user;
    std::vector<Provider> shared;
    std::vector<const char*> own; // the machine's own addresses given to the selection
    const char* chosen;           // nullptr: nothing matches
    const char* why;              // what the selection gives as its reason
};

// Rows are built before the tests run, so they hold plain data only; the hosts and the connections
// they count on are set up in the test body.
std::vector<SelectionCase> Selections() {
    const std::vector<const char*> all = {"127.0.0.1", "127.0.1.5", "127.0.1.9"};
    return {
        {"DialUpBeatsAnEarlierAddressRule",
         {AddressRule("byblock", "127.0.1.0", 24, "")},
         {DialUpRule("office", "Office")},
         all,
         "office",
         "connection \"Office\""},
        {"InactiveDialUpIsPassedOver",
         {DialUpRule("home", "Home"), DialUpRule("nowhere", "")},
         {AddressRule("byblock", "127.0.1.0", 24, "")},
         all,
         "byblock",
         "network block 127.0.1.0/24 matched 127.0.1.5"},
        {"BuiltInNetworkNameIsActive",
         {},
         {DialUpRule("lan", "Local Area Network")},
         all,
         "lan",
         "connection \"Local Area Network\""},
        {"UserBeforeShared",
         {AddressRule("user", "", 32, "example.com")},
         {AddressRule("shared", "127.0.1.0", 24, "")},
         all,
         "user",
         "domain example.com matched dialin7.example.com"},
        {"EarlierUserProviderWins",
         {AddressRule("first", "127.0.1.9", 32, ""), AddressRule("second", "127.0.1.5", 32, "")},
         {},
         all,
         "first",
         "network block 127.0.1.9/32 matched 127.0.1.9"},
        {"DomainThroughTheReverseName",
         {},
         {AddressRule("bydomain", "", 32, "example.com")},
         all,
         "bydomain",
         "domain example.com matched dialin7.example.com"},
        {"DomainEqualToTheReverseName",
         {},
         {AddressRule("exact", "", 32, "mail.example.org")},
         all,
         "exact",
         "domain mail.example.org matched mail.example.org"},
        {"UnconvertibleBlockFallsBackToTheDomain",
         {AddressRule("fallback", "999.1.1.1", 24, "example.com")},
         {},
         all,
         "fallback",
         "domain example.com matched dialin7.example.com"},
        {"BlockMatchesWithoutTheDomain",
         {AddressRule("block", "127.0.1.9", 32, "elsewhere.net")},
         {},
         all,
         "block",
         "network block 127.0.1.9/32 matched 127.0.1.9"},
        {"LoopbackAddressTakesNoPart",
         {AddressRule("loop", "127.0.0.1", 32, "localhost")},
         {},
         {"127.0.0.1"},
         nullptr,
         "none"},
        {"OtherLoopbackAddressesDo",
         {AddressRule("loop", "127.0.1.5", 32, "")},
         {},
         all,
         "loop",
         "network block 127.0.1.5/32 matched 127.0.1.5"},
        {"OtherRuleTypesNeverMatch",
         {AddressRule("type2", "127.0.1.0", 24, "example.com", 2)},
         {},
         all,
         nullptr,
         "none"},
        {"NothingMatches",
         {AddressRule("far", "10.0.0.0", 8, "example.net"), DialUpRule("home", "Home")},
         {},
         all,
         nullptr,
         "none"},
    };
}

// GoogleTest finds this function through the namespace of SelectionCase, so it has to stay beside
// the type. Without it a failing row would be printed as the raw bytes of the structure.
void PrintTo(const SelectionCase& selection, std::ostream* out) {
    *out << selection.name;
}

// The instantiated suite is called Cases/AutoSelection, so the plain TEST further down can use the
// name AutoSelection without two fixture classes meeting in one suite.
class AutoSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(AutoSelection, ChoosesAsThePrecedenceSays) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    // The last argument makes setenv replace a value that is already there, so neither the shell
    // nor an earlier test decides which connections exist. Profiles and active connections are
    // listed one to a line.
    setenv("CORVEX_NM_LIBRARY", FAKE_NM_LIBRARY, 1);
    setenv("CORVEX_FAKE_NM_PROFILES", "Office\nHome\n", 1);
    setenv("CORVEX_FAKE_NM_ACTIVE", "Office\n", 1);

    const SelectionCase& s = GetParam();
    RecordingRouter router;
    // A provider is in place beforehand, so a selection that left the router untouched would show
    // up as "Before", also in the rows where nothing matches.
    router.SetCurrent({"Before", "before.test", 25});
    ProviderList user;
    ProviderList shared;
    for (const Provider& p : s.user) {
        user.Add(p);
        // The scope is set on the list's own element, because p is a const reference to the row's
        // record.
        user[user.GetSize() - 1].scope = 1;
    }
    for (const Provider& p : s.shared)
        shared.Add(p);
    router.SetProviders(user, shared);
    KySet<KyString> own;
    for (const char* address : s.own)
        own.Add(KyString(address));

    // The outcome is looked at from two sides: the returned selection gives the reason, and the
    // router gives the provider that is now in use.
    const Selection selection = AutoSelectProvider(router, own);
    EXPECT_EQ(selection.why, s.why);
    // The list of trials is filled only on request, as the last argument of SelectProvider does in
    // the next test.
    EXPECT_TRUE(selection.tried.empty());

    const CurrentProvider current = router.GetCurrentProvider();
    if (s.chosen) {
        EXPECT_EQ(current.name, s.chosen);
        EXPECT_EQ(current.server, std::string("smtp.") + s.chosen + ".test");
        // Only zero is ruled out, since the port depends on the kind of rule: 2525 for a dial-up
        // rule, 587 for an address rule.
        EXPECT_NE(current.port, 0u);
    } else {
        // Finding nothing also replaces the current provider: these placeholders and port 0 take
        // the place of "Before".
        EXPECT_EQ(current.name, "<AutoDetect>");
        EXPECT_EQ(current.server, "<not found>");
        EXPECT_EQ(current.port, 0u);
    }
    // The window hears of it once, with the new provider already in place.
    const std::vector<Event> log = router.Log();
    // Fatal, because the next lines read log[0]. A count of one also means that SetCurrent and
    // SetProviders above left no event of their own.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, Event::Notify);
    EXPECT_EQ(log[0].current.name, current.name);
    EXPECT_EQ(own.GetSize(), static_cast<int>(s.own.size())) << "the caller's set was changed";
}

// Every provider is tried and listed when asked for, in the order of
// precedence (dial-up rules first, user before shared), each with its rule, and
// the choice stays the first match.
TEST(AutoSelection, EveryTrialIsListedInTheOrderOfPrecedence) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    setenv("CORVEX_NM_LIBRARY", FAKE_NM_LIBRARY, 1);
    setenv("CORVEX_FAKE_NM_PROFILES", "Office\nHome\n", 1);
    setenv("CORVEX_FAKE_NM_ACTIVE", "Office\n", 1);

    // The lists are arranged so that their own order differs from the order of precedence: byblock
    // is added first, yet home and the shared office have to come before it.
    ProviderList user;
    user.Add(AddressRule("byblock", "127.0.1.0", 24, "example.com"));
    user.Add(DialUpRule("home", "Home"));
    user.Add(AddressRule("other", "", 32, "", 2));
    ProviderList shared;
    shared.Add(DialUpRule("office", "Office"));
    shared.Add(AddressRule("far", "10.0.0.0", 8, ""));
    shared.Add(AddressRule("toolong", "127.0.0.0", 40, ""));
    shared.Add(AddressRule("six", "2001:db8:10::", 48, ""));
    shared.Add(AddressRule("toolong6", "2001:db8:10::", 129, ""));
    KySet<KyString> own;
    own.Add(KyString("127.0.1.5"));
    own.Add(KyString("2001:db8:10:5::7"));

    // This call takes the lists directly, without a router, and its last argument asks for every
    // trial. Trying goes on after office has matched, and the later matches of byblock and six do
    // not displace it.
    const Selection selection = SelectProvider(user, shared, own, true);
    EXPECT_EQ(selection.chosen.name, "office");
    EXPECT_EQ(selection.why, "connection \"Office\"");
    struct Expected {
        const char* provider;
        bool shared;
        const char* rule;
        bool matches;
        const char* why;
    };
    const Expected expected[] = {
        {"home", false, "connection \"Home\"", false, ""},
        {"office", true, "connection \"Office\"", true, "connection \"Office\""},
        {"byblock", false, "network block 127.0.1.0/24 or domain example.com", true,
         "network block 127.0.1.0/24 matched 127.0.1.5"},
        {"other", false, "no rule", false, ""},
        {"far", true, "network block 10.0.0.0/8", false, ""},
        {"toolong", true, "network block 127.0.0.0/40 (a size above 32 matches nothing)", false,
         ""},
        {"six", true, "network block 2001:db8:10::/48", true,
         "network block 2001:db8:10::/48 matched 2001:db8:10:5::7"},
        {"toolong6", true, "network block 2001:db8:10::/129 (a size above 128 matches nothing)",
         false, ""},
    };
    // Fatal, because the loop indexes tried by the positions of expected and would read past its
    // end if it were shorter.
    ASSERT_EQ(selection.tried.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Names the provider in each failure of this round, which would otherwise show only the
        // differing values.
        SCOPED_TRACE(expected[i].provider);
        EXPECT_EQ(selection.tried[i].provider, expected[i].provider);
        EXPECT_EQ(selection.tried[i].shared, expected[i].shared);
        EXPECT_EQ(selection.tried[i].rule, expected[i].rule);
        EXPECT_EQ(selection.tried[i].matches, expected[i].matches);
        EXPECT_EQ(selection.tried[i].why, expected[i].why);
    }
}

// Each row becomes a test of its own, such as
// Cases/AutoSelection.ChoosesAsThePrecedenceSays/UserBeforeShared, so one row can be run alone
// with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, AutoSelection, testing::ValuesIn(Selections()),
                         [](const testing::TestParamInfo<SelectionCase>& row) {
                             // Without this function the rows would be numbered, and adding one in
                             // the middle would rename those after it.
                             return row.param.name;
                         });

} // namespace
