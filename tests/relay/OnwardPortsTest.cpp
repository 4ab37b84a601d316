// The relay's recognition of its own onward connections come back to it. The
// system chooses an onward connection's port in its connect call, so that port
// may be shared with a mail program's connection to the relay: that one is
// relayed. One that the system redirected to the relay is still the relay's
// own. Each runs in a private namespace, where the range of ports for
// connections and the redirection rules are the test's.
#include "relay/ConnectionRecord.h"
#include "res/StringIds.h"
#include "tests/relay/support/EchoServer.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/relay/support/RelayUnderTest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kHosts = "127.0.0.1 localhost\n";

// The local port of this namespace's IPv4 connection whose far end is port
// remote on loopback, from the system's table; 0 when there is none.
std::uint16_t LocalPortTowards(std::uint16_t remote) {
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", remote);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, far;
        fields >> slot >> local >> far;
        if (far == wanted)
            return static_cast<std::uint16_t>(std::stoul(local.substr(9), nullptr, 16));
    }
    return 0;
}

std::uint16_t PortOf(int socket) {
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&own), &length) != 0)
        return 0;
    return ntohs(own.sin_port);
}

bool AnyRefusedAsSelf(const std::vector<ConnectionRecord>& records) {
    for (const ConnectionRecord& record : records)
        if (record.outcome == ConnectionOutcome::SelfConnection)
            return true;
    return false;
}

TEST(OnwardPorts, AMailProgramOnTheOnwardConnectionsPortIsRelayed) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    RelayUnderTest relay;
    ASSERT_TRUE(relay.Start());
    // The first mail program comes from a port outside the range the system
    // chooses from, so that the onward connection cannot share that one.
    relay.client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(20025);
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(relay.client, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to = from;
    to.sin_port = htons(relay.localPort);
    ASSERT_EQ(connect(relay.client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    relay.ExpectRelayed();
    const std::uint16_t onwardPort = LocalPortTowards(relay.upstream.Port());
    ASSERT_NE(onwardPort, 0);

    // Now the system has that port alone to choose: the second mail program's
    // connection to the relay gets it too, while the onward one holds it, and
    // so does the second onward connection, to another server.
    EchoServer other;
    relay.router.SetCurrent({"Other", "127.0.0.1", other.Port()});
    const std::string range = std::to_string(onwardPort);
    ASSERT_EQ(
        std::system(
            ("sysctl -qw net.ipv4.ip_local_port_range='" + range + " " + range + "'").c_str()),
        0);
    const int second = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(second, 0);
    ASSERT_EQ(PortOf(second), onwardPort);
    EXPECT_EQ(loopback::ReadLine(second), EchoServer::kGreeting);
    ASSERT_TRUE(loopback::SendAll(second, "NOOP\r\n"));
    EXPECT_EQ(loopback::ReadLine(second), "NOOP\r\n");
    EXPECT_EQ(LocalPortTowards(other.Port()), onwardPort);
    close(second);
    EXPECT_TRUE(relay.router.Boxes().empty());
    EXPECT_FALSE(AnyRefusedAsSelf(relay.router.Records()));
}

// A remote address reached over loopback from an own address, whose port 25
// the system sends to the relay's port, in each family.
struct Redirection {
    const char* name;
    const char* network; // the own address and the route to the remote one
    const char* family;  // the rule's table family
    const char* server;  // the remote address
};

const Redirection redirections[] = {
    {"Ipv4",
     "ip addr add 198.51.100.1/32 dev lo && ip route add 198.51.100.0/24 dev lo src 198.51.100.1",
     "ip", "198.51.100.7"},
    {"Ipv6",
     "ip -6 addr add 2001:db8:5::1/128 dev lo nodad && "
     "ip -6 route add 2001:db8:6::/64 dev lo src 2001:db8:5::1",
     "ip6", "2001:db8:6::7"},
};

void PrintTo(const Redirection& row, std::ostream* out) {
    *out << row.name;
}

class Redirected : public testing::TestWithParam<Redirection> {};

TEST_P(Redirected, AServerThatTheSystemRedirectsToTheRelayIsTheRelayItself) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    const Redirection& row = GetParam();
    ASSERT_EQ(std::system(row.network), 0);
    RelayUnderTest relay;
    relay.router.SetCurrent({"Redirected", row.server, 25});
    relay.providerSet = true;
    ASSERT_TRUE(relay.Start());
    const std::string family = row.family;
    const std::string redirect =
        "nft add table " + family + " corvex && nft add chain " + family +
        " corvex out '{ type nat hook output priority -100; }' && nft add rule " + family +
        " corvex out " + family + " daddr " + row.server +
        " tcp dport 25 redirect to :" + std::to_string(relay.localPort);
    ASSERT_EQ(std::system(redirect.c_str()), 0);
    ASSERT_TRUE(relay.Connect(nullptr));
    EXPECT_EQ(relay.ReadToEnd(), "421 Server temporarily unavailable.  Try again later.\r\n");
    ASSERT_TRUE(relay.router.WaitUntil(
        [](const RecordingRouter& r) { return AnyRefusedAsSelf(r.RecordsUnlocked()); }));
    const std::vector<RecordingRouter::Event> boxes = relay.router.Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front().id, IDS_PROVIDER_IS_SELF);
    EXPECT_EQ(relay.upstream.Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, Redirected, testing::ValuesIn(redirections),
                         [](const testing::TestParamInfo<Redirection>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
