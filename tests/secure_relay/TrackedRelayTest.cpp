// A mail program's STARTTLS and EHLO after the relay has set a connection up:
// over SSL/TLS, over STARTTLS and with the relay's own sign-in, to a server
// that lists STARTTLS in every EHLO reply, encrypted or not (it would refuse a
// second STARTTLS inside TLS). The mail program never sees STARTTLS offered,
// its own STARTTLS gets the relay's 454 in the order of its commands and never
// reaches the server, and a message that holds such lines arrives byte for
// byte. A provider without security or sign-in passes STARTTLS on unchanged.
#include "platform/keyring/Secrets.h"
#include "providers/Provider.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/secure_relay/SecureRelayFixtures.h"
#include "tests/support/PrivateKeyring.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace securetest;

constexpr const char* kTlsNotAvailable = "454 4.7.0 TLS not available\r\n";

// The body of both mails: lines that read as commands, and a dot-stuffed one.
constexpr const char* kBody = "Subject: commands inside\r\n\r\nSTARTTLS\r\nEHLO x\r\nstarttls\r\n"
                              "..STARTTLS\r\n.\r\n";
constexpr const char* kStored = "Subject: commands inside\r\n\r\nSTARTTLS\r\nEHLO x\r\nstarttls\r\n"
                                ".STARTTLS\r\n";

// The first mail. Where the relay read the mail program's commands during the
// set-up, it hands MAIL over to the pumps with what came behind it: MAIL's
// reply is owed, and the answer to STARTTLS follows it.
const std::vector<Step> kFirstMail = {
    {"MAIL FROM:<a@example.com>\r\nSTARTTLS\r\n", "250 "},
    {"", kTlsNotAvailable, true},
    {"RCPT TO:<b@example.org>\r\n", "250 "},
    {"DATA\r\n", "354 "},
    {kBody, "250 "},
};

// After the first mail the set-up is long over: every step is the pumps'.
const std::vector<Step> kAfterTheFirstMail = {
    {"STARTTLS\r\n", kTlsNotAvailable, true},
    {"MAIL FROM:<a@example.com>\r\n", "250 "},
    // Pipelined: the answer follows the reply to the command before it.
    {"RSET\r\nSTARTTLS\r\n", "250 "},
    {"", kTlsNotAvailable, true},
    // DATA refused: what follows is a command again, not a message.
    {"DATA\r\n", "5"},
    {"STARTTLS\r\n", kTlsNotAvailable, true},
    {"MAIL FROM:<a@example.com>\r\n", "250 "},
    {"RCPT TO:<b@example.org>\r\n", "250 "},
    {"DATA\r\n", "354 "},
    {kBody, "250 "},
    {"QUIT\r\n", "221 "},
};

struct TrackedCase {
    const char* name;
    const char* mode; // how secure_server.py serves
    DWORD security;
    bool signsIn;    // the relay signs in with the password kept for the provider
    int ownStartTls; // STARTTLS commands of the relay's own that the server gets
};

const TrackedCase kTracked[] = {
    {"SslTls", "implicit-listing", kSecuritySslTls, false, 0},
    {"StartTls", "starttls-listing", kSecurityStartTls, false, 1},
    {"SignedInOverSslTls", "implicit-listing", kSecuritySslTls, true, 0},
    {"SignedInOverStartTls", "starttls-listing", kSecurityStartTls, true, 1},
};

void PrintTo(const TrackedCase& c, std::ostream* out) {
    *out << c.name;
}

// How many STARTTLS commands the server got.
int StartTlsSeen(const Server& server) {
    const std::string noted = server.StartTlsNoted();
    return static_cast<int>(std::count(noted.begin(), noted.end(), '\n'));
}

class TrackedConnection : public testing::TestWithParam<TrackedCase> {};

TEST_P(TrackedConnection, NeverOffersStartTlsAndAnswersItInTheOrderOfTheCommands) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    const TrackedCase& c = GetParam();
    std::unique_ptr<testkeyring::PrivateKeyring> keyring;
    if (c.signsIn) {
        keyring = std::make_unique<testkeyring::PrivateKeyring>();
        ASSERT_TRUE(
            secrets::Store({secrets::List::User, "Office", secrets::kPassword}, kPassword, true)
                .Ok());
    }
    setenv("SECURE_SERVER_LOGIN", (std::string(kUser) + ":" + kPassword).c_str(), 1);
    setenv("SECURE_SERVER_MECHANISMS", "PLAIN LOGIN", 1);
    Server server(c.mode, kGood);
    ASSERT_NE(server.Port(), 0);
    Relay relay;
    relay.router.SetCurrent({"Office", "mail.test", server.Port(), c.security,
                             c.signsIn ? kSignInPassword : kSignInMailProgram, kUser, false});
    ASSERT_TRUE(relay.Start());

    const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(client, 0);
    const std::string offered = Greet(client);
    EXPECT_EQ(offered.find("STARTTLS"), std::string::npos) << offered;
    if (c.signsIn) {
        EXPECT_NE(offered.find("-AUTH PLAIN LOGIN\r\n"), std::string::npos) << offered;
    }
    PlaySteps(client, kFirstMail);

    // Once the set-up is over, EHLO goes to the server; the mail program sees
    // the same extensions as before.
    ASSERT_TRUE(loopback::SendAll(client, "EHLO client.test\r\n"));
    EXPECT_EQ(Reply(client), offered);
    PlaySteps(client, kAfterTheFirstMail);
    close(client);

    ASSERT_TRUE(server.Stored(2));
    EXPECT_EQ(server.Message(1), kStored);
    EXPECT_EQ(server.Message(2), kStored);
    EXPECT_EQ(server.Login(2), c.signsIn ? kUser : "");
    EXPECT_EQ(StartTlsSeen(server), c.ownStartTls) << "the mail program's STARTTLS went on";
    ASSERT_TRUE(server.Closed(1));
    EXPECT_TRUE(relay.router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; }));
    EXPECT_EQ(relay.router.Records()[0].outcome, ConnectionOutcome::Relayed);
    EXPECT_TRUE(relay.router.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Security, TrackedConnection, testing::ValuesIn(kTracked),
                         [](const auto& row) { return std::string(row.param.name); });

// Without security or sign-in the relay reads nothing: the mail program sees
// the server's STARTTLS, and its own reaches the server as it sent it.
TEST(UntrackedConnection, PassesStartTlsOnUnchanged) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    Server server("starttls-listing", kGood);
    ASSERT_NE(server.Port(), 0);
    Relay relay;
    relay.Route("mail.test", server.Port(), kSecurityNone);
    ASSERT_TRUE(relay.Start());

    const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(client, 0);
    EXPECT_EQ(Reply(client).substr(0, 4), "220 ");
    ASSERT_TRUE(loopback::SendAll(client, "EHLO client.test\r\n"));
    EXPECT_NE(Reply(client).find("250-STARTTLS\r\n"), std::string::npos);
    ASSERT_TRUE(loopback::SendAll(client, "STARTTLS\r\n"));
    EXPECT_EQ(Reply(client).substr(0, 4), "220 ");
    close(client);

    ASSERT_TRUE(server.Closed(1));
    EXPECT_EQ(server.Captured(1), "EHLO client.test\r\nSTARTTLS\r\n");
    EXPECT_EQ(StartTlsSeen(server), 1);
}

} // namespace
