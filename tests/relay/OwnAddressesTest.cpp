// The machine's own addresses are those of its network interfaces that are up
// (loopback left out), followed by what the name service gives for its host
// name: the look-up of the own name in the socket library, the relay's set of
// own addresses, auto-selection by network block and by domain, and the
// listener's local-only check. Every case runs in a private network
// (tests/relay/support/NetworkNamespace.h) whose hosts file, as Debian's does,
// maps the host name to 127.0.1.1 only and names one interface address
// (198.51.100.7 pc17.office.example.com).
#include "relay/AutoSelect.h"
#include "relay/CConnectingSocket.h"
#include "relay/HostAddress.h"
#include "relay/SocketEntryTable.h"
#include "res/StringIds.h"
#include "tests/relay/support/EchoServer.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/NetworkNamespace.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/relay/support/RecordingRouter.h"
#include "tests/relay/support/RelayUnderTest.h"
#include "tests/relay/support/TestListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using privatenet::kLanAddress;
using privatenet::kRemoteAddress;
using privatenet::kSecondAddress;

constexpr const char* kHosts = "127.0.0.1 localhost\n"
                               "127.0.1.1 corvex-host\n"
                               "198.51.100.7 pc17.office.example.com\n";
constexpr const char* kTryLater = "421 Server temporarily unavailable.  Try again later.\r\n";
constexpr const char* kRejected =
    "551 Connection from non-local address rejected.  Do not retry.\r\n";
constexpr int kUntouched = 4242; // a last error that a successful look-up leaves alone

// Copies the set into a vector in the set's own order, so that one comparison checks content and
// order together and a failure prints both lists.
std::vector<std::string> Texts(const KySet<KyString>& set) {
    std::vector<std::string> texts;
    for (int i = 0; i < set.GetSize(); ++i)
        texts.push_back(set.GetAt(i).Text());
    return texts;
}

// ws_gethostbyname's answer, row by row. interfaces false: the private hosts
// namespace alone, whose network has no interface but loopback.
struct LookUp {
    const char* name;
    const char* hosts;
    const char* hostName;
    bool interfaces;
    // A null pointer goes to the look-up as it stands; it must give the same answer as asking for
    // the host name itself.
    const char* asked;                  // nullptr: no name, the machine itself
    const char* official;               // nullptr: the look-up fails
    std::vector<std::string> aliases;   // in order
    std::vector<std::string> addresses; // dotted, in order
    int error;                          // the error a failed look-up records
};

const LookUp lookUps[] = {
    {"OwnNameGetsTheInterfacesFirst",
     kHosts,
     "corvex-host",
     true,
     "corvex-host",
     "corvex-host",
     {},
     {kLanAddress, kSecondAddress, "127.0.1.1"},
     0},
    {"NoNameIsTheOwnName",
     kHosts,
     "corvex-host",
     true,
     nullptr,
     "corvex-host",
     {},
     {kLanAddress, kSecondAddress, "127.0.1.1"},
     0},
    {"OwnNameInOtherLetterCase",
     kHosts,
     "corvex-host",
     true,
     "CORVEX-Host",
     "corvex-host",
     {},
     {kLanAddress, kSecondAddress, "127.0.1.1"},
     0},
    {"AnInterfaceAddressTheNameServiceRepeatsComesOnce",
     "198.51.100.7 corvex-host corvex-alias\n127.0.1.1 corvex-host\n",
     "corvex-host",
     true,
     "corvex-host",
     "corvex-host",
     {"corvex-alias"},
     {kLanAddress, kSecondAddress, "127.0.1.1"},
     0},
    {"OwnNameUnknownToTheNameServiceKeepsTheNameAsGiven",
     "127.0.0.1 localhost\n",
     "corvex-lonely",
     true,
     "Corvex-Lonely",
     "Corvex-Lonely",
     {},
     {kLanAddress, kSecondAddress},
     0},
    {"NoNameUnknownToTheNameService",
     "127.0.0.1 localhost\n",
     "corvex-lonely",
     true,
     nullptr,
     "corvex-lonely",
     {},
     {kLanAddress, kSecondAddress},
     0},
    {"AnotherNameIsTheNameServicesAlone",
     kHosts,
     "corvex-host",
     true,
     "pc17.office.example.com",
     "pc17.office.example.com",
     {},
     {kSecondAddress},
     0},
    {"AnUnknownOtherNameFails",
     kHosts,
     "corvex-host",
     true,
     "nowhere.example.test",
     nullptr,
     {},
     {},
     ws::WSAHOST_NOT_FOUND},
    {"WithoutInterfacesTheOwnNameIsTheNameServicesAlone",
     kHosts,
     "corvex-host",
     false,
     "corvex-host",
     "corvex-host",
     {},
     {"127.0.1.1"},
     0},
    {"WithoutInterfacesAnUnknownOwnNameFails",
     "127.0.0.1 localhost\n",
     "corvex-lonely",
     false,
     "corvex-lonely",
     nullptr,
     {},
     {},
     ws::WSAHOST_NOT_FOUND},
};

