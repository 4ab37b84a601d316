// Tokens stay where they belong: after a browser sign-in, refreshes with
// rotation, a refused grant, a server that is down and a device sign-in,
// neither an access token nor a refresh token is on standard error or in any
// file of the test's folder, other than the test server's own state.
#include "platform/oauth/DeviceSignIn.h"
#include "platform/oauth/Tokens.h"
#include "tests/oauth/OAuthFixtures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

using oauth::Status;
using oauthtest::AuthServer;

// Standard error into a file while it lives.
class CapturedStderr {
public:
    explicit CapturedStderr(const std::string& path) : m_path(path) {
        fflush(stderr);
        m_saved = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~CapturedStderr() { Restore(); }
    std::string Text() {
        Restore();
        return testfiles::Read(m_path);
    }

private:
    void Restore() {
        if (m_saved >= 0) {
            fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
    }
    std::string m_path;
    int m_saved = -1;
};

TEST(SecretsNowhere, NoTokenOnStandardErrorOrInAFile) {
    const std::string captured = testenv::PathIn("stderr.txt");
    std::set<std::string> tokens;
    AuthServer server;
    auto note = [&] {
        for (const char* name : {"access_token", "refresh_token"}) {
            if (const std::string token = server.Value(name); !token.empty())
                tokens.insert(token);
        }
    };
    {
        CapturedStderr stderrFile(captured);
        server.Configure({{"access_lifetime", "30"}});
        const oauth::Client client = server.MakeClient();
        oauthtest::SignIn(client);
        note();
        EXPECT_EQ(oauth::GetAccessToken(client).status, Status::Ok);
        note();
        oauth::ForgetProvider(client.list, client.provider);
        EXPECT_EQ(oauth::GetAccessToken(client).status, Status::Ok);
        note();
        server.Configure({{"access_lifetime", "30"}, {"invalid_grant", "1"}});
        EXPECT_EQ(oauth::GetAccessToken(client).status, Status::NeedsSignIn);
        server.Configure({{"down", "1"}});
        oauth::ForgetProvider(client.list, client.provider);
        EXPECT_EQ(oauth::GetAccessToken(client).status, Status::Unreachable);

        server.Configure({{"device_interval", "1"}});
        const oauth::Client device = server.MakeClient("Device");
        const oauth::DeviceAuthorization authorization = oauth::StartDeviceSignIn(device, false);
        EXPECT_EQ(oauth::FinishDeviceSignIn(device, authorization, nullptr, false).status,
                  Status::Ok);
        note();
        server.Stop();
        EXPECT_EQ(oauth::GetAccessToken(client).status, Status::Unreachable);

        const std::string text = stderrFile.Text();
        for (const std::string& token : tokens)
            EXPECT_EQ(text.find(token), std::string::npos) << "on standard error: " << text;
    }
    ASSERT_GE(tokens.size(), 6u); // three access and three refresh tokens at least

    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(testenv::Root())) {
        if (!entry.is_regular_file() || entry.path().parent_path() == fs::path(server.Folder()))
            continue;
        const std::string content = testfiles::Read(entry.path());
        for (const std::string& token : tokens)
            EXPECT_EQ(content.find(token), std::string::npos) << entry.path();
    }
}

} // namespace
