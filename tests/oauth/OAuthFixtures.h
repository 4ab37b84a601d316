// What the OAuth 2.0 tests share: the test authorization server
// (oauth_server.py) in a child process, steered through its config file and
// read through its state file, together with the private keyring where the
// sign-ins keep its refresh tokens; the browser stand-in (browser.py) as the
// desktop's opener; and a sign-in through both.
#pragma once

#include "platform/oauth/BrowserSignIn.h"
#include "platform/oauth/OAuth.h"
#include "tests/relay/support/ChildProcess.h"
#include "tests/support/PrivateKeyring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace oauthtest {

// The client id the server knows by default.
inline constexpr const char* kClientId = "corvex-test-client";

class AuthServer {
public:
    // Starts a private keyring (unless told not to: then no Secret Service
    // answers), then the server with its folder in the test's root, over HTTPS
    // when given a certificate and its key; a failure of the server is
    // recorded and Port() is 0.
    explicit AuthServer(const std::string& certificate = std::string(),
                        const std::string& key = std::string(), bool privateKeyring = true);
    ~AuthServer();
    AuthServer(const AuthServer&) = delete;
    AuthServer& operator=(const AuthServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path ("https://" over HTTPS).
    std::string Url(const std::string& path) const;
    // A registration with this server's endpoints, the default client id, the
    // user list and the given provider name.
    oauth::Client MakeClient(const std::string& provider = "Mail") const;

    // Replaces the server's config (see oauth_server.py), in one rename.
    void Configure(const std::map<std::string, std::string>& config);
    // The server's state file, and one value of it ("" when absent).
    std::map<std::string, std::string> State() const;
    std::string Value(const std::string& name) const;
    int Count(const std::string& name) const;
    const std::string& Folder() const { return m_folder; }
    std::string StatePath() const { return m_folder + "/state"; }

    // Ends the server: its endpoints stop answering.
    void Stop();

    testkeyring::PrivateKeyring& Keyring() { return *m_keyring; }

private:
    std::unique_ptr<testkeyring::PrivateKeyring> m_keyring;
    std::string m_folder;
    std::unique_ptr<ChildProcess> m_process;
    std::uint16_t m_port = 0;
    bool m_https = false;
};

// Points CORVEX_OPEN at browser.py and its log at a fresh file while it lives.
class Browser {
public:
    Browser();
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // The opener of a sign-in: the shell's "open" verb, without waiting for
    // the stand-in to end.
    static bool Open(const std::string& url);
    // A browser sign-in through Open, with the pages "done" and "refused".
    static oauth::BrowserSignIn How();

    // The values of the log's lines named name, once the stand-in has logged
    // a page or a failure (waits for that up to 20 s).
    std::vector<std::string> Logged(const std::string& name) const;

private:
    std::string m_log;
};

// Signs client in through the browser stand-in (an expected success).
oauth::SignInResult SignIn(const oauth::Client& client);

// The refresh token the keyring keeps for client ("" when none).
std::string KeptRefreshToken(const oauth::Client& client);

} // namespace oauthtest
