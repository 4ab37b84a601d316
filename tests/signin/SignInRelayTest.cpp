// The relay signs in for the mail program: with the provider's password from
// the keyring it logs in itself (PLAIN, else LOGIN) over SSL/TLS or STARTTLS,
// offers the mail program "AUTH PLAIN LOGIN", answers the mail program's own
// login locally and never passes it on; a login that cannot be made gets the
// 421 line, the box, the record and, where the user must mend it, "needs
// sign-in"; the next mail through another provider goes on.
#include "platform/keyring/Secrets.h"
#include "providers/Provider.h"
#include "relay/RoutingThread.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/secure_relay/SecureRelayFixtures.h"
#include "tests/support/PrivateKeyring.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace securetest;
using Event = RecordingRouter::Event;

constexpr const char* kOfficeUser = "office-user";
constexpr const char* kOfficePassword = "0ffice-pa55";

// The servers of this file accept the office login only, with the mechanisms
// given ("PLAIN LOGIN" unless said otherwise).
void ServeOfficeLogin(const char* mechanisms = "PLAIN LOGIN") {
    setenv("SECURE_SERVER_LOGIN", (std::string(kOfficeUser) + ":" + kOfficePassword).c_str(), 1);
    setenv("SECURE_SERVER_MECHANISMS", mechanisms, 1);
}

void KeepPassword(const std::string& provider, const std::string& password, bool shared = false) {
    const secrets::Result kept = secrets::Store(
        {shared ? secrets::List::Shared : secrets::List::User, provider, secrets::kPassword},
        password, true);
    ASSERT_TRUE(kept.Ok()) << kept.detail;
}

// Routes the next connections to the Office provider, which signs in.
void RouteToOffice(Relay& relay, std::uint16_t port, DWORD security,
                   DWORD signIn = kSignInPassword) {
    relay.router.SetCurrent({"Office", "mail.test", port, security, signIn, kOfficeUser, false});
}

struct DeliveryCase {
    const char* name;
    const char* mode;
    DWORD security;
    const char* mechanisms; // what the server offers
};

const DeliveryCase kDeliveries[] = {
    {"SslTlsPlain", "implicit", kSecuritySslTls, "PLAIN LOGIN"},
    {"SslTlsLoginOnly", "implicit", kSecuritySslTls, "LOGIN"},
    {"StartTlsPlain", "starttls", kSecurityStartTls, "PLAIN LOGIN"},
    {"StartTlsLoginOnly", "starttls", kSecurityStartTls, "LOGIN"},
};

void PrintTo(const DeliveryCase& c, std::ostream* out) {
    *out << c.name;
}

class SignedInDelivery : public testing::TestWithParam<DeliveryCase> {};

TEST_P(SignedInDelivery, AMailProgramWithoutALoginSendsAsTheProvidersUserByteForByte) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    const DeliveryCase& c = GetParam();
    testkeyring::PrivateKeyring keyring;
    KeepPassword("Office", kOfficePassword);
    ServeOfficeLogin(c.mechanisms);
    Server server(c.mode, kGood);
    ASSERT_NE(server.Port(), 0);
    Relay relay;
    RouteToOffice(relay, server.Port(), c.security);
    ASSERT_TRUE(relay.Start());

    const std::string message = LongMessage();
    const Sent sent = Swaks(relay.localPort, WriteMessage("long.eml", message), false);
    EXPECT_EQ(sent.status, 0) << sent.transcript;
    // The mail program is offered the relay's own two mechanisms, whatever the
    // server offers, and never STARTTLS.
    EXPECT_TRUE(sent.transcript.find("<-  250-AUTH PLAIN LOGIN\n") != std::string::npos ||
                sent.transcript.find("<-  250 AUTH PLAIN LOGIN\n") != std::string::npos)
        << sent.transcript;
    EXPECT_EQ(sent.transcript.find("STARTTLS"), std::string::npos) << sent.transcript;

    ASSERT_TRUE(server.Stored(1)) << sent.transcript;
    EXPECT_TRUE(server.Message(1) == message + "\r\n") << "the message was changed";
    EXPECT_EQ(server.Login(1), kOfficeUser);
    EXPECT_EQ(server.Logins(), std::string(kOfficeUser) + " ok\n");
    ASSERT_TRUE(server.Closed(1));
    EXPECT_EQ(FirstClearText(server.Captured(1).substr(c.security == kSecurityStartTls ? 30 : 0)),
              "");
    EXPECT_EQ(server.Captured(1).find(kOfficePassword), std::string::npos);

    ASSERT_TRUE(relay.router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; }));
    const ConnectionRecord record = relay.router.Records()[0];
    EXPECT_EQ(record.outcome, ConnectionOutcome::Relayed);
    EXPECT_EQ(record.provider, "Office");
    EXPECT_TRUE(relay.router.Boxes().empty());
    const std::vector<Event> log = relay.router.Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const Event& e) {
        return e.kind == Event::SignedIn && e.subject == "Office";
    }));
}

