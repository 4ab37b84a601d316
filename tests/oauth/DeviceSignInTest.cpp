// Sign-in on a terminal through the device authorization grant, against the
// test authorization server: the code to show, polls spaced as the server
// says (its interval, and 5 s more after slow_down), and its refusals.
#include "platform/oauth/DeviceSignIn.h"
#include "platform/oauth/Tokens.h"
#include "tests/oauth/OAuthFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

using oauth::Reason;
using oauth::Status;
using oauthtest::AuthServer;

// Each test runs a device sign-in in its two halves: StartDeviceSignIn fetches the code to show,
// then FinishDeviceSignIn blocks and polls until it has a result. The server is configured before
// the first half and judged afterwards by its state file, where poll_times is one comma-separated
// line of seconds. This helper cuts that line into numbers: "1.5,7" gives 1.5, then 7, and the
// step past the last end stops the loop. An empty value gives an empty vector.
std::vector<double> PollTimes(const AuthServer& server) {
    std::vector<double> times;
    const std::string text = server.Value("poll_times");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        times.push_back(std::strtod(text.substr(start, end - start).c_str(), nullptr));
        start = end + 1;
    }
    return times;
}

TEST(DeviceSignIn, PollsAsTheServerSaysUntilTheUserConsents) {
    AuthServer server;
    // Set before the sign-in starts, because the interval already comes back with the
    // authorization. One pending and one slow_down answer make the grant the third poll.
    server.Configure({{"device_interval", "1"},
                      {"device_pending", "1"},
                      {"device_slow_down", "1"},
                      {"id_email", "ann@example.com"}});
    const oauth::Client client = server.MakeClient();
    const oauth::DeviceAuthorization authorization = oauth::StartDeviceSignIn(client, false);
    ASSERT_EQ(authorization.status, Status::Ok);
    EXPECT_EQ(authorization.userCode, "WDJB-MJHT");
    EXPECT_EQ(authorization.verificationUri, "https://login.example.test/device");
    EXPECT_EQ(authorization.interval, std::chrono::seconds(1));

    const oauth::SignInResult result =
        oauth::FinishDeviceSignIn(client, authorization, nullptr, false);
    ASSERT_EQ(result.status, Status::Ok);
    EXPECT_EQ(result.account, "ann@example.com");
    // pending, slow_down, granted: 1 s, then 1 + 5 s between the polls.
    const std::vector<double> polls = PollTimes(server);
    // Fatal, since the lines below index up to polls[2].
    ASSERT_EQ(polls.size(), 3u);
    // Only lower bounds are checked, so a slow machine can stretch the gaps without failing the
    // test.
    EXPECT_GE(polls[1] - polls[0], 1.0);
    EXPECT_GE(polls[2] - polls[1], 6.0);
    EXPECT_EQ(oauthtest::KeptRefreshToken(client), server.Value("refresh_token"));
    const oauth::AccessToken token = oauth::GetAccessToken(client);
    EXPECT_EQ(token.token, server.Value("access_token"));
    // The access token came with the grant and is still good, so asking for it costs no refresh.
    EXPECT_EQ(server.Count("refresh_calls"), 0);
}

TEST(DeviceSignIn, TheUsersRefusalAndAnExpiredCodeEndIt) {
    // A new server for each outcome lets the poll count below start afresh.
    for (const char* outcome : {"access_denied", "expired_token"}) {
        AuthServer server;
        server.Configure({{"device_interval", "1"}, {"device_outcome", outcome}});
        const oauth::Client client = server.MakeClient();
        const oauth::DeviceAuthorization authorization = oauth::StartDeviceSignIn(client, false);
        ASSERT_EQ(authorization.status, Status::Ok);
        const oauth::SignInResult result =
            oauth::FinishDeviceSignIn(client, authorization, nullptr, false);
        EXPECT_EQ(result.status, Status::Refused) << outcome;
        EXPECT_EQ(result.problem.reason, Reason::ServerError) << outcome;
        EXPECT_EQ(result.problem.error, outcome);
        // Both answers are final: the first poll that gets one ends the loop, and nothing reaches
        // the keyring.
        EXPECT_EQ(server.Count("device_polls"), 1) << outcome;
        EXPECT_EQ(oauthtest::KeptRefreshToken(client), "") << outcome;
    }
}

TEST(DeviceSignIn, StopsWhenCancelledOrWhenTheCodeRunsOut) {
    AuthServer server;
    // With 1000 pending answers the server never grants within this test, so both endings must
    // come from the client.
    server.Configure({{"device_interval", "1"}, {"device_pending", "1000"}});
    const oauth::Client client = server.MakeClient();
    oauth::DeviceAuthorization authorization = oauth::StartDeviceSignIn(client, false);
    ASSERT_EQ(authorization.status, Status::Ok);
    // Already true when the call begins, so the sign-in ends without waiting for consent.
    std::atomic<bool> cancel{true};
    const oauth::SignInResult cancelled =
        oauth::FinishDeviceSignIn(client, authorization, &cancel, false);
    EXPECT_EQ(cancelled.status, Status::Cancelled);
    EXPECT_EQ(cancelled.problem.reason, Reason::CancelledByCaller);

    // Shortens the lifetime in the caller's copy only. The server knows nothing of it, hence
    // TimedOut and not a ServerError.
    authorization.expiresIn = std::chrono::seconds(2);
    const oauth::SignInResult late =
        oauth::FinishDeviceSignIn(client, authorization, nullptr, false);
    EXPECT_EQ(late.status, Status::Cancelled);
    EXPECT_EQ(late.problem.reason, Reason::TimedOut);
    // Counts both runs together: the cancelled one adds none, and in a 2 s lifetime with a 1 s
    // interval only the poll at 1 s fits.
    EXPECT_EQ(server.Count("device_polls"), 1);
}

TEST(DeviceSignIn, NeedsADeviceUrlAndAClientId) {
    AuthServer server;
    oauth::Client client = server.MakeClient();
    client.deviceUrl.clear();
    EXPECT_EQ(oauth::StartDeviceSignIn(client, false).problem.reason, Reason::NoEndpoint);
    // Plain http is refused for this host, though the other tests use it towards the loopback
    // server.
    client.deviceUrl = "http://device.example.test/code";
    EXPECT_EQ(oauth::StartDeviceSignIn(client, false).problem.reason, Reason::InsecureEndpoint);
    // Starts again from a whole client, so that the id is the only thing wrong.
    client = server.MakeClient();
    client.clientId = "unknown";
    const oauth::DeviceAuthorization unknown = oauth::StartDeviceSignIn(client, false);
    EXPECT_EQ(unknown.status, Status::Refused);
    EXPECT_EQ(unknown.problem.error, "invalid_client");
    EXPECT_EQ(server.Count("device_calls"), 0);
}

} // namespace
