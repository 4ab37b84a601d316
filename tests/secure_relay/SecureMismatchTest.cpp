// A connection security that does not fit the server's port is told at once,
// with what to choose instead: STARTTLS chosen for a server that speaks TLS from
// the first byte (it sends a TLS record first, or says nothing on port 465), and
// SSL/TLS chosen for a server that greets in plain text.
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/secure_relay/SecureRelayFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

using namespace securetest;

struct MismatchCase {
    const char* name;
    const char* mode;        // how secure_server.py serves
    Certificate certificate; // nullptr without TLS
    bool onPort465;          // the relay reaches it on port 465
    DWORD security;
    UINT id;
};

const MismatchCase kMismatches[] = {
    {"StartTlsToAServerThatSpeaksTlsFirst", "tls-first", nullptr, false, kSecurityStartTls,
     IDS_SECURE_EXPECTS_TLS},
    {"StartTlsToASilentServerOnPort465", "implicit", kGood, true, kSecurityStartTls,
     IDS_SECURE_EXPECTS_TLS},
    {"SslTlsToAServerThatGreetsInPlainText", "plain", nullptr, false, kSecuritySslTls,
     IDS_SECURE_ANSWERED_PLAIN},
};

void PrintTo(const MismatchCase& c, std::ostream* out) {
    *out << c.name;
}

class SecurityMismatch : public testing::TestWithParam<MismatchCase> {};

TEST_P(SecurityMismatch, IsRefusedWithTheSecurityToChoose) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    const MismatchCase& c = GetParam();
    Server server(c.mode, c.certificate);
    ASSERT_NE(server.Port(), 0);
    std::uint16_t port = server.Port();
    std::unique_ptr<ChildProcess> on465;
    if (c.onPort465) {
        // The private network is the test's own: port 465 is free there.
        on465 = std::make_unique<ChildProcess>(
            std::vector<std::string>{"socat", "TCP-LISTEN:465,bind=127.0.0.1,reuseaddr,fork",
                                     "TCP:127.0.0.1:" + std::to_string(server.Port())});
        ASSERT_TRUE(loopback::Eventually([] {
            const int probe = loopback::Connect(nullptr, "127.0.0.1", 465);
            if (probe >= 0)
                close(probe);
            return probe >= 0;
        }));
        port = 465;
    }
    Relay relay;
    relay.Route("mail.test", port, c.security);
    ASSERT_TRUE(relay.Start());

    const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(client, 0);
    bool eof = false;
    EXPECT_EQ(loopback::ReadAll(client, eof, std::chrono::seconds(30)),
              "421 4.7.0 " + FormatResourceString(c.id, "mail.test") + "\r\n");
    EXPECT_TRUE(eof);
    close(client);

    ASSERT_TRUE(relay.router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; }));
    EXPECT_EQ(relay.router.Records()[0].outcome, ConnectionOutcome::TlsFailed);
    EXPECT_EQ(relay.router.Records()[0].stringId, c.id);
    ASSERT_EQ(relay.router.Boxes().size(), 1u);
    EXPECT_EQ(relay.router.Boxes()[0].id, c.id);
}

INSTANTIATE_TEST_SUITE_P(Servers, SecurityMismatch, testing::ValuesIn(kMismatches),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
