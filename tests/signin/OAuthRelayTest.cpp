// The relay signs in with OAuth 2.0 for the mail program: after one sign-in
// through the browser, mails go out through one access token, an expiring
// token is refreshed once however many connections need it, a token the
// server calls invalid is refreshed and tried again, a revoked grant marks the
// provider "needs sign-in" (421 line, box, record) until the next sign-in, and
// a token endpoint that cannot be reached is a 421 4.4.1 that marks nothing.
// The servers are the OAuth tests' (authorization server, aiosmtpd taking only
// its current token over SSL/TLS), the keyring a private GNOME Keyring.
#include "platform/oauth/Tokens.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/oauth/OAuthFixtures.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/secure_relay/SecureRelayFixtures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace securetest;
using Event = RecordingRouter::Event;

constexpr const char* kUser = "ann@example.com";

// aiosmtpd over SSL/TLS taking the authorization server's current token only.
class TokenMailServer {
public:
    // only: the one mechanism it offers; nullptr: XOAUTH2 and OAUTHBEARER.
    explicit TokenMailServer(const oauthtest::AuthServer& auth, const char* only = nullptr)
        : m_folder(testenv::PathIn("token-mail")) {
        std::filesystem::create_directories(m_folder);
        const tlstest::Certificates* certificates = tlstest::MakeCertificates();
        if (!certificates)
            return;
        std::vector<std::string> argv{"/usr/bin/python3",
                                      testenv::SourceDir() + "/tests/oauth/oauth_smtp_server.py",
                                      auth.StatePath(),
                                      m_folder,
                                      "--user",
                                      kUser,
                                      "--mode",
                                      "implicit",
                                      "--cert",
                                      certificates->good,
                                      "--key",
                                      certificates->key};
        if (only) {
            argv.push_back("--only");
            argv.push_back(only);
        }
        m_process = std::make_unique<ChildProcess>(argv);
        m_port = static_cast<std::uint16_t>(std::atoi(m_process->ReadLine().c_str()));
    }
    std::uint16_t Port() const { return m_port; }
    bool Stored(int n) const {
        const std::string path = m_folder + "/" + std::to_string(n) + ".eml";
        return loopback::Eventually([&] { return std::filesystem::exists(path); });
    }
    std::string AuthLog() const {
        const std::string path = m_folder + "/auth.log";
        return std::filesystem::exists(path) ? testfiles::Read(path) : std::string();
    }

private:
    std::string m_folder;
    std::unique_ptr<ChildProcess> m_process;
    std::uint16_t m_port = 0;
};

// The relay routed to the OAuth provider "Mail" (the fixture's client) at port.
void RouteToOAuthProvider(Relay& relay, const oauth::Client& client, std::uint16_t port) {
    CurrentProvider provider{client.provider, "mail.test", port, kSecuritySslTls,
                             kSignInOAuth,    kUser,       false};
    provider.oauth = client;
    relay.router.SetCurrent(provider);
}

Sent Mail(const Relay& relay, int n) {
    return Swaks(relay.localPort,
                 WriteMessage("m" + std::to_string(n) + ".eml",
                              "Subject: mail " + std::to_string(n) + "\r\n\r\nbody"),
                 false);
}

// What the mail program gets when the relay cannot sign in.
std::string RefusalOf(Relay& relay) {
    const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    bool eof = false;
    std::string got = loopback::ReadAll(client, eof, std::chrono::seconds(30));
    close(client);
    return got;
}

// The servers start inside the private namespaces, where the test runs.
struct OAuthRelay : testing::Test {
    void SignIn(const std::map<std::string, std::string>& config = {}) {
        if (!server)
            server = std::make_unique<oauthtest::AuthServer>();
        server->Configure(config);
        client = server->MakeClient();
        client.userName = kUser;
        ASSERT_EQ(oauthtest::SignIn(client).status, oauth::Status::Ok);
    }

    // The mail server and the relay routed to it; false when either did not start.
    bool StartRelay(const char* onlyMechanism = nullptr) {
        mail = std::make_unique<TokenMailServer>(*server, onlyMechanism);
        if (mail->Port() == 0)
            return false;
        // Made now: it counts the threads that are there before it (the
        // keyring's among them) as the process's own.
        relay = std::make_unique<Relay>();
        RouteToOAuthProvider(*relay, client, mail->Port());
        return relay->Start();
    }

    std::unique_ptr<oauthtest::AuthServer> server;
    oauthtest::AuthServer& auth() { return *server; }
    oauth::Client client;
    std::unique_ptr<TokenMailServer> mail;
    std::unique_ptr<Relay> relay; // ends before the servers
};

