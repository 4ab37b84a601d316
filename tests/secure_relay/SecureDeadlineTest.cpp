// The set-up of a secure connection cannot be held open: a server that
// trickles its handshake is given up at the set-up's deadline, and a mail
// program that gives up while the relay waits for the server ends the set-up at
// once, with no box for anybody.
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/secure_relay/SecureRelayFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using namespace securetest;

TEST(SecureSetUp, AMailProgramThatGivesUpEndsItAtOnce) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    Server server("implicit-trickle", nullptr);
    ASSERT_NE(server.Port(), 0);
    Relay relay;
    relay.Route("mail.test", server.Port(), kSecuritySslTls);
    ASSERT_TRUE(relay.Start());

    const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(loopback::Eventually([&] { return server.Connected(1); }));
    close(client);
    // Well before the trickle's handshake could end or the deadline come.
    EXPECT_TRUE(server.Closed(1));
    ASSERT_TRUE(relay.router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; },
        std::chrono::seconds(10)));
    EXPECT_TRUE(relay.router.Boxes().empty());
}

TEST(SecureSetUp, AServerThatTricklesItsHandshakeIsGivenUpAtTheDeadline) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    Server server("implicit-trickle", nullptr);
    ASSERT_NE(server.Port(), 0);
    Relay relay;
    relay.Route("mail.test", server.Port(), kSecuritySslTls);
    ASSERT_TRUE(relay.Start());

    const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(client, 0);
    const auto started = std::chrono::steady_clock::now();
    bool eof = false;
    EXPECT_EQ(loopback::ReadAll(client, eof, std::chrono::seconds(120)),
              "421 4.7.0 " + FormatResourceString(IDS_SECURE_CLOSED, "mail.test") + "\r\n");
    EXPECT_TRUE(eof);
    // Not a speed check: the trickle would go on for ever without the deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(90));
    close(client);
    EXPECT_TRUE(server.Closed(1));
}

} // namespace
