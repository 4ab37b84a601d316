// Sign-in through the system browser: the authorization code grant with PKCE
// (S256) and a random state, the redirect coming back to a loopback listener
// (LoopbackListener.h), the code exchanged at the token endpoint. The caller
// opens the browser (the shell's "open" verb): this library shows nothing.
//
// SignInWithBrowser is the whole sign-in; the pieces are here too for a
// caller that drives them itself.
#pragma once

#include "platform/oauth/LoopbackListener.h"
#include "platform/oauth/OAuth.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace oauth {

// How long the listener waits for the browser.
inline constexpr std::chrono::minutes kBrowserWait{5};

// One authorization request: its address and the secrets it is checked by.
struct AuthorizationRequest {
    std::string url;         // the authorization URL to open in the browser
    std::string state;       // the state it carries (checked on the redirect)
    std::string verifier;    // the PKCE verifier (sent with the code)
    std::string redirectUri; // the loopback address it names
};

// Makes an authorization request for client with redirectUri: response_type
// code, client_id, redirect_uri, scope, state and the S256 code_challenge of a
// fresh verifier (both 32 random bytes, base64url). The URL's own query, if it
// has one, is kept. url empty when the random source failed.
AuthorizationRequest MakeAuthorizationRequest(const Client& client, const std::string& redirectUri);

// Exchanges an authorization code (grant authorization_code, with verifier and
// redirectUri) and keeps the result (see TokenEndpoint.h KeepSignIn): Ok with
// the refresh token in the keyring, or the server's refusal as it came
// (Refused, ServerError), Unreachable, Keyring.
SignInResult ExchangeCode(const Client& client, const std::string& code,
                          const std::string& verifier, const std::string& redirectUri,
                          bool mayPrompt);

// Opens the browser: true when the opener took the address.
using OpenBrowser = std::function<bool(const std::string& url)>;

struct BrowserSignIn {
    OpenBrowser open;   // required
    BrowserPages pages; // what the browser shows afterwards
    std::chrono::milliseconds wait = kBrowserWait;
    const std::atomic<bool>* cancel = nullptr; // set from another thread to give up
    bool mayPrompt = true;                     // the keyring may prompt (UI thread or terminal)
};

// The whole browser sign-in. Checks the client first (client id, https
// endpoints: Refused with NoClientId, NoEndpoint or InsecureEndpoint), opens
// the listener (Refused, NoListener), opens the browser (Refused, NoBrowser
// when open says false), waits for the redirect (Refused: WrongState, NoCode, or the server's
// error; Cancelled: TimedOut, CancelledByCaller), then ExchangeCode. Blocks
// until then: call it from a thread that may wait.
SignInResult SignInWithBrowser(const Client& client, const BrowserSignIn& how);

} // namespace oauth
