// IPv6 through the relay, in a private network with IPv6 addresses
// (tests/relay/support/NetworkNamespace.h): which peers count as this machine,
// providers reached over IPv6 by address and by name, the fallback from an
// IPv6 address that does not answer to an IPv4 one, the self-connection
// checks, a network-block rule of IPv6 that follows the machine's addresses,
// and a machine whose IPv6 is switched off.
#include "relay/AutoSelect.h"
#include "relay/ConnectionRouting.h"
#include "relay/HostAddress.h"
#include "res/StringIds.h"
#include "tests/relay/support/EchoServer.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/NetworkNamespace.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/relay/support/RecordingRouter.h"
#include "tests/relay/support/RelayUnderTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using privatenet::kLanAddress;
using privatenet::kLanAddress6;
using privatenet::kLinkLocal6;
using privatenet::kRemoteAddress6;

// A name with IPv6 addresses alone, one with an IPv6 address that nobody has on
// the LAN (no neighbour answers, so its connect hangs) before a working IPv4
// one, and one that is this machine over IPv6.
constexpr const char* kHosts = "127.0.0.1 localhost\n"
                               "::1 localhost ip6-localhost\n"
                               "127.0.1.1 corvex-host\n"
                               "2001:db8:1::2 corvex-host lan6.example.test\n"
                               "::1 v6only.example.test\n"
                               "2001:db8:1::99 dual.example.test\n"
                               "192.0.2.2 dual.example.test\n"
                               "::1 self6.example.test\n";
constexpr const char* kTryLater = "421 Server temporarily unavailable.  Try again later.\r\n";
constexpr const char* kRejected =
    "551 Connection from non-local address rejected.  Do not retry.\r\n";

#define CORVEX_WITH_IPV6_NETWORK(setUp)                                                            \
    CORVEX_GO_INSIDE(::privatenet::Enter(kHosts, "corvex-host", true, (setUp)))

// Waits for the record of the one connection and returns it.
ConnectionRecord OnlyRecord(const RecordingRouter& router) {
    EXPECT_TRUE(
        router.WaitUntil([](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; }));
    const std::vector<ConnectionRecord> records = router.Records();
    return records.empty() ? ConnectionRecord{} : records.front();
}

// Waits for the first box and returns its string id (0 when none came).
UINT FirstBox(const RecordingRouter& router) {
    router.WaitUntil([](const RecordingRouter& r) {
        for (const RecordingRouter::Event& e : r.LogUnlocked())
            if (e.kind == RecordingRouter::Event::Box)
                return true;
        return false;
    });
    const std::vector<RecordingRouter::Event> boxes = router.Boxes();
    return boxes.empty() ? 0 : boxes.front().id;
}

struct Peer {
    const char* name;
    bool remote;        // connects from the remote host
    const char* source; // the client's address
    const char* to;     // the relay's address it connects to
    const char* logged; // the peer's address in the record
    bool local;         // relayed (else refused)
};

void PrintTo(const Peer& peer, std::ostream* out) {
    *out << peer.name;
}

const Peer peers[] = {
    {"Loopback6", false, "::1", "::1", "::1", true},
    {"OwnGlobalAddress", false, kLanAddress6, kLanAddress6, kLanAddress6, true},
    {"OwnLinkLocalAddress", false, kLinkLocal6, kLinkLocal6, kLinkLocal6, true},
    // An IPv4 peer of the dual-stack socket is an IPv4 peer in every way.
    {"Ipv4Loopback", false, "127.0.0.1", "127.0.0.1", "127.0.0.1", true},
    {"Ipv4MappedLoopback", false, "::ffff:127.0.0.1", "::ffff:127.0.0.1", "127.0.0.1", true},
    {"Ipv4MappedLanAddress", false, "::ffff:192.0.2.2", "::ffff:192.0.2.2", kLanAddress, true},
    {"RemoteIpv6Host", true, kRemoteAddress6, kLanAddress6, kRemoteAddress6, false},
    {"RemoteIpv6HostToOurLinkLocalAddress", true, kRemoteAddress6, "fe80::2%corvex1",
     kRemoteAddress6, false},
};

class Ipv6Peers : public testing::TestWithParam<Peer> {};

