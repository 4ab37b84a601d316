// Who may use a stored login, and what never passes: a provider that signs in
// serves only the user the relay runs as (another user's mail program gets the
// 530 line and nothing reaches the server), an HTTP request is never passed on
// to any provider, and Auto Select moving between providers that each sign in
// gives each server its own login alone.
#include "General/KyArray.h"
#include "platform/keyring/Secrets.h"
#include "providers/Provider.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/secure_relay/SecureRelayFixtures.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/ProviderRecords.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace securetest;
using testproviders::ProviderRecord;

// Starts a server of mode that accepts user:password only.
std::unique_ptr<Server> ServerFor(const char* mode, const std::string& user,
                                  const std::string& password) {
    // The server takes its login and mechanisms from the environment, so both are set before it is
    // built. A later call overwrites them, which lets two servers in one test hold different
    // logins.
    setenv("SECURE_SERVER_LOGIN", (user + ":" + password).c_str(), 1);
    setenv("SECURE_SERVER_MECHANISMS", "PLAIN LOGIN", 1);
    return std::make_unique<Server>(mode, std::string(mode) == "plain" ? nullptr : kGood);
}

// ASSERT_TRUE needs a function that returns void. When it fails it leaves only this helper: the
// calling test is marked failed but runs on.
void KeepPassword(const std::string& provider, const std::string& password) {
    ASSERT_TRUE(
        secrets::Store({secrets::List::User, provider, secrets::kPassword}, password, true).Ok());
}

// One sign-in method and whether a foreign user may still use the relay with it. When the mail
// program signs in itself, no stored login is at stake.
struct AdmissionCase {
    const char* name;
    DWORD signIn;
    bool served; // the other user's mail program gets the server's greeting
};

const AdmissionCase kAdmissions[] = {
    {"SignsIn", kSignInPassword, false},
    {"MailProgramSignsIn", kSignInMailProgram, true},
};

// GoogleTest finds this overload through the namespace of AdmissionCase and prints the case's name
// instead of its raw bytes.
void PrintTo(const AdmissionCase& c, std::ostream* out) {
    *out << c.name;
}

class OtherUser : public testing::TestWithParam<AdmissionCase> {};

TEST_P(OtherUser, IsTurnedAwayOnlyWhereTheRelaySignsIn) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    const AdmissionCase& c = GetParam();
    testkeyring::PrivateKeyring keyring;
    KeepPassword("Office", "0ffice-pa55");
    auto server = ServerFor("starttls", "office-user", "0ffice-pa55");
    ASSERT_NE(server->Port(), 0);
    Relay relay;
    relay.router.SetCurrent(
        {"Office", "mail.test", server->Port(), kSecurityStartTls, c.signIn, "office-user"});
    ASSERT_TRUE(relay.Start());

    // A mail program of the user nobody: it prints the first line it gets.
    ChildProcess other({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        "/usr/bin/python3", "-c",
                        "import socket,sys\n"
                        "s=socket.create_connection(('127.0.0.1'," +
                            std::to_string(relay.localPort) +
                            "))\n"
                            "sys.stdout.write(s.makefile('rb').readline().decode())\n"});
    // The relay sees the user of the connecting process, so the connection has to come from a
    // child that has really changed its uid; a socket opened by the test itself would belong to
    // the relay's own user.
    const std::string first = other.ReadLine(std::chrono::seconds(30));
    other.Wait();
    if (c.served) {
        EXPECT_EQ(first.substr(0, 4), "220 ") << first;
        // The remaining checks hold for a refused connection only.
        return;
    }
    // ReadLine drops the newline but leaves the carriage return, so adding "\n" back compares the
    // whole line, CRLF included.
    EXPECT_EQ(first + "\n", LoadResourceString(IDS_REPLY_OTHER_USER) + "\r\n");
    // The record can arrive after the client has read its line. Waiting for exactly one also makes
    // the index 0 below valid.
    ASSERT_TRUE(relay.router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; }));
    EXPECT_EQ(relay.router.Records()[0].outcome, ConnectionOutcome::OtherUser);
    EXPECT_STREQ(OutcomeWord(relay.router.Records()[0].outcome), "other user");
    // Connections count from 1, so this says that not even a first one was made.
    EXPECT_FALSE(server->Connected(1));
    EXPECT_TRUE(relay.router.Boxes().empty());
}

// The generator names each run after its case, as in
// Providers/OtherUser.IsTurnedAwayOnlyWhereTheRelaySignsIn/SignsIn. GoogleTest needs these names
// to be unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Providers, OtherUser, testing::ValuesIn(kAdmissions),
                         [](const auto& row) { return std::string(row.param.name); });

// The mode is how the test server speaks and security is what the provider is set to; the two must
// agree, as "plain" does with kSecurityNone.
struct HttpCase {
    const char* name;
    const char* mode;
    DWORD security;
    DWORD signIn;
};

const HttpCase kHttp[] = {
    {"PlainProvider", "plain", kSecurityNone, kSignInMailProgram},
    {"StartTlsProvider", "starttls", kSecurityStartTls, kSignInMailProgram},
    {"SigningInProvider", "starttls", kSecurityStartTls, kSignInPassword},
};

void PrintTo(const HttpCase& c, std::ostream* out) {
    *out << c.name;
}

class HttpRequest : public testing::TestWithParam<HttpCase> {};