void PrintTo(const LookUp& row, std::ostream* out) {
    *out << row.name;
}

class OwnNameLookUp : public testing::TestWithParam<LookUp> {};

// Sets up the row's network, asks the socket library's table for the row's name and compares the
// whole hostent: name, aliases, address type and length, and addresses in order.
TEST_P(OwnNameLookUp, AnswersAsTheRowSays) {
    const LookUp& row = GetParam();
    // Whichever setup is chosen has to stay in force past its closing brace, because the look-up
    // comes after the branch.
    if (row.interfaces) {
        CORVEX_WITH_PRIVATE_NETWORK(row.hosts, row.hostName);
    } else {
        CORVEX_WITH_PRIVATE_HOSTS(row.hosts, row.hostName);
    }
    // Used only for its lifetime: it is constructed before the table is fetched and lives until
    // the test returns, after the last read through host.
    CConnectingSocket keepsTheLibrary;
    const SocketEntryTable& api = SocketEntries();
    // Set right before the call, so that 4242 still being there afterwards shows that a success
    // recorded no error, while a failure must have replaced it with the row's error.
    api.WSASetLastError(kUntouched);
    const ws::hostent* host = api.gethostbyname(row.asked);
    // Rows that expect a failure end here, since everything below reads through host.
    if (row.official == nullptr) {
        EXPECT_EQ(host, nullptr);
        EXPECT_EQ(api.WSAGetLastError(), row.error);
        return;
    }
    ASSERT_NE(host, nullptr) << "error " << api.WSAGetLastError();
    EXPECT_EQ(api.WSAGetLastError(), kUntouched);
    EXPECT_STREQ(host->h_name, row.official);
    std::vector<std::string> aliases;
    for (char** a = host->h_aliases; *a != nullptr; ++a)
        aliases.emplace_back(*a);
    EXPECT_EQ(aliases, row.aliases);
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    std::vector<std::string> addresses;
    // The list ends with a null pointer, and each entry is a raw address of h_length bytes in
    // network order, which is why the length is checked first. INET_ADDRSTRLEN has room for the
    // longest dotted text with its terminator, and the string is copied before the buffer goes out
    // of scope.
    for (char** a = host->h_addr_list; *a != nullptr; ++a) {
        char text[INET_ADDRSTRLEN] = {};
        addresses.emplace_back(inet_ntop(AF_INET, *a, text, sizeof text));
    }
    EXPECT_EQ(addresses, row.addresses);
}

INSTANTIATE_TEST_SUITE_P(Rows, OwnNameLookUp, testing::ValuesIn(lookUps),
                         [](const testing::TestParamInfo<LookUp>& row) { return row.param.name; });

TEST(OwnAddresses, AreTheInterfacesAndTheHostsFilesAndLoopback) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    KySet<KyString> own;
    ASSERT_TRUE(GetLocalAddresses(own));
    // The set keeps its texts sorted.
    EXPECT_EQ(Texts(own),
              (std::vector<std::string>{"127.0.0.1", "127.0.1.1", kLanAddress, kSecondAddress}));
}

TEST(OwnAddresses, AutoSelectionMatchesInterfaceAddressesAndTheirReverseNames) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    KySet<KyString> own;
    ASSERT_TRUE(GetLocalAddresses(own));
    const struct {
        const char* name;
        const char* netblock;
        DWORD size;
        const char* domain;
        bool chosen;
    } rules[] = {
        {"BlockOfTheLanAddress", "192.0.2.0", 24, "", true},
        {"BlockOfTheSecondAddress", "198.51.100.0", 24, "", true},
        {"DomainOfAnInterfaceAddresssReverseName", "", 32, "office.example.com", true},
        {"BlockOfAnInterfaceThatIsDown", "203.0.113.0", 24, "", false},
        {"TheRemoteHostsAddress", kRemoteAddress, 32, "", false},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.name);
        // A fresh router for each rule, holding that rule's provider alone, keeps one rule's
        // choice from passing for the next one's.
        RecordingRouter router;
        Provider provider;
        provider.name = rule.name;
        provider.server = "smtp.example.test";
        provider.port = 587;
        provider.autoSelType = 1;
        provider.netblock = rule.netblock;
        provider.netblockSize = rule.size;
        provider.domain = rule.domain;
        ProviderList shared;
        shared.Add(provider);
        router.SetProviders({}, shared);
        // Called directly, with no listener or connection involved. The choice is read back from
        // the router's current provider, which is named "<AutoDetect>" when no rule matches.
        AutoSelectProvider(router, own);
        EXPECT_EQ(router.GetCurrentProvider().name, rule.chosen ? rule.name : "<AutoDetect>");
    }
}

