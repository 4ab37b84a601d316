// corvex --sign-in for an OAuth 2.0 provider, as a user meets it: a real
// process against the test authorization server, the browser stand-in as the
// desktop's opener and a keyring of the test's own. The device grant with
// --device or without a display (its code and address printed, the polls as
// the server's interval and slow_down say), the browser sign-in otherwise;
// the exact lines and exit statuses, the server's error as it came; --explain
// showing the status the dialog shows; and no token anywhere a user could
// come across it.
#include "tests/app/support/CorvexProcess.h"
#include "tests/app_cli/ProgramRuns.h"
#include "tests/oauth/OAuthFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using apptest::SanitizerEnv;
using namespace programruns;

class OAuthSignInProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(0, server.Port());
        auto sz = [](const char* name, const std::string& value) {
            return "\"" + std::string(name) + "\"=\"" + value + "\"\r\n";
        };
        const std::string oauth = "\"Security\"=dword:00000002\r\n\"SignIn\"=dword:00000002\r\n" +
                                  sz("UserName", "ann@example.com") + sz("OAuthProfile", "Custom") +
                                  sz("AuthorizationUrl", server.Url("/authorize")) +
                                  sz("TokenUrl", server.Url("/token")) +
                                  sz("Scope", "https://mail.test/ offline_access") +
                                  sz("ClientId", oauthtest::kClientId);
        Import(ProviderKey(kUserProviders, "Cloud", "smtp.cloud.example", 587,
                           "\"Sequence\"=dword:00000000\r\n" + oauth +
                               sz("DeviceUrl", server.Url("/device"))) +
               ProviderKey(kUserProviders, "NoDevice", "smtp.cloud.example", 587,
                           "\"Sequence\"=dword:00000001\r\n" + oauth) +
               ProviderKey(kUserProviders, "Home", "smtp.home.example", 587,
                           "\"Sequence\"=dword:00000002\r\n\"Security\"=dword:00000002\r\n"
                           "\"SignIn\"=dword:00000001\r\n\"UserName\"=\"ann\"\r\n"));
    }

    // corvex with args, a display or none.
    Ended Run(const std::vector<std::string>& args, bool display) {
        std::vector<std::string> env = SanitizerEnv();
        env.push_back(display ? "DISPLAY=:99" : "DISPLAY=");
        env.push_back("WAYLAND_DISPLAY=");
        Ended run = RunToEnd(CORVEX_EXECUTABLE, args, env);
        runs.push_back(run);
        return run;
    }

    // The sign-in part of --explain, from the line of the provider on.
    std::string Explained(const std::string& provider) {
        const Ended explain = Run({"--explain"}, false);
        EXPECT_EQ(0, explain.status) << explain.err;
        const std::size_t at = explain.out.find("  " + provider + " (yours): ");
        if (at == std::string::npos)
            return explain.out;
        const std::size_t end = explain.out.find('\n', explain.out.find('\n', at) + 1);
        return explain.out.substr(at, end + 1 - at);
    }

    // The gaps between the device polls, in seconds.
    std::vector<double> PollGaps() const {
        std::vector<double> times, gaps;
        const std::string text = server.Value("poll_times");
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t comma = text.find(',', at);
            times.push_back(std::atof(text.substr(at, comma - at).c_str()));
            at = comma == std::string::npos ? text.size() : comma + 1;
        }
        for (std::size_t i = 1; i < times.size(); ++i)
            gaps.push_back(times[i] - times[i - 1]);
        return gaps;
    }

    void TearDown() override {
        // No token in the store, an export, or anything the runs printed.
        for (const std::string& token :
             {server.Value("refresh_token"), server.Value("access_token")}) {
            if (token.empty())
                continue;
            EXPECT_EQ(std::string::npos, StoreBytes(UserStore()).find(token));
            EXPECT_EQ(std::string::npos,
                      Reg({"export", "HKEY_CURRENT_USER\\SOFTWARE"}).find(token));
            for (const Ended& run : runs) {
                EXPECT_EQ(std::string::npos, run.out.find(token)) << "standard output";
                EXPECT_EQ(std::string::npos, run.err.find(token)) << "standard error";
            }
        }
    }

    oauthtest::AuthServer server;
    std::vector<Ended> runs;
};

const std::string kDeviceLines =
    "To sign in to Cloud, open https://login.example.test/device in a browser on any device and "
    "enter the code WDJB-MJHT\n"
    "Waiting for the sign-in (the code is valid for 10 minutes)...\n";
const std::string kSignedIn =
    "Signed in to Cloud as ann@example.com; the sign-in is kept in the keyring.\n";

