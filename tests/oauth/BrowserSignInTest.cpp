// Sign-in through the browser end to end: the test authorization server, the
// browser stand-in started through the desktop's opener, the loopback listener
// and the code exchange with the PKCE verifier; refusals come back as the
// server or the redirect gave them.
#include "platform/oauth/BrowserSignIn.h"
#include "platform/oauth/Pkce.h"
#include "platform/oauth/Tokens.h"
#include "tests/oauth/OAuthFixtures.h"
#include "tests/relay/support/Loopback.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using oauth::Reason;
using oauth::Status;
using oauthtest::AuthServer;
using oauthtest::Browser;

TEST(BrowserSignIn, SignsInKeepsTheRefreshTokenAndCachesTheAccessToken) {
    AuthServer server;
    server.Configure({{"id_email", "ann.other@example.com"}});
    const oauth::Client client = server.MakeClient();
    Browser browser;
    const oauth::SignInResult result = oauth::SignInWithBrowser(client, Browser::How());
    ASSERT_EQ(result.status, Status::Ok);
    EXPECT_EQ(result.account, "ann.other@example.com");

    const auto redirects = browser.Logged("redirect");
    ASSERT_EQ(redirects.size(), 1u);
    EXPECT_EQ(redirects[0].rfind("http://127.0.0.1:", 0), 0u) << redirects[0];
    EXPECT_EQ(browser.Logged("status"), std::vector<std::string>{"200"});
    EXPECT_EQ(browser.Logged("page").at(0).find("<p>done</p>") != std::string::npos, true);

    EXPECT_EQ(server.Count("code_calls"), 1);
    EXPECT_EQ(oauthtest::KeptRefreshToken(client), server.Value("refresh_token"));
    // The sign-in's access token is handed out without another request.
    const oauth::AccessToken token = oauth::GetAccessToken(client);
    ASSERT_EQ(token.status, Status::Ok);
    EXPECT_EQ(token.token, server.Value("access_token"));
    EXPECT_EQ(token.account, "ann.other@example.com");
    // This count includes the code exchange, so still being at one shows that GetAccessToken asked
    // the server for nothing.
    EXPECT_EQ(server.Count("token_calls"), 1);
    const oauth::SignInStatus status = oauth::CurrentSignIn(client);
    EXPECT_EQ(status.state, oauth::SignInState::SignedIn);
    EXPECT_EQ(status.account, "ann.other@example.com");
}

TEST(BrowserSignIn, TheAuthorizationUrlCarriesTheRequestAndTheS256Challenge) {
    // No server is needed, as making the request only builds strings. The endpoint already has a
    // query, so the parameters must be joined to it with an ampersand and not a second question
    // mark.
    oauth::Client client;
    client.authorizationUrl = "https://login.example.test/authorize?tenant=x";
    client.clientId = "id with space";
    client.scope = "a b";
    const oauth::AuthorizationRequest request =
        oauth::MakeAuthorizationRequest(client, "http://127.0.0.1:5000/");
    // 32 bytes are 256 bits at 6 bits a character, which is 42.67, so 43 characters without
    // padding.
    EXPECT_EQ(request.state.size(), 43u); // 32 random bytes in base64url
    EXPECT_EQ(request.verifier.size(), 43u);
    EXPECT_NE(request.state, request.verifier);
    // The comparison is exact, so it also fixes the order of the parameters and the escaping: a
    // space becomes %20 and not a plus, and the colons and slashes of the redirect address are
    // escaped too.
    EXPECT_EQ(request.url, "https://login.example.test/authorize?tenant=x&response_type=code"
                           "&client_id=id%20with%20space&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000"
                           "%2F&scope=a%20b&state=" +
                               request.state +
                               "&code_challenge=" + oauth::S256Challenge(request.verifier) +
                               "&code_challenge_method=S256");
    // Two requests never share their secrets.
    const oauth::AuthorizationRequest other =
        oauth::MakeAuthorizationRequest(client, "http://127.0.0.1:5000/");
    EXPECT_NE(other.state, request.state);
    EXPECT_NE(other.verifier, request.verifier);
}