INSTANTIATE_TEST_SUITE_P(Security, SignedInDelivery, testing::ValuesIn(kDeliveries),
                         [](const auto& row) { return std::string(row.param.name); });

// A mail program's own login, step by step: what it sends and the answer it
// must get from the relay.
struct OwnLoginCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> steps;
};

const OwnLoginCase kOwnLogins[] = {
    {"PlainWithInitialResponse",
     {{"AUTH PLAIN AGNsaWVudABjbGllbnQtc2VjcmV0\r\n", "235 2.7.0 Authentication successful\r\n"}}},
    {"PlainInTwoSteps",
     {{"AUTH PLAIN\r\n", "334 \r\n"},
      {"AGNsaWVudABjbGllbnQtc2VjcmV0\r\n", "235 2.7.0 Authentication successful\r\n"}}},
    {"Login",
     {{"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
      {"Y2xpZW50\r\n", "334 UGFzc3dvcmQ6\r\n"},
      {"Y2xpZW50LXNlY3JldA==\r\n", "235 2.7.0 Authentication successful\r\n"}}},
    {"LoginWithUserName",
     {{"auth login Y2xpZW50\r\n", "334 UGFzc3dvcmQ6\r\n"},
      {"Y2xpZW50LXNlY3JldA==\r\n", "235 2.7.0 Authentication successful\r\n"}}},
    {"CramMd5",
     {{"AUTH CRAM-MD5\r\n", "334 "},
      {"Y2xpZW50IDAwMTEyMjMzNDQ1NTY2Nzc4ODk5YWFiYmNjZGRlZWZm\r\n",
       "235 2.7.0 Authentication successful\r\n"}}},
    {"Cancelled",
     {{"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
      {"*\r\n", "501 5.7.0 Authentication cancelled\r\n"}}},
};

void PrintTo(const OwnLoginCase& c, std::ostream* out) {
    *out << c.name;
}

class OwnLogin : public testing::TestWithParam<OwnLoginCase> {};

TEST_P(OwnLogin, IsAnsweredLocallyAndNothingOfItReachesTheServer) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    testkeyring::PrivateKeyring keyring;
    KeepPassword("Office", kOfficePassword);
    ServeOfficeLogin();
    Server server("starttls", kGood);
    ASSERT_NE(server.Port(), 0);
    Relay relay;
    RouteToOffice(relay, server.Port(), kSecurityStartTls);
    ASSERT_TRUE(relay.Start());

    const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(client, 0);
    const std::string offered = Greet(client);
    EXPECT_NE(offered.find("-AUTH PLAIN LOGIN\r\n"), std::string::npos) << offered;
    for (const auto& [send, answer] : GetParam().steps) {
        ASSERT_TRUE(loopback::SendAll(client, send));
        EXPECT_EQ(loopback::ReadLine(client).substr(0, answer.size()), answer) << send;
    }
    // A further EHLO is answered the same way, and the mail goes on.
    ASSERT_TRUE(loopback::SendAll(client, "EHLO again.test\r\n"));
    EXPECT_EQ(Reply(client), offered);
    for (const char* command :
         {"MAIL FROM:<a@example.com>\r\n", "RCPT TO:<b@example.org>\r\n", "DATA\r\n"})
        ASSERT_TRUE(loopback::SendAll(client, command));
    EXPECT_EQ(loopback::ReadLine(client).substr(0, 4), "250 ");
    EXPECT_EQ(loopback::ReadLine(client).substr(0, 4), "250 ");
    EXPECT_EQ(loopback::ReadLine(client).substr(0, 4), "354 ");
    ASSERT_TRUE(loopback::SendAll(client, "Subject: own login\r\n\r\nbody\r\n.\r\nQUIT\r\n"));
    EXPECT_EQ(loopback::ReadLine(client).substr(0, 4), "250 ");
    close(client);

    ASSERT_TRUE(server.Stored(1));
    EXPECT_EQ(server.Message(1), "Subject: own login\r\n\r\nbody\r\n");
    // The only login the server ever saw is the relay's.
    EXPECT_EQ(server.Logins(), std::string(kOfficeUser) + " ok\n");
    ASSERT_TRUE(server.Closed(1));
    for (const char* secret : {"client-secret", "Y2xpZW50", "AGNsaWVudABjbGllbnQtc2VjcmV0"})
        EXPECT_EQ(server.Captured(1).find(secret), std::string::npos) << secret;
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, OwnLogin, testing::ValuesIn(kOwnLogins),
                         [](const auto& row) { return std::string(row.param.name); });

// A sign-in that cannot be made: how it is set up, and what the mail program,
// the box, the record and the "needs sign-in" mark show.
struct FailureCase {
    const char* name;
    const char* mechanisms;  // what the server offers
    const char* kept;        // the password kept in the keyring; nullptr: none
    bool keyring;            // a Secret Service answers
    bool locked;             // its keyring is locked
    DWORD security;          //
    DWORD signIn;            //
    UINT id;                 // the text of the 421 line and the box
    const char* serverReply; // the server's reply the line names; nullptr: none
    bool connects;           // the relay connects to the server before it gives up
    ConnectionOutcome outcome;
    bool needsSignIn;
};

const FailureCase kFailures[] = {
    {"RefusedPassword", "PLAIN LOGIN", "wrong", true, false, kSecurityStartTls, kSignInPassword,
     IDS_SIGNIN_REFUSED, "535 5.7.8 Authentication credentials invalid", true,
     ConnectionOutcome::SignInRefused, true},
    {"RefusedOverLogin", "LOGIN", "wrong", true, false, kSecuritySslTls, kSignInPassword,
     IDS_SIGNIN_REFUSED, "535 5.7.8 Authentication credentials invalid", true,
     ConnectionOutcome::SignInRefused, true},
    {"NeitherPlainNorLogin", "", kOfficePassword, true, false, kSecurityStartTls, kSignInPassword,
     IDS_SIGNIN_NO_MECHANISM, nullptr, true, ConnectionOutcome::SignInFailed, false},
    {"NoPasswordKept", "PLAIN LOGIN", nullptr, true, false, kSecurityStartTls, kSignInPassword,
     IDS_SIGNIN_NO_PASSWORD, nullptr, false, ConnectionOutcome::SignInFailed, true},
    {"NoKeyring", "PLAIN LOGIN", nullptr, false, false, kSecurityStartTls, kSignInPassword,
     IDS_SIGNIN_NO_KEYRING, nullptr, false, ConnectionOutcome::SignInFailed, false},
    {"KeyringLocked", "PLAIN LOGIN", kOfficePassword, true, true, kSecurityStartTls,
     kSignInPassword, IDS_SIGNIN_LOCKED, nullptr, false, ConnectionOutcome::SignInFailed, false},
    {"NoConnectionSecurity", "PLAIN LOGIN", kOfficePassword, true, false, kSecurityNone,
     kSignInPassword, IDS_SIGNIN_IN_CLEAR, nullptr, false, ConnectionOutcome::SignInFailed, false},
    {"UnknownMethod", "PLAIN LOGIN", kOfficePassword, true, false, kSecurityStartTls, 7,
     IDS_SIGNIN_UNKNOWN_METHOD, nullptr, false, ConnectionOutcome::SignInFailed, false},
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class SignInFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SignInFailure, GetsThe421LineTheBoxAndTheRecordAndTheNextMailGoesOn) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    const FailureCase& c = GetParam();
    std::unique_ptr<testkeyring::PrivateKeyring> keyring;
    if (c.keyring)
        keyring = std::make_unique<testkeyring::PrivateKeyring>();
    if (c.kept)
        KeepPassword("Office", c.kept);
    else if (c.keyring)
        // The keyring's own threads start before the relay counts its own.
        secrets::Where({secrets::List::User, "Office", secrets::kPassword});
    if (c.locked)
        keyring->Lock();
    ServeOfficeLogin(c.mechanisms);
    const bool tls = c.security == kSecuritySslTls;
    Server server(tls                           ? "implicit"
                  : c.security == kSecurityNone ? "plain"
                                                : "starttls",
                  c.security == kSecurityNone ? nullptr : kGood);
    ASSERT_NE(server.Port(), 0);
    Relay relay;
    RouteToOffice(relay, server.Port(), c.security, c.signIn);
    ASSERT_TRUE(relay.Start());

    const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(client, 0);
    if (c.connects) {
        EXPECT_EQ(Reply(client).substr(0, 4), "220 ");
        ASSERT_TRUE(loopback::SendAll(client, "EHLO client.test\r\n"));
    }
    std::string line = "421 4.7.0 " + FormatResourceString(c.id, "Office");
    if (c.serverReply)
        line += std::string("  The server answered: ") + c.serverReply;
    bool eof = false;
    EXPECT_EQ(loopback::ReadAll(client, eof), line + "\r\n");
    EXPECT_TRUE(eof);
    close(client);
    EXPECT_EQ(server.Connected(1), c.connects);
    EXPECT_EQ(server.Logins().find(kOfficePassword), std::string::npos);

    ASSERT_TRUE(relay.router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; }));
    const ConnectionRecord record = relay.router.Records()[0];
    EXPECT_EQ(record.outcome, c.outcome);
    EXPECT_EQ(record.stringId, c.id);
    EXPECT_EQ(record.reason, c.serverReply ? c.serverReply : "");
    EXPECT_STREQ(OutcomeWord(record.outcome), c.outcome == ConnectionOutcome::SignInRefused
                                                  ? "sign-in refused"
                                                  : "sign-in failed");
    const std::vector<Event> boxes = relay.router.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].id, c.id);
    EXPECT_EQ(boxes[0].subject, "Office");
    const std::vector<Event> log = relay.router.Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const Event& e) {
                                return e.kind == Event::SignInNeeded && e.subject == "Office" &&
                                       !e.shared;
                            }),
              c.needsSignIn ? 1 : 0);

    // The next mail, through a provider whose mail program signs in itself, goes on.
    setenv("SECURE_SERVER_LOGIN", "corvex-user:s3cret-pass", 1);
    setenv("SECURE_SERVER_MECHANISMS", "PLAIN LOGIN", 1);
    Server next("plain", nullptr);
    ASSERT_NE(next.Port(), 0);
    relay.Route("mail.test", next.Port(), kSecurityNone);
    const Sent sent =
        Swaks(relay.localPort, WriteMessage("next.eml", "Subject: next\r\n\r\nthrough"), false);
    EXPECT_EQ(sent.status, 0) << sent.transcript;
    ASSERT_TRUE(next.Stored(1)) << sent.transcript;
}

