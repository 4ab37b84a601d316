// Access tokens for the relay's threads against the test authorization server:
// refresh before expiry with rotated refresh tokens kept in the keyring, one
// refresh for many callers at once, and what a refused grant, a server that
// is down and a missing sign-in give.
#include "platform/oauth/Tokens.h"
#include "tests/oauth/OAuthFixtures.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using oauth::Reason;
using oauth::Status;
using oauthtest::AuthServer;

// A token shorter-lived than the refresh margin is refreshed at its first use.
const std::map<std::string, std::string> kExpiring{{"access_lifetime", "30"}};

// A client of server signed in with the server configured as given.
oauth::Client SignedIn(AuthServer& server, const std::map<std::string, std::string>& config) {
    server.Configure(config);
    const oauth::Client client = server.MakeClient();
    oauthtest::SignIn(client);
    return client;
}

TEST(TokenCache, RefreshesAnExpiringTokenAndKeepsTheRotatedRefreshToken) {
    AuthServer server;
    const oauth::Client client = SignedIn(server, kExpiring);
    const std::string first = oauthtest::KeptRefreshToken(client);
    ASSERT_FALSE(first.empty());

    const oauth::AccessToken token = oauth::GetAccessToken(client);
    ASSERT_EQ(token.status, Status::Ok);
    EXPECT_EQ(token.token, server.Value("access_token"));
    EXPECT_EQ(server.Count("refresh_calls"), 1);
    const std::string second = oauthtest::KeptRefreshToken(client);
    EXPECT_NE(second, first);
    EXPECT_EQ(second, server.Value("refresh_token"));

    // A restart: nothing in memory. The rotated token is the one that works.
    oauth::ForgetProvider(client.list, client.provider);
    server.Configure({});
    const oauth::AccessToken afterRestart = oauth::GetAccessToken(client);
    ASSERT_EQ(afterRestart.status, Status::Ok) << afterRestart.problem.error;
    EXPECT_EQ(afterRestart.token, server.Value("access_token"));
    EXPECT_EQ(server.Count("refresh_calls"), 2);
    EXPECT_EQ(oauthtest::KeptRefreshToken(client), server.Value("refresh_token"));
    // Fresh now: handed out without a request.
    EXPECT_EQ(oauth::GetAccessToken(client).token, afterRestart.token);
    EXPECT_EQ(server.Count("refresh_calls"), 2);
}

TEST(TokenCache, ARefreshWithoutANewRefreshTokenKeepsTheOldOne) {
    AuthServer server;
    const oauth::Client client = SignedIn(server, kExpiring);
    const std::string kept = oauthtest::KeptRefreshToken(client);
    server.Configure({{"access_lifetime", "30"}, {"issue_refresh", "0"}});
    for (int refresh = 1; refresh <= 2; ++refresh) {
        const oauth::AccessToken token = oauth::GetAccessToken(client);
        EXPECT_EQ(token.status, Status::Ok);
        EXPECT_EQ(token.token, server.Value("access_token"));
        EXPECT_EQ(server.Count("refresh_calls"), refresh);
    }
    EXPECT_EQ(oauthtest::KeptRefreshToken(client), kept);
}

TEST(TokenCache, ARotatedRefreshTokenTheStoreRefusesIsKeptUntilItIsStored) {
    // The file of secrets, which can be made to refuse a write: a file others
    // may read is refused.
    AuthServer server({}, {}, false);
    ASSERT_TRUE(secrets::ChooseFile().Ok());
    const oauth::Client client = SignedIn(server, kExpiring);
    const std::string released = testenv::PathIn("released");
    server.Configure({{"access_lifetime", "30"}, {"refresh_hold", released}});

    oauth::AccessToken refused;
    std::thread caller([&] { refused = oauth::GetAccessToken(client); });
    // The server has rotated the refresh token and holds its answer back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.Count("refresh_calls") < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(chmod(secrets::FilePath().c_str(), 0644), 0);
    std::ofstream(released).put('\n');
    caller.join();
    EXPECT_EQ(refused.status, Status::Keyring);
    EXPECT_EQ(refused.problem.reason, Reason::KeyringFailed);
    EXPECT_TRUE(refused.token.empty());

    // The store takes it again: the rotated token, kept in memory, is stored
    // and used; the one in the file before was refused by the server by now.
    ASSERT_EQ(chmod(secrets::FilePath().c_str(), 0600), 0);
    server.Configure(kExpiring);
    const oauth::AccessToken token = oauth::GetAccessToken(client);
    EXPECT_EQ(token.status, Status::Ok) << token.problem.error;
    EXPECT_EQ(token.token, server.Value("access_token"));
    EXPECT_EQ(server.Count("refresh_calls"), 2);
    EXPECT_EQ(oauthtest::KeptRefreshToken(client), server.Value("refresh_token"));
}

