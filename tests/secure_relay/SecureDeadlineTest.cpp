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
#include <memory>
#include <string>

namespace {

using namespace securetest;

// A trickling server behind the relay over SSL/TLS, and a mail program's
// connection to the relay; made inside the private namespaces.
struct TrickleSetUp : testing::Test {
    void Connect() {
        server = std::make_unique<Server>("implicit-trickle", nullptr);
        ASSERT_NE(server->Port(), 0);
        relay = std::make_unique<Relay>();
        relay->Route("mail.test", server->Port(), kSecuritySslTls);
        ASSERT_TRUE(relay->Start());
        client = loopback::Connect(nullptr, "127.0.0.1", relay->localPort);
        ASSERT_GE(client, 0);
    }

    std::unique_ptr<Server> server;
    std::unique_ptr<Relay> relay; // ends before the server
    int client = -1;
};

TEST_F(TrickleSetUp, AMailProgramThatGivesUpEndsItAtOnce) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(loopback::Eventually([&] { return server->Connected(1); }));
    close(client);
    // Well before the trickle's handshake could end or the deadline come.
    EXPECT_TRUE(server->Closed(1));
    ASSERT_TRUE(relay->router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; },
        std::chrono::seconds(10)));
    EXPECT_TRUE(relay->router.Boxes().empty());
}

TEST_F(TrickleSetUp, AServerThatTricklesItsHandshakeIsGivenUpAtTheDeadline) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    ASSERT_NO_FATAL_FAILURE(Connect());
    const auto started = std::chrono::steady_clock::now();
    bool eof = false;
    EXPECT_EQ(loopback::ReadAll(client, eof, std::chrono::seconds(120)),
              "421 4.7.0 " + FormatResourceString(IDS_SECURE_CLOSED, "mail.test") + "\r\n");
    EXPECT_TRUE(eof);
    // Not a speed check: the trickle would go on for ever without the deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(90));
    close(client);
    EXPECT_TRUE(server->Closed(1));
}

} // namespace
