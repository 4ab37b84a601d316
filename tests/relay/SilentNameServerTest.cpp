// A name server that never answers must not hold up the relay: failed look-ups
// are kept as answers are, the machine's own names are looked up once per
// state of the machine (not per connection), and routing waits for them at
// most kOwnHostLookUpLimit, after which a domain rule counts as not matching.
// Runs in a private network (tests/relay/support/NetworkNamespace.h) whose
// name-service configuration asks a name server on 127.0.0.1 after the hosts
// file; that server takes every query and answers none.
#include "tests/relay/support/SilentNameServer.h"
#include "platform/core/HostChanges.h"
#include "relay/HostAddress.h"
#include "relay/OwnHost.h"
#include "tests/relay/support/EchoServer.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/NetworkNamespace.h"
#include "tests/relay/support/RelayUnderTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using privatenet::kLanAddress;

// The LAN address has no name in the hosts file: its reverse look-up goes to
// the name server.
constexpr const char* kHosts = "127.0.0.1 localhost\n"
                               "127.0.1.1 corvex-host\n";

// What the mail program may wait at most for the greeting.
constexpr auto kGreetingLimit = 2500ms;

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

Provider Rule(const char* name, const char* netblock, DWORD size, const char* domain,
              std::uint16_t port) {
    Provider provider;
    provider.name = name;
    provider.server = "127.0.0.1";
    provider.port = port;
    provider.autoSelType = 1;
    provider.netblock = netblock;
    provider.netblockSize = size;
    provider.domain = domain;
    return provider;
}

TEST(SilentNameServer, ANameThatGotNoAnswerIsNotAskedForAgainWhileTheFailureIsKept) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    SilentNameServer server;
    ASSERT_TRUE(server.Bound());
    ASSERT_TRUE(AskTheSilentServer());
    EXPECT_FALSE(LookUpHost(kLanAddress));
    const int asked = server.Queries();
    EXPECT_GE(asked, 1) << "the look-up never reached the name server";
    // Asked again at once: the kept failure, not another wait for the server.
    EXPECT_FALSE(LookUpHost(kLanAddress));
    EXPECT_EQ(server.Queries(), asked);
}

// Auto Select with a domain rule first: from 127.0.0.1 and from the LAN
// address, the greeting comes within the bound, the domain rule that waits for
// the silent server does not match, and the network block after it does.
TEST(SilentNameServer, EveryGreetingComesWithinTheBoundAndTheDomainRuleCountsAsNotMatching) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    SilentNameServer server;
    ASSERT_TRUE(server.Bound());
    ASSERT_TRUE(AskTheSilentServer());

    RelayUnderTest relay;
    ProviderList user;
    user.Add(Rule("ByDomain", "", 32, "office.example.com", 1));
    user.Add(Rule("ByBlock", "192.0.2.0", 24, "", relay.upstream.Port()));
    relay.router.SetProviders(user, {});
    relay.router.SetAutoSelect(1);
    relay.providerSet = true;
    ASSERT_TRUE(relay.Start());

    for (const char* source : {"127.0.0.1", kLanAddress, "127.0.0.1", kLanAddress}) {
        SCOPED_TRACE(source);
        const auto began = std::chrono::steady_clock::now();
        const int client = loopback::Connect(source, source, relay.localPort);
        ASSERT_GE(client, 0);
        EXPECT_EQ(loopback::ReadLine(client, kGreetingLimit), EchoServer::kGreeting);
        EXPECT_LT(std::chrono::steady_clock::now() - began, kGreetingLimit);
        close(client);
    }
    EXPECT_TRUE(loopback::Eventually([&] { return relay.router.Records().size() == 4; }));
    for (const ConnectionRecord& record : relay.router.Records()) {
        EXPECT_EQ(record.provider, "ByBlock");
        EXPECT_EQ(record.why, "network block 192.0.2.0/24 matched 192.0.2.2");
    }
    // The own names were asked for once for this state of the machine (one
    // query for each of the two interface addresses, one for the own name's
    // IPv6 addresses and one for the name of ::1, which the test's hosts file
    // does not give), not once per connection.
    EXPECT_LE(server.Queries(), 4);
}

// The snapshot follows a change of the hosts file: a name added there is the
// own address's reverse name from the next read on.
TEST(OwnHostSnapshot, FollowsAnEditOfTheHostsFile) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    const std::shared_ptr<const OwnHost> before = CurrentOwnHost();
    ASSERT_TRUE(before->namesKnown);
    EXPECT_EQ(before->NameOf(kLanAddress), std::optional<std::string>(""));
    EXPECT_EQ(before->NameOf("127.0.0.1"), std::optional<std::string>("localhost"));

    const std::uint64_t seen = hostchanges::Generation();
    Write("/etc/hosts", std::string(kHosts) + kLanAddress + " pc9.office.example.com\n");
    ASSERT_NE(hostchanges::WaitForChangeAfter(seen, 10s), seen) << "the edit was not noticed";
    const std::shared_ptr<const OwnHost> after = CurrentOwnHost();
    EXPECT_GT(after->generation, before->generation);
    EXPECT_EQ(after->NameOf(kLanAddress), std::optional<std::string>("pc9.office.example.com"));
}

// ... and a change of the interfaces: an address added to the LAN interface is
// one of the own addresses from the next read on.
TEST(OwnHostSnapshot, FollowsAnAddressAddedToAnInterface) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    const std::shared_ptr<const OwnHost> before = CurrentOwnHost();
    EXPECT_LT(before->addresses.Find(KyString("192.0.2.77")), 0);
    const std::uint64_t seen = hostchanges::Generation();
    ASSERT_EQ(std::system("ip addr add 192.0.2.77/24 dev corvex0"), 0);
    ASSERT_NE(hostchanges::WaitForChangeAfter(seen, 10s), seen) << "the change was not noticed";
    EXPECT_GE(CurrentOwnHost()->addresses.Find(KyString("192.0.2.77")), 0);
}

} // namespace