TEST(TokenCache, TenCallersOnAnExpiringTokenMakeOneRefresh) {
    AuthServer server;
    const oauth::Client client = SignedIn(server, kExpiring);
    // The refreshed token lives long, so a caller that comes after the
    // refresh finds it fresh; the answer is held back so that they overlap.
    server.Configure({{"refresh_delay", "0.3"}});

    constexpr int kCallers = 10;
    std::mutex mutex;
    std::condition_variable go;
    int ready = 0;
    std::vector<oauth::AccessToken> results(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++ready;
                go.notify_all();
                go.wait(lock, [&] { return ready == kCallers; });
            }
            results[i] = oauth::GetAccessToken(client);
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(server.Count("refresh_calls"), 1);
    for (const oauth::AccessToken& result : results) {
        EXPECT_EQ(result.status, Status::Ok) << result.problem.error;
        EXPECT_EQ(result.token, server.Value("access_token"));
    }
    EXPECT_EQ(oauthtest::KeptRefreshToken(client), server.Value("refresh_token"));
}

TEST(TokenCache, ARefusedGrantNeedsASignInAndIsNotOfferedAgain) {
    AuthServer server;
    const oauth::Client client =
        SignedIn(server, {{"access_lifetime", "30"}, {"invalid_grant", "1"}});

    const oauth::AccessToken refused = oauth::GetAccessToken(client);
    EXPECT_EQ(refused.status, Status::NeedsSignIn);
    EXPECT_EQ(refused.problem.reason, Reason::ServerError);
    EXPECT_EQ(refused.problem.error, "invalid_grant");
    EXPECT_EQ(refused.problem.errorDescription, "The grant was revoked.");
    EXPECT_TRUE(refused.token.empty());
    EXPECT_EQ(oauth::GetAccessToken(client).status, Status::NeedsSignIn);
    EXPECT_EQ(server.Count("refresh_calls"), 1);
    const oauth::SignInStatus status = oauth::CurrentSignIn(client);
    EXPECT_EQ(status.state, oauth::SignInState::SignInNeeded);
    EXPECT_EQ(status.problem.error, "invalid_grant");

    // A new sign-in mends it.
    server.Configure({});
    oauthtest::SignIn(client);
    EXPECT_EQ(oauth::CurrentSignIn(client).state, oauth::SignInState::SignedIn);
    const oauth::AccessToken mended = oauth::GetAccessToken(client);
    EXPECT_EQ(mended.status, Status::Ok);
    EXPECT_EQ(mended.token, server.Value("access_token"));
}

TEST(TokenCache, ARefusedGrantReplacedInTheKeyringIsTriedAgain) {
    AuthServer server;
    const oauth::Client client =
        SignedIn(server, {{"access_lifetime", "30"}, {"invalid_grant", "1"}});
    EXPECT_EQ(oauth::GetAccessToken(client).status, Status::NeedsSignIn);
    // Another process signs in: here only the keyring changes. (A provider
    // of another name signs in; its refresh token is put under this one's.)
    server.Configure({});
    oauth::Client elsewhere = client;
    elsewhere.provider = "Mail elsewhere";
    oauthtest::SignIn(elsewhere);
    ASSERT_TRUE(secrets::Store({client.list, client.provider, secrets::kRefreshToken},
                               oauthtest::KeptRefreshToken(elsewhere), false)
                    .Ok());
    const oauth::AccessToken retried = oauth::GetAccessToken(client);
    EXPECT_EQ(retried.status, Status::Ok);
    EXPECT_EQ(server.Count("refresh_calls"), 2);
}