TEST_F(OAuthRelay, ThreeMailsGoThroughOneTokenAndTheMailProgramNeverSignsIn) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    SignIn();
    ASSERT_TRUE(StartRelay());
    for (int n = 1; n <= 3; ++n) {
        const Sent sent = Mail(*relay, n);
        EXPECT_EQ(sent.status, 0) << sent.transcript;
    }
    EXPECT_TRUE(mail->Stored(3));
    EXPECT_EQ(mail->AuthLog(), "XOAUTH2 ok ann@example.com\nXOAUTH2 ok ann@example.com\n"
                               "XOAUTH2 ok ann@example.com\n");
    EXPECT_EQ(auth().Count("refresh_calls"), 0) << "the sign-in's token serves all three";
    EXPECT_TRUE(relay->router.Boxes().empty());
}

TEST_F(OAuthRelay, AnExpiringTokenIsRefreshedOnceForTenConnectionsAtOnce) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    SignIn({{"access_lifetime", "30"}}); // within the refresh margin from the start
    auth().Configure({{"refresh_delay", "1"}});
    ASSERT_TRUE(StartRelay());
    std::vector<std::thread> senders;
    std::vector<int> status(10, -1);
    for (int n = 0; n < 10; ++n)
        senders.emplace_back([&, n] { status[n] = Mail(*relay, n + 1).status; });
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(std::count(status.begin(), status.end(), 0), 10);
    EXPECT_TRUE(mail->Stored(10));
    EXPECT_EQ(auth().Count("refresh_calls"), 1);
}

// The server's current token (in the authorization server's state file, which
// the mail server reads at each login) replaced behind the relay's back: the
// relay's cached token is refused with the invalid-token challenge.
void ReplaceCurrentToken(const oauthtest::AuthServer& auth) {
    std::string state = testfiles::Read(auth.StatePath());
    const std::size_t at = state.find("access_token ");
    ASSERT_NE(at, std::string::npos);
    state.replace(at, state.find('\n', at) - at, "access_token replaced-behind-the-relay");
    const std::string temporary = auth.StatePath() + ".new";
    std::ofstream(temporary) << state;
    std::filesystem::rename(temporary, auth.StatePath());
}

// Each mechanism the server may offer alone, and its error challenge.
class OAuthMechanism : public OAuthRelay, public testing::WithParamInterface<const char*> {};

TEST_P(OAuthMechanism, ATokenTheServerCallsInvalidIsRefreshedAndTriedOnceMore) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    const std::string mechanism = GetParam();
    SignIn();
    ASSERT_TRUE(StartRelay(GetParam()));
    ReplaceCurrentToken(auth());
    const Sent sent = Mail(*relay, 1);
    EXPECT_EQ(sent.status, 0) << sent.transcript;
    EXPECT_TRUE(mail->Stored(1));
    EXPECT_EQ(mail->AuthLog(),
              mechanism + " refused ann@example.com\n" + mechanism + " ok ann@example.com\n");
    EXPECT_EQ(auth().Count("refresh_calls"), 1);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, OAuthMechanism, testing::Values("XOAUTH2", "OAUTHBEARER"),
                         [](const auto& row) { return std::string(row.param); });

TEST_F(OAuthRelay, ARevokedGrantNeedsSignInUntilTheUserSignsInAgain) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    SignIn({{"access_lifetime", "30"}});
    auth().Configure({{"invalid_grant", "1"}});
    ASSERT_TRUE(StartRelay());

    const std::string line = RefusalOf(*relay);
    EXPECT_EQ(line.rfind("421 4.7.0 " + FormatResourceString(IDS_RELAY_OAUTH_NEEDED, "Mail") +
                             "  The reason: invalid_grant",
                         0),
              0u)
        << line;
    ASSERT_TRUE(relay->router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; }));
    EXPECT_EQ(relay->router.Records()[0].outcome, ConnectionOutcome::SignInRefused);
    ASSERT_EQ(relay->router.Boxes().size(), 1u);
    EXPECT_EQ(relay->router.Boxes()[0].id, IDS_RELAY_OAUTH_NEEDED);
    const std::vector<Event> log = relay->router.Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const Event& e) {
        return e.kind == Event::SignInNeeded && e.subject == "Mail";
    }));

    // Sign in again: the next mail passes.
    auth().Configure({});
    ASSERT_EQ(oauthtest::SignIn(client).status, oauth::Status::Ok);
    const Sent sent = Mail(*relay, 1);
    EXPECT_EQ(sent.status, 0) << sent.transcript;
    EXPECT_TRUE(mail->Stored(1));
}

TEST_F(OAuthRelay, ATokenEndpointThatCannotBeReachedIsTryLaterAndMarksNothing) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    SignIn({{"access_lifetime", "30"}});
    auth().Configure({{"down", "1"}});
    ASSERT_TRUE(StartRelay());

    const std::string line = RefusalOf(*relay);
    EXPECT_EQ(
        line.rfind("421 4.4.1 " + FormatResourceString(IDS_RELAY_OAUTH_UNREACHABLE, "Mail"), 0), 0u)
        << line;
    ASSERT_TRUE(relay->router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; }));
    EXPECT_EQ(relay->router.Records()[0].outcome, ConnectionOutcome::SignInFailed);
    const std::vector<Event> log = relay->router.Log();
    EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                             [](const Event& e) { return e.kind == Event::SignInNeeded; }));
}

} // namespace
