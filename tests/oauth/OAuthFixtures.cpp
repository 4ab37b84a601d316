// The OAuth 2.0 tests' fixtures (see OAuthFixtures.h).
#include "tests/oauth/OAuthFixtures.h"

#include "platform/shell/ShellOpen.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace oauthtest {

namespace {

// The fixtures talk to the server and the browser script through small text files with one "name
// value" pair a line. Configure writes the server's settings, State, Value and Count read back
// what it did, and Browser passes its log's path through the environment. SignIn joins both ends
// and needs a running AuthServer behind the client. State is read from disk at each call, so a
// value is only as fresh as its call.
std::map<std::string, std::string> ReadNameValues(const std::string& path) {
    std::map<std::string, std::string> values;
    for (const std::string& line : testfiles::Lines(testfiles::Read(path))) {
        // Splits at the first space, so a value may hold spaces itself. Lines without one are
        // skipped, and a repeated name keeps its last value.
        const std::size_t space = line.find(' ');
        if (space != std::string::npos)
            values[line.substr(0, space)] = line.substr(space + 1);
    }
    return values;
}

} // namespace

// The members' order matters: the keyring is up before the child process starts, and is destroyed
// after it.
AuthServer::AuthServer(const std::string& certificate, const std::string& key, bool privateKeyring)
    : m_keyring(privateKeyring ? std::make_unique<testkeyring::PrivateKeyring>() : nullptr),
      m_folder(testenv::PathIn("oauth-server/state")), m_https(!certificate.empty()) {
    // Cuts the file name off: ".../oauth-server/state" becomes ".../oauth-server".
    m_folder = m_folder.substr(0, m_folder.rfind('/'));
    std::vector<std::string> argv{"/usr/bin/python3",
                                  testenv::SourceDir() + "/tests/oauth/oauth_server.py", m_folder};
    if (m_https) {
        argv.push_back(certificate);
        argv.push_back(key);
    }
    m_process = std::make_unique<ChildProcess>(argv);
    // Waits for the server's first line, its port. Text that is no number, or an empty line, turns
    // into 0.
    const std::string line = m_process->ReadLine();
    m_port = static_cast<std::uint16_t>(std::atoi(line.c_str()));
    EXPECT_NE(m_port, 0) << "the OAuth test server did not start";
}

AuthServer::~AuthServer() = default;

std::string AuthServer::Url(const std::string& path) const {
    return (m_https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
}

oauth::Client AuthServer::MakeClient(const std::string& provider) const {
    oauth::Client client;
    client.list = secrets::List::User;
    client.provider = provider;
    client.authorizationUrl = Url("/authorize");
    client.tokenUrl = Url("/token");
    client.deviceUrl = Url("/device");
    client.scope = "https://mail.test/ offline_access";
    client.clientId = kClientId;
    client.userName = "ann@example.com";
    return client;
}

void AuthServer::Configure(const std::map<std::string, std::string>& config) {
    const std::string temporary = m_folder + "/config.tmp";
    {
        // The inner block closes the stream, so the whole text is in the file before the rename.
        // Settings missing from config are gone afterwards, so repeat those that should stay.
        std::ofstream out(temporary);
        for (const auto& [name, value] : config)
            out << name << ' ' << value << '\n';
    }
    ASSERT_EQ(std::rename(temporary.c_str(), (m_folder + "/config").c_str()), 0);
}

std::map<std::string, std::string> AuthServer::State() const {
    return ReadNameValues(StatePath());
}

std::string AuthServer::Value(const std::string& name) const {
    const auto state = State();
    const auto found = state.find(name);
    return found == state.end() ? std::string() : found->second;
}

int AuthServer::Count(const std::string& name) const {
    // An absent name counts as 0 too.
    return std::atoi(Value(name).c_str());
}

void AuthServer::Stop() {
    // The folder and its state file stay, so values can still be read.
    m_process.reset();
}

// The variables belong to the whole process, so keep one Browser at a time: the destructor unsets
// them and does not restore earlier values.
Browser::Browser() : m_log(testenv::PathIn("browser.log")) {
    std::remove(m_log.c_str());
    setenv("CORVEX_OPEN", (testenv::SourceDir() + "/tests/oauth/browser.py").c_str(), 1);
    setenv("CORVEX_TEST_BROWSER_LOG", m_log.c_str(), 1);
}

Browser::~Browser() {
    unsetenv("CORVEX_OPEN");
    unsetenv("CORVEX_TEST_BROWSER_LOG");
}

bool Browser::Open(const std::string& url) {
    // Results up to 32 are errors, as with ShellExecute.
    return ShellOpen(nullptr, url, std::chrono::milliseconds(0)) > 32;
}

oauth::BrowserSignIn Browser::How() {
    oauth::BrowserSignIn how;
    how.open = &Browser::Open;
    how.pages.done = "done";
    how.pages.refused = "refused";
    return how;
}

std::vector<std::string> Browser::Logged(const std::string& name) const {
    // The stand-in logs its page after the listener has answered, so the
    // sign-in may be back before the log is complete.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::string> lines;
    for (;;) {
        lines = testfiles::Lines(testfiles::Read(m_log));
        bool complete = false;
        for (const std::string& line : lines)
            complete = complete || line.rfind("page ", 0) == 0 || line.rfind("failed ", 0) == 0;
        // After the deadline the lines read so far are used, so a missing page shows up as missing
        // values in the caller's check.
        if (complete || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::string> values;
    for (const std::string& line : lines) {
        // The added space keeps "status" from matching a longer name that begins with it.
        if (line.rfind(name + " ", 0) == 0)
            values.push_back(line.substr(name.size() + 1));
    }
    return values;
}

oauth::SignInResult SignIn(const oauth::Client& client) {
    // Must live through the sign-in, which finds the script through its variables.
    Browser browser;
    const oauth::SignInResult result = oauth::SignInWithBrowser(client, Browser::How());
    EXPECT_EQ(result.status, oauth::Status::Ok);
    EXPECT_EQ(browser.Logged("status"), std::vector<std::string>{"200"});
    return result;
}

std::string KeptRefreshToken(const oauth::Client& client) {
    std::string token;
    secrets::Lookup(secrets::SecretKey{client.list, client.provider, secrets::kRefreshToken}, token,
                    false);
    return token;
}

} // namespace oauthtest