TEST(TokenCache, AServerThatIsDownIsUnreachableNotASignIn) {
    AuthServer server;
    const oauth::Client client = SignedIn(server, kExpiring);

    server.Configure({{"down", "1"}});
    const oauth::AccessToken failing = oauth::GetAccessToken(client);
    EXPECT_EQ(failing.status, Status::Unreachable);
    EXPECT_EQ(failing.problem.reason, Reason::BadAnswer);
    EXPECT_EQ(failing.problem.detail, "HTTP 503");

    server.Stop();
    const oauth::AccessToken gone = oauth::GetAccessToken(client);
    EXPECT_EQ(gone.status, Status::Unreachable);
    EXPECT_EQ(gone.problem.reason, Reason::Transfer);
    EXPECT_FALSE(gone.problem.detail.empty());
    // The sign-in itself is untouched.
    EXPECT_EQ(oauth::CurrentSignIn(client).state, oauth::SignInState::SignedIn);
    EXPECT_FALSE(oauthtest::KeptRefreshToken(client).empty());
}

TEST(TokenCache, ALockedKeyringIsNoSignInProblemAndIsNeverPrompted) {
    AuthServer server;
    const oauth::Client client = SignedIn(server, kExpiring);
    server.Keyring().Lock();
    const oauth::AccessToken locked = oauth::GetAccessToken(client);
    EXPECT_EQ(locked.status, Status::Keyring);
    EXPECT_EQ(locked.problem.reason, Reason::KeyringFailed);
    EXPECT_EQ(locked.problem.keyring, secrets::Status::Locked);
    EXPECT_EQ(server.Count("refresh_calls"), 0);
    EXPECT_EQ(server.Keyring().DaemonLog().find("couldn't create system prompt"),
              std::string::npos);
}

TEST(TokenCache, WithoutASignInOrAClientIdItNeedsASignIn) {
    AuthServer server;
    oauth::Client client = server.MakeClient();
    const oauth::AccessToken none = oauth::GetAccessToken(client);
    EXPECT_EQ(none.status, Status::NeedsSignIn);
    EXPECT_EQ(none.problem.reason, Reason::NoRefreshToken);
    EXPECT_EQ(oauth::CurrentSignIn(client).state, oauth::SignInState::NotSignedIn);
    client.clientId.clear();
    EXPECT_EQ(oauth::GetAccessToken(client).problem.reason, Reason::NoClientId);
    EXPECT_EQ(server.Count("token_calls"), 0);
}

TEST(TokenCache, AnInvalidatedTokenIsRefreshedAStaleOneIsLeftAlone) {
    AuthServer server;
    const oauth::Client client = SignedIn(server, {});
    const std::string first = oauth::GetAccessToken(client).token;
    EXPECT_EQ(server.Count("refresh_calls"), 0);

    oauth::InvalidateAccessToken(client, first);
    const std::string second = oauth::GetAccessToken(client).token;
    EXPECT_NE(second, first);
    EXPECT_EQ(server.Count("refresh_calls"), 1);

    // Another connection's late report about the old token.
    oauth::InvalidateAccessToken(client, first);
    EXPECT_EQ(oauth::GetAccessToken(client).token, second);
    EXPECT_EQ(server.Count("refresh_calls"), 1);
}

TEST(TokenCache, EachRegistrationHasItsOwnCache) {
    AuthServer server;
    const oauth::Client client = SignedIn(server, {});
    oauth::Client otherClient = client;
    otherClient.clientId = "another-registration";
    // Same provider and keyring entry, another client id: not the cached token.
    const oauth::AccessToken other = oauth::GetAccessToken(otherClient);
    EXPECT_EQ(other.status, Status::NeedsSignIn);
    EXPECT_EQ(other.problem.error, "invalid_client");
    EXPECT_EQ(oauth::GetAccessToken(client).status, Status::Ok);
}

} // namespace