TEST_P(Ipv6Peers, OwnAddressesAreRelayedAndOthersRefused) {
    CORVEX_WITH_IPV6_NETWORK("");
    const Peer& peer = GetParam();
    RelayUnderTest relay;
    ASSERT_TRUE(relay.Start());
    relay.client = peer.remote ? privatenet::ConnectFromRemoteHost(peer.to, relay.localPort)
                               : loopback::Connect(peer.source, peer.to, relay.localPort);
    ASSERT_GE(relay.client, 0);
    if (peer.local) {
        relay.ExpectRelayed();
        close(relay.client);
        relay.client = -1;
    } else {
        EXPECT_EQ(relay.ReadToEnd(), kRejected);
    }
    const ConnectionRecord record = OnlyRecord(relay.router);
    EXPECT_EQ(record.peerAddress, peer.logged);
    EXPECT_EQ(record.outcome,
              peer.local ? ConnectionOutcome::Relayed : ConnectionOutcome::RefusedNonLocal);
    EXPECT_EQ(relay.upstream.Connections(), peer.local ? 1 : 0);
    EXPECT_TRUE(relay.router.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Peers, Ipv6Peers, testing::ValuesIn(peers),
                         [](const testing::TestParamInfo<Peer>& row) { return row.param.name; });

TEST(Ipv6, OwnAddressesListBothFamiliesWithTheLinkLocalScope) {
    CORVEX_WITH_IPV6_NETWORK("");
    const KySet<KyString> own = OwnAddresses();
    for (const char* address : {"127.0.0.1", "::1", kLanAddress, kLanAddress6, kLinkLocal6})
        EXPECT_GE(own.Find(KyString(address)), 0) << address;
    EXPECT_LT(own.Find(KyString(privatenet::kDownAddress6)), 0) << "an interface that is down";
    EXPECT_LT(own.Find(KyString(kRemoteAddress6)), 0);
    // The reverse name of an own IPv6 address, as domain rules and --explain see it.
    EXPECT_EQ(ToHostName(kLanAddress6), "corvex-host");
}

// A provider that has IPv6 addresses alone, given as an address or a name.
struct Server {
    const char* name;
    const char* server;  // as entered
    const char* address; // the address connected to
};

void PrintTo(const Server& server, std::ostream* out) {
    *out << server.name;
}

const Server ipv6Servers[] = {
    {"Literal", "::1", "::1"},
    {"LiteralInBrackets", "[::1]", "::1"},
    {"NameInTheHostsFile", "v6only.example.test", "::1"},
};

class Ipv6Provider : public testing::TestWithParam<Server> {};

TEST_P(Ipv6Provider, IsReachedOverIpv6AndItsAddressRecorded) {
    CORVEX_WITH_IPV6_NETWORK("");
    const Server& server = GetParam();
    RelayUnderTest relay;
    EchoServer upstream6("::1");
    relay.router.SetCurrent({"Six", server.server, upstream6.Port()});
    relay.providerSet = true;
    ASSERT_TRUE(relay.Start());
    ASSERT_TRUE(relay.Connect(nullptr));
    relay.ExpectRelayed();
    close(relay.client);
    relay.client = -1;
    const ConnectionRecord record = OnlyRecord(relay.router);
    EXPECT_EQ(record.outcome, ConnectionOutcome::Relayed);
    EXPECT_EQ(record.server, server.server);
    EXPECT_EQ(record.serverAddress, server.address);
    EXPECT_EQ(upstream6.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, Ipv6Provider, testing::ValuesIn(ipv6Servers),
                         [](const testing::TestParamInfo<Server>& row) { return row.param.name; });

TEST(Ipv6, AnIpv6AddressThatDoesNotAnswerFallsBackToIpv4AtOnce) {
    CORVEX_WITH_IPV6_NETWORK("");
    // The name service gives the IPv6 address first: the fallback is what is tried.
    const std::vector<std::string> order = ResolveAddresses("dual.example.test");
    ASSERT_EQ(order, (std::vector<std::string>{"2001:db8:1::99", kLanAddress}));
    RelayUnderTest relay;
    EchoServer upstream4(kLanAddress);
    relay.router.SetCurrent({"Dual", "dual.example.test", upstream4.Port()});
    relay.providerSet = true;
    ASSERT_TRUE(relay.Start());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(relay.Connect(nullptr));
    EXPECT_EQ(loopback::ReadLine(relay.client), EchoServer::kGreeting);
    // The IPv6 attempt would wait seconds for a neighbour that is not there.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ASSERT_TRUE(loopback::SendAll(relay.client, "NOOP\r\n"));
    EXPECT_EQ(loopback::ReadLine(relay.client), "NOOP\r\n");
    close(relay.client);
    relay.client = -1;
    EXPECT_EQ(OnlyRecord(relay.router).serverAddress, kLanAddress);
}

// The provider's server is this relay: refused with the self-connection line
// and box, and nothing reaches the server or loops. address: "" when the
// address test sees it, "back" when only the onward connection's port does.
const Server selfServers[] = {
    {"Loopback6", "::1", ""},
    {"Loopback6InBrackets", "[::1]", ""},
    {"Any6", "::", ""},
    {"OwnGlobalAddress", kLanAddress6, ""},
    {"OwnLinkLocalAddress", kLinkLocal6, ""},
    {"NameOfLoopback6", "self6.example.test", ""},
    {"Ipv4Mapped", "::ffff:127.0.0.1", ""},
    // Not one of the own addresses: the onward connection's port gives it away.
    {"AddressOnTheLoopbackInterface", "2001:db8:99::1", "back"},
};

class Ipv6Self : public testing::TestWithParam<Server> {};

TEST_P(Ipv6Self, AProviderThatIsTheRelayIsRefused) {
    CORVEX_WITH_IPV6_NETWORK("ip addr add 2001:db8:99::1/128 dev lo nodad");
    const Server& server = GetParam();
    RelayUnderTest relay;
    ASSERT_TRUE(relay.Start());
    relay.router.SetCurrent({"Loop", server.server, relay.localPort});
    ASSERT_TRUE(relay.Connect(nullptr));
    EXPECT_EQ(relay.ReadToEnd(), kTryLater);
    EXPECT_EQ(FirstBox(relay.router), IDS_PROVIDER_IS_SELF);
    EXPECT_EQ(relay.upstream.Connections(), 0);
    close(relay.client);
    relay.client = -1;
    // Refused at once, or, when the onward connection came back, that one
    // refused and the mail program's connection relayed what it answered.
    const std::size_t count = server.address[0] == '\0' ? 1 : 2;
    ASSERT_TRUE(relay.router.WaitUntil(
        [count](const RecordingRouter& r) { return r.RecordsUnlocked().size() == count; }));
    const std::vector<ConnectionRecord> records = relay.router.Records();
    EXPECT_EQ(records.front().outcome, ConnectionOutcome::SelfConnection);
    if (count == 2) {
        EXPECT_EQ(records.back().outcome, ConnectionOutcome::Relayed);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, Ipv6Self, testing::ValuesIn(selfServers),
                         [](const testing::TestParamInfo<Server>& row) { return row.param.name; });

TEST(Ipv6, ANetworkBlockRuleFollowsTheMachinesAddressesWithoutARestart) {
    CORVEX_WITH_IPV6_NETWORK("");
    RelayUnderTest relay;
    Provider provider;
    provider.name = "Office6";
    provider.server = "127.0.0.1";
    provider.port = relay.upstream.Port();
    provider.autoSelType = 1;
    provider.netblock = "2001:db8:7::";
    provider.netblockSize = 48;
    ProviderList user;
    user.Add(provider);
    relay.router.SetProviders(user, {});
    relay.router.SetAutoSelect(1);
    relay.providerSet = true;
    ASSERT_TRUE(relay.Start());

    // No address in the block yet.
    ASSERT_TRUE(relay.Connect(nullptr));
    EXPECT_EQ(relay.ReadToEnd(), kTryLater);
    EXPECT_EQ(FirstBox(relay.router), IDS_AUTOSELECT_NO_MATCH);
    close(relay.client);
    relay.client = -1;

    ASSERT_EQ(std::system("ip addr add 2001:db8:7:1::5/64 dev corvex0 nodad"), 0);
    ASSERT_TRUE(relay.Connect(nullptr));
    relay.ExpectRelayed();
    close(relay.client);
    relay.client = -1;
    ASSERT_TRUE(relay.router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 2; }));
    const ConnectionRecord second = relay.router.Records().back();
    EXPECT_EQ(second.provider, "Office6");
    EXPECT_EQ(second.why, "network block 2001:db8:7::/48 matched 2001:db8:7:1::5");
}

TEST(Ipv6, AMachineWithIpv6SwitchedOffRelaysOverIpv4) {
    CORVEX_WITH_IPV6_NETWORK(
        "sysctl -qw net.ipv6.conf.all.disable_ipv6=1 "
        "net.ipv6.conf.default.disable_ipv6=1 net.ipv6.conf.lo.disable_ipv6=1");
    RelayUnderTest relay;
    EchoServer upstream4(kLanAddress);
    // The name's IPv6 address cannot even be tried; its IPv4 address is.
    relay.router.SetCurrent({"Dual", "dual.example.test", upstream4.Port()});
    relay.providerSet = true;
    ASSERT_TRUE(relay.Start());
    EXPECT_LT(loopback::Connect(nullptr, "::1", relay.localPort), 0) << "IPv6 is still on";
    ASSERT_TRUE(relay.Connect(nullptr, "127.0.0.1"));
    relay.ExpectRelayed();
    close(relay.client);
    relay.client = -1;
    const ConnectionRecord record = OnlyRecord(relay.router);
    EXPECT_EQ(record.peerAddress, "127.0.0.1");
    EXPECT_EQ(record.serverAddress, kLanAddress);
}

} // namespace