// The URL test calls S256Challenge for its own expected value and would not notice a wrong hash or
// encoding; this fixed pair does.
TEST(BrowserSignIn, S256ChallengeIsTheKnownValue) {
    // The verifier and challenge of RFC 7636's appendix B.
    EXPECT_EQ(oauth::S256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// One way for the redirect to be refused. The config goes to the server; error and description are
// the texts expected back, empty where the sign-in itself rejects the state and has no server
// error to pass on.
struct RefusedCase {
    const char* name;
    std::map<std::string, std::string> config;
    Reason reason;
    const char* error;
    const char* description;
};

class BrowserSignInRefused : public testing::TestWithParam<RefusedCase> {};

// These refusals are decided at the redirect, before the exchange, so the server must see no token
// call and nothing may be kept. The browser still gets an answer, a 400 with the refused page, so
// that the user is not left with a hanging tab.
TEST_P(BrowserSignInRefused, ComesBackAsItCameWithoutAToken) {
    const RefusedCase& c = GetParam();
    AuthServer server;
    server.Configure(c.config);
    const oauth::Client client = server.MakeClient();
    Browser browser;
    const oauth::SignInResult result = oauth::SignInWithBrowser(client, Browser::How());
    EXPECT_EQ(result.status, Status::Refused);
    EXPECT_EQ(result.problem.reason, c.reason);
    EXPECT_EQ(result.problem.error, c.error);
    EXPECT_EQ(result.problem.errorDescription, c.description);
    EXPECT_EQ(browser.Logged("status"), std::vector<std::string>{"400"});
    EXPECT_NE(browser.Logged("page").at(0).find("<p>refused</p>"), std::string::npos);
    EXPECT_EQ(server.Count("token_calls"), 0);
    EXPECT_EQ(oauthtest::KeptRefreshToken(client), "");
    EXPECT_EQ(oauth::CurrentSignIn(client).state, oauth::SignInState::NotSignedIn);
}

// The row with both settings fixes the order of the checks: a redirect with the wrong state is
// refused for that alone, and its access_denied is not reported, since nothing ties it to this
// request. The row names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserSignInRefused,
    testing::Values(RefusedCase{"WrongState", {{"wrong_state", "1"}}, Reason::WrongState, "", ""},
                    RefusedCase{"ErrorWithWrongState",
                                {{"wrong_state", "1"}, {"authorize_error", "access_denied"}},
                                Reason::WrongState,
                                "",
                                ""},
                    RefusedCase{"UserSaidNo",
                                {{"authorize_error", "access_denied"}},
                                Reason::ServerError,
                                "access_denied",
                                "The user said no."}),
    [](const testing::TestParamInfo<RefusedCase>& row) { return row.param.name; });

// The client object is the same in both sign-ins and holds no secret. That storing the secret in
// between turns invalid_client into success shows that it is looked up for the sign-in, under the
// client's list and provider.
TEST(BrowserSignIn, SendsTheClientSecretTheKeyringKeeps) {
    AuthServer server;
    server.Configure({{"client_secret", "s3cret"}});
    const oauth::Client client = server.MakeClient();
    Browser browser;
    const oauth::SignInResult without = oauth::SignInWithBrowser(client, Browser::How());
    EXPECT_EQ(without.status, Status::Refused);
    EXPECT_EQ(without.problem.error, "invalid_client");
    ASSERT_TRUE(
        secrets::Store({client.list, client.provider, secrets::kClientSecret}, "s3cret", false)
            .Ok());
    EXPECT_EQ(oauth::SignInWithBrowser(client, Browser::How()).status, Status::Ok);
}

// Without a refresh token the sign-in could not outlast its access token, so it counts as refused
// even though the code was accepted. The last check shows that the access token of that answer is
// not cached either.
TEST(BrowserSignIn, AnAnswerWithoutARefreshTokenKeepsNothing) {
    AuthServer server;
    server.Configure({{"issue_refresh", "0"}});
    const oauth::Client client = server.MakeClient();
    Browser browser;
    const oauth::SignInResult result = oauth::SignInWithBrowser(client, Browser::How());
    EXPECT_EQ(result.status, Status::Refused);
    EXPECT_EQ(result.problem.reason, Reason::NoRefreshIssued);
    EXPECT_EQ(oauthtest::KeptRefreshToken(client), "");
    EXPECT_EQ(oauth::GetAccessToken(client).problem.reason, Reason::NoRefreshToken);
}

// One authorization request whose code the browser stand-in brought back.
struct Authorized {
    oauth::AuthorizationRequest request;
    oauth::Redirect redirect;
};

// Goes as far as the redirect and leaves the code unused, so that a test can exchange it twice or
// with another verifier. The listener must exist before the request is made, because its port is
// part of the redirect address. The checks are EXPECT, as ASSERT cannot be used in a function that
// returns a value.
Authorized AuthorizeThroughBrowser(const oauth::Client& client) {
    Browser browser;
    oauth::LoopbackListener listener;
    Authorized authorized;
    authorized.request = oauth::MakeAuthorizationRequest(client, listener.RedirectUri());
    EXPECT_TRUE(Browser::Open(authorized.request.url));
    // Wait gets the state of this very request, as a redirect carrying another one would be
    // refused.
    authorized.redirect =
        listener.Wait(authorized.request.state, Browser::How().pages, std::chrono::seconds(30));
    EXPECT_EQ(authorized.redirect.status, Status::Ok);
    return authorized;
}

// The redirect address must be the one the authorization request named, so it is taken from there.
// The verifier is a parameter of its own so that a test can pass a wrong one.
oauth::SignInResult Exchange(const oauth::Client& client, const Authorized& authorized,
                             const std::string& verifier) {
    return oauth::ExchangeCode(client, authorized.redirect.code, verifier,
                               authorized.request.redirectUri, false);
}

TEST(BrowserSignIn, ACodeIsExchangedOnceOnly) {
    AuthServer server;
    const oauth::Client client = server.MakeClient();
    const Authorized authorized = AuthorizeThroughBrowser(client);
    EXPECT_EQ(Exchange(client, authorized, authorized.request.verifier).status, Status::Ok);
    // Noted between the two exchanges to show that the failed one neither replaces nor removes the
    // token of the first.
    const std::string kept = oauthtest::KeptRefreshToken(client);
    const oauth::SignInResult again = Exchange(client, authorized, authorized.request.verifier);
    EXPECT_EQ(again.status, Status::Refused);
    EXPECT_EQ(again.problem.reason, Reason::ServerError);
    EXPECT_EQ(again.problem.error, "invalid_grant");
    EXPECT_EQ(again.problem.errorDescription, "The code is unknown or used.");
    EXPECT_EQ(oauthtest::KeptRefreshToken(client), kept);
}

TEST(BrowserSignIn, AWrongVerifierIsRefused) {
    AuthServer server;
    const oauth::Client client = server.MakeClient();
    // The code is fresh and the redirect address matches, so the verifier is the one thing the
    // server can object to.
    const oauth::SignInResult result =
        Exchange(client, AuthorizeThroughBrowser(client), oauth::RandomToken(32));
    EXPECT_EQ(result.status, Status::Refused);
    EXPECT_EQ(result.problem.errorDescription, "The code verifier does not match.");
    EXPECT_EQ(oauthtest::KeptRefreshToken(client), "");
}

// All on one thread: the connections and requests are made before Wait is called. This works
// because the system queues connections to a listening socket and holds the bytes sent until they
// are read.
TEST(LoopbackListener, AnswersOtherPathsWithoutEndingAndClosesAfterTheRedirect) {
    oauth::LoopbackListener listener;
    ASSERT_TRUE(listener.Listening());
    const std::string uri = listener.RedirectUri();
    ASSERT_EQ(uri.rfind("http://127.0.0.1:", 0), 0u);
    // The prefix checked above is 17 characters long, so the port starts at index 17; stoi stops
    // at the first character that is not a digit, such as a slash.
    const auto port = static_cast<std::uint16_t>(std::stoi(uri.substr(17)));
    // A silent connection, an icon request, then the redirect.
    const int silent = loopback::Connect(nullptr, "127.0.0.1", port);
    const int icon = loopback::Connect(nullptr, "127.0.0.1", port);
    ASSERT_TRUE(loopback::SendAll(icon, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Closed without a request, so the listener meets a connection that ends empty and must go on
    // to the next.
    close(silent);
    const int redirect = loopback::Connect(nullptr, "127.0.0.1", port);
    // Both values need decoding: s%2B1 becomes "s+1", where an undecoded or doubly decoded plus
    // would not match the state, and c+d%21 becomes "c d!".
    ASSERT_TRUE(
        loopback::SendAll(redirect, "GET /?state=s%2B1&code=c+d%21 HTTP/1.1\r\nHost: x\r\n\r\n"));
    const oauth::Redirect result =
        listener.Wait("s+1", {"done", "refused"}, std::chrono::seconds(30));
    EXPECT_EQ(result.status, Status::Ok);
    EXPECT_EQ(result.code, "c d!");
    bool eof = false;
    EXPECT_EQ(loopback::ReadAll(icon, eof).rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    const std::string answer = loopback::ReadAll(redirect, eof);
    EXPECT_TRUE(eof);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(answer.find("<p>done</p>"), std::string::npos);
    close(icon);
    close(redirect);
    // The listener object is still alive here, so it is Wait that closed the port after the
    // redirect, not the destructor.
    EXPECT_EQ(loopback::Connect(nullptr, "127.0.0.1", port), -1);
}

// Both ends have the status Cancelled, and the reason alone tells them apart.
TEST(LoopbackListener, GivesUpAfterItsTimeOrWhenCancelled) {
    oauth::LoopbackListener listener;
    const oauth::Redirect late = listener.Wait("s", {}, std::chrono::milliseconds(300));
    EXPECT_EQ(late.status, Status::Cancelled);
    EXPECT_EQ(late.problem.reason, Reason::TimedOut);
    oauth::LoopbackListener other;
    // Set before the wait begins, so the flag has to be noticed without any connection arriving;
    // the five minutes are far longer than the test should take.
    std::atomic<bool> cancel{true};
    const oauth::Redirect cancelled = other.Wait("s", {}, std::chrono::minutes(5), &cancel);
    EXPECT_EQ(cancelled.status, Status::Cancelled);
    EXPECT_EQ(cancelled.problem.reason, Reason::CancelledByCaller);
}

// Each row breaks one rule and is otherwise complete, so the reason can come from that rule alone.
// The row with localhost shows that plain http is refused for the token address even on this
// machine.
TEST(BrowserSignIn, RefusesWhatCannotBeSignedInSafelyBeforeOpeningTheBrowser) {
    struct Case {
        const char* name;
        const char* authorizationUrl;
        const char* tokenUrl;
        const char* clientId;
        Reason reason;
    };
    const Case cases[] = {
        {"no client id", "https://a.test/auth", "https://a.test/token", "", Reason::NoClientId},
        {"http authorization", "http://a.test/auth", "https://a.test/token", "id",
         Reason::InsecureEndpoint},
        {"http token", "https://a.test/auth", "http://localhost:1/token", "id",
         Reason::InsecureEndpoint},
        {"no token url", "https://a.test/auth", "", "id", Reason::NoEndpoint},
    };
    for (const Case& c : cases) {
        oauth::Client client;
        client.authorizationUrl = c.authorizationUrl;
        client.tokenUrl = c.tokenUrl;
        client.clientId = c.clientId;
        bool opened = false;
        oauth::BrowserSignIn how;
        // Notes the call and reports success, so a check made too late would show up in the flag.
        how.open = [&](const std::string&) { return opened = true; };
        const oauth::SignInResult result = oauth::SignInWithBrowser(client, how);
        EXPECT_EQ(result.status, Status::Refused) << c.name;
        EXPECT_EQ(result.problem.reason, c.reason) << c.name;
        EXPECT_FALSE(opened) << c.name;
    }
}

// The reason must be NoBrowser and not TimedOut: with no page open, no redirect can come, and
// waiting for one would be pointless.
TEST(BrowserSignIn, ABrowserThatCannotBeOpenedEndsTheSignIn) {
    AuthServer server;
    oauth::BrowserSignIn how;
    how.open = [](const std::string&) { return false; };
    const oauth::SignInResult result = oauth::SignInWithBrowser(server.MakeClient(), how);
    EXPECT_EQ(result.status, Status::Refused);
    EXPECT_EQ(result.problem.reason, Reason::NoBrowser);
}

} // namespace