INSTANTIATE_TEST_SUITE_P(Failures, SignInFailure, testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace

namespace {

// The relay keeps a password it read for a few minutes; one changed in the
// keyring meanwhile is read again when the server refuses the old one, and
// that same connection signs in with it.
TEST(RememberedPassword, ThatTheServerRefusesIsReadAgainAndTheNewOneSignsIn) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    testkeyring::PrivateKeyring keyring;
    KeepPassword("Office", "first-pass");
    setenv("SECURE_SERVER_LOGIN", "office-user:first-pass", 1);
    Server before("implicit", kGood);
    setenv("SECURE_SERVER_LOGIN", "office-user:second-pass", 1);
    Server after("implicit", kGood);
    ASSERT_NE(before.Port(), 0);
    ASSERT_NE(after.Port(), 0);
    Relay relay;
    RouteToOffice(relay, before.Port(), kSecuritySslTls);
    ASSERT_TRUE(relay.Start());

    Sent sent = Swaks(relay.localPort, WriteMessage("1.eml", "Subject: one\r\n\r\n1"), false);
    EXPECT_EQ(sent.status, 0) << sent.transcript;
    KeepPassword("Office", "second-pass");
    RouteToOffice(relay, after.Port(), kSecuritySslTls);
    sent = Swaks(relay.localPort, WriteMessage("2.eml", "Subject: two\r\n\r\n2"), false);
    EXPECT_EQ(sent.status, 0) << sent.transcript;

    ASSERT_TRUE(after.Stored(1)) << sent.transcript;
    EXPECT_EQ(before.Logins(), "office-user ok\n");
    EXPECT_EQ(after.Logins(), "office-user refused\noffice-user ok\n");
    EXPECT_TRUE(relay.router.Boxes().empty());
}

} // namespace