// A listener with a recording router and an upstream echo server as the current
// provider, and one client.
using Relay = RelayUnderTest;

struct Peer {
    const char* name;
    bool remote;        // connects from the remote host
    // Not used for the remote row, where the helper is given only the target address and port.
    const char* source; // the client's address
    const char* to;     // the listener's address it connects to
    bool local;         // relayed (else refused)
};

const Peer peers[] = {
    {"LanAddress", false, kLanAddress, kLanAddress, true},
    {"SecondInterfaceAddress", false, kSecondAddress, kLanAddress, true},
    {"HostsFileAddress", false, "127.0.1.1", "127.0.0.1", true},
    {"RemoteHost", true, kRemoteAddress, kLanAddress, false},
};

void PrintTo(const Peer& peer, std::ostream* out) {
    *out << peer.name;
}

class LocalCheck : public testing::TestWithParam<Peer> {};

TEST_P(LocalCheck, RelaysOwnAddressesAndRefusesOthers) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    const Peer& peer = GetParam();
    Relay relay;
    ASSERT_TRUE(relay.Start());
    relay.client = peer.remote ? privatenet::ConnectFromRemoteHost(peer.to, relay.localPort)
                               : loopback::Connect(peer.source, peer.to, relay.localPort);
    ASSERT_GE(relay.client, 0);

    if (peer.local) {
        // The greeting comes from the upstream server, so reading it proves the onward connection;
        // the echoed NOOP then proves that data passes both ways.
        EXPECT_EQ(loopback::ReadLine(relay.client), EchoServer::kGreeting);
        ASSERT_TRUE(loopback::SendAll(relay.client, "NOOP\r\n"));
        EXPECT_EQ(loopback::ReadLine(relay.client), "NOOP\r\n");
        EXPECT_EQ(relay.upstream.Connections(), 1);
    } else {
        // The end of the stream is checked apart from the text, since a relay that sent the
        // refusal but kept the connection open would pass on the text alone.
        bool eof = false;
        EXPECT_EQ(loopback::ReadAll(relay.client, eof), kRejected);
        EXPECT_TRUE(eof) << "the relay did not close the connection";
        // The refusal must come before any onward connection is made.
        EXPECT_EQ(relay.upstream.Connections(), 0);
    }
    EXPECT_TRUE(relay.router.Boxes().empty());
    EXPECT_TRUE(relay.listener->IsRunning()) << "the listener stopped";
}

INSTANTIATE_TEST_SUITE_P(Peers, LocalCheck, testing::ValuesIn(peers),
                         [](const testing::TestParamInfo<Peer>& row) { return row.param.name; });

// Comparing addresses cannot recognise this provider, yet connecting to it leads to the relay's
// own listener. The outcome must still be that of a provider known to be the relay: the temporary
// refusal, the close and one box.
TEST(OwnAddresses, AProviderThatLeadsBackToTheRelayUnseenIsRefusedAsItself) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    // An address on the loopback interface is the machine's, but not one of the
    // own addresses the relay compares with.
    ASSERT_EQ(std::system("ip addr add 192.0.2.99/32 dev lo"), 0);
    Relay relay;
    ASSERT_TRUE(relay.Start());
    // Comes after Start because it needs the port the listener is using.
    relay.router.SetCurrent({"Loop", "192.0.2.99", relay.localPort}); // the relay itself
    relay.client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(relay.client, 0);
    bool eof = false;
    EXPECT_EQ(loopback::ReadAll(relay.client, eof), kTryLater);
    EXPECT_TRUE(eof);
    // The client's answer does not wait for the box, so the box may be logged after the client has
    // read everything; counting boxes without this wait would depend on timing.
    ASSERT_TRUE(relay.router.WaitUntil([](const RecordingRouter& r) {
        for (const RecordingRouter::Event& e : r.LogUnlocked())
            if (e.kind == RecordingRouter::Event::Box)
                return true;
        return false;
    }));
    const std::vector<RecordingRouter::Event> boxes = relay.router.Boxes();
    // Exactly one: the connection that comes back round to the listener must not bring up a box of
    // its own.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].id, IDS_PROVIDER_IS_SELF);
    EXPECT_EQ(relay.upstream.Connections(), 0);
}

} // namespace