TEST_P(HttpRequest, WhoseBodyHoldsSmtpCommandsReachesNothing) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    const HttpCase& c = GetParam();
    testkeyring::PrivateKeyring keyring;
    KeepPassword("Office", "0ffice-pa55");
    auto server = ServerFor(c.mode, "office-user", "0ffice-pa55");
    ASSERT_NE(server->Port(), 0);
    Relay relay;
    relay.router.SetCurrent(
        {"Office", "mail.test", server->Port(), c.security, c.signIn, "office-user"});
    ASSERT_TRUE(relay.Start());

    // The body is a complete SMTP dialogue up to the closing dot. A relay that skipped the HTTP
    // lines as unknown commands and went on reading would send a mail.
    const std::string body = "EHLO web.test\r\nMAIL FROM:<a@example.com>\r\n"
                             "RCPT TO:<b@example.org>\r\nDATA\r\nSubject: from a page\r\n\r\n.\r\n";
    const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(client, 0);
    // Headers and body go out in one call, so the commands are already on their way when the relay
    // judges the request line.
    ASSERT_TRUE(loopback::SendAll(client, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                              std::to_string(body.size()) + "\r\n\r\n" + body));
    // What the relay answers is left open; the test only demands that it ends the connection.
    bool eof = false;
    loopback::ReadAll(client, eof);
    EXPECT_TRUE(eof) << "the relay did not close the connection";
    close(client);

    ASSERT_TRUE(relay.router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; }));
    EXPECT_EQ(relay.router.Records()[0].outcome, ConnectionOutcome::NotSmtp);
    EXPECT_STREQ(OutcomeWord(ConnectionOutcome::NotSmtp), "not smtp");
    // A connection to the server is allowed, but it must carry no bytes, not even an EHLO of the
    // relay's own. Waiting for the close first makes sure the capture is complete.
    if (server->Connected(1)) {
        ASSERT_TRUE(server->Closed(1));
        EXPECT_EQ(server->Captured(1), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Providers, HttpRequest, testing::ValuesIn(kHttp),
                         [](const auto& row) { return std::string(row.param.name); });

// The rule that holds here (this machine is 127.0.1.5 in the private hosts
// file) and one that holds nowhere.
constexpr const char* kHere = "127.0.1.0";
constexpr const char* kNowhere = "10.99.0.0";

TEST(AutoSelectSignIn, MovingHomeOfficeHomeGivesEachServerOnlyItsOwnLogin) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    testkeyring::PrivateKeyring keyring;
    KeepPassword("Home", "h0me-pass");
    KeepPassword("Office", "0ffice-pa55");
    auto home = ServerFor("starttls", "home-user", "h0me-pass");
    // Home uses STARTTLS and Office implicit TLS, so each move changes the kind of security along
    // with the login.
    auto office = ServerFor("implicit", "office-user", "0ffice-pa55");
    ASSERT_NE(home->Port(), 0);
    ASSERT_NE(office->Port(), 0);
    Relay relay;
    relay.router.SetAutoSelect(1);
    // Builds both providers anew with the given netblocks. They share the host name mail.test, so
    // the port decides which server is reached. It captures by reference and must not outlive the
    // servers or the relay.
    const auto lists = [&](const char* homeBlock, const char* officeBlock) {
        ProviderList user;
        user.Add(ProviderRecord("Home")
                     .Server("mail.test")
                     .Port(home->Port())
                     .Scope(1)
                     .AutoSelType(1)
                     .Netblock(homeBlock, 24)
                     .Security(kSecurityStartTls)
                     .SignIn(kSignInPassword, "home-user"));
        user.Add(ProviderRecord("Office")
                     .Server("mail.test")
                     .Port(office->Port())
                     .Scope(1)
                     .AutoSelType(1)
                     .Netblock(officeBlock, 24)
                     .Security(kSecuritySslTls)
                     .SignIn(kSignInPassword, "office-user"));
        relay.router.SetProviders(user, ProviderList());
    };
    ASSERT_TRUE(relay.Start());

    // Each pair holds Home's block, then Office's. Exactly one matches per round: Home for mail 1,
    // Office for mail 2, Home again for mail 3.
    const char* const moves[][2] = {{kHere, kNowhere}, {kNowhere, kHere}, {kHere, kNowhere}};
    for (int n = 0; n < 3; ++n) {
        // The lists change while the relay is running, so the next connection must pick its
        // provider and its login afresh.
        lists(moves[n][0], moves[n][1]);
        const std::string text = "Subject: mail " + std::to_string(n + 1) + "\r\n\r\nbody";
        const Sent sent = Swaks(relay.localPort, WriteMessage("m.eml", text), false);
        EXPECT_EQ(sent.status, 0) << sent.transcript;
    }
    // Both servers must have stored their mail before the messages and logins are read.
    ASSERT_TRUE(home->Stored(2));
    ASSERT_TRUE(office->Stored(1));
    EXPECT_EQ(home->Message(1), "Subject: mail 1\r\n\r\nbody\r\n");
    EXPECT_EQ(office->Message(1), "Subject: mail 2\r\n\r\nbody\r\n");
    EXPECT_EQ(home->Message(2), "Subject: mail 3\r\n\r\nbody\r\n");
    // Logins holds one line per attempt, refused ones too. A password sent to the wrong server
    // would add a line such as "office-user refused" and break the exact match.
    EXPECT_EQ(home->Logins(), "home-user ok\nhome-user ok\n");
    EXPECT_EQ(office->Logins(), "office-user ok\n");
    EXPECT_TRUE(relay.router.Boxes().empty());
}

} // namespace