// The device grant, with --device on a display and without one by itself:
// the code and address, polls that wait the server's interval and 5 s more
// after its slow_down, the account signed in; --explain follows.
TEST_F(OAuthSignInProgram, TheDeviceGrantPrintsTheCodeAndPollsAsTheServerSays) {
    EXPECT_EQ("  Cloud (yours): OAuth 2.0, user name ann@example.com, refresh token missing\n"
              "    Not signed in\n",
              Explained("Cloud"));
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool display;
    } cases[] = {
        {"--device where there is a display", {"--sign-in", "Cloud", "--device"}, true},
        {"no display", {"--sign-in", "Cloud"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Configure({{"device_pending", "1"}, {"device_slow_down", "1"}});
        const int pollsBefore = server.Count("device_polls");
        const Ended run = Run(c.args, c.display);
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ(kDeviceLines + kSignedIn, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(pollsBefore + 3, server.Count("device_polls"));
        const std::vector<double> gaps = PollGaps();
        ASSERT_GE(gaps.size(), 2u);
        EXPECT_GE(gaps[gaps.size() - 2], 0.9) << "pending: the interval";
        EXPECT_GE(gaps.back(), 5.9) << "slow_down: 5 s more";
        EXPECT_EQ(server.Value("refresh_token"),
                  oauthtest::KeptRefreshToken(server.MakeClient("Cloud")));
    }
    EXPECT_EQ("  Cloud (yours): OAuth 2.0, user name ann@example.com, refresh token in the "
              "keyring\n"
              "    Signed in as ann@example.com\n",
              Explained("Cloud"));
}

// With a display and without --device: the browser sign-in through the
// opener, its address printed as well.
TEST_F(OAuthSignInProgram, WithADisplayTheBrowserSignsIn) {
    oauthtest::Browser browser;
    const Ended run = Run({"--sign-in", "Cloud"}, true);
    EXPECT_EQ(0, run.status) << run.err;
    const std::vector<std::string> lines = testfiles::Lines(run.out);
    ASSERT_EQ(4u, lines.size()) << run.out;
    EXPECT_EQ("To sign in to Cloud, finish the sign-in in the browser that opens now (or open "
              "this address in a browser on this machine):",
              lines[0]);
    EXPECT_EQ(server.Url("/authorize?"), lines[1].substr(0, server.Url("/authorize?").size()));
    EXPECT_EQ("Waiting for the browser (5 minutes at the most)...", lines[2]);
    EXPECT_EQ(kSignedIn, lines[3] + "\n");
    EXPECT_EQ("", run.err);
    EXPECT_EQ(std::vector<std::string>{"200"}, browser.Logged("status"));
    EXPECT_EQ(1, server.Count("code_calls"));
    EXPECT_EQ(0, server.Count("device_calls"));
}

// Each failure: status 1 (2 for wrong usage) and one line, the server's error
// as it came; nothing kept.
TEST_F(OAuthSignInProgram, EachFailureSaysWhyInOneLine) {
    oauthtest::Browser browser;
    const struct {
        const char* name;
        std::map<std::string, std::string> config;
        std::vector<std::string> args;
        bool display;
        int status;
        std::string out, err;
    } cases[] = {
        {"the user refuses on the device",
         {{"device_outcome", "access_denied"}},
         {"--sign-in", "Cloud", "--device"},
         false,
         1,
         kDeviceLines,
         "corvex: the sign-in to Cloud did not succeed: access_denied\n"},
        {"the code expires",
         {{"device_outcome", "expired_token"}},
         {"--sign-in", "Cloud"},
         false,
         1,
         kDeviceLines,
         "corvex: the sign-in to Cloud did not succeed: expired_token\n"},
        {"no device URL",
         {},
         {"--sign-in", "NoDevice", "--device"},
         false,
         1,
         "",
         "corvex: the sign-in to NoDevice did not succeed: the sign-in address needed is not "
         "set\n"},
        {"--device for a password sign-in",
         {},
         {"--sign-in", "Home", "--device"},
         false,
         2,
         "",
         "corvex: --device is for a provider with the sign-in \"OAuth 2.0\"; Home signs in with "
         "a password\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Configure(c.config);
        const Ended run = Run(c.args, c.display);
        EXPECT_EQ(c.status, run.status);
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ(c.err, run.err);
    }

    // The consent refused in the browser.
    server.Configure({{"authorize_error", "access_denied"}});
    const Ended refused = Run({"--sign-in", "Cloud"}, true);
    EXPECT_EQ(1, refused.status);
    EXPECT_EQ("corvex: the sign-in to Cloud did not succeed: access_denied: The user said no.\n",
              refused.err);
    EXPECT_EQ("", oauthtest::KeptRefreshToken(server.MakeClient("Cloud")));
    EXPECT_EQ("  Cloud (yours): OAuth 2.0, user name ann@example.com, refresh token missing\n"
              "    Not signed in\n",
              Explained("Cloud"));
}

} // namespace
