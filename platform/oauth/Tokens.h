// Access tokens for the relay's threads. One cache per provider registration
// (list, provider name, token URL and client id), shared by every connection
// of the process: the access token and its expiry live only here, in memory;
// the refresh token lives only in the keyring.
//
// A token that expires within kRefreshMargin is refreshed before it is handed
// out. Callers that find a refresh under way for their provider wait for it
// and take its outcome; they never make a second request (a rotating server
// would refuse the second use of the refresh token). A refresh answer that
// carries a new refresh token stores it in the keyring before its access token
// is handed out; should the keyring refuse it, the new one is kept in memory,
// used for the next refresh and stored again at every call until it is kept
// (calls answer Keyring until then), so a rotated refresh token is never lost.
//
// Nothing here prompts: a locked keyring is Keyring. Safe from any thread.
#pragma once

#include "platform/oauth/OAuth.h"

#include <chrono>
#include <string>

namespace oauth {

// A token that expires within this is refreshed first.
inline constexpr std::chrono::seconds kRefreshMargin{60};

struct AccessToken {
    Status status = Status::Ok; // Ok, NeedsSignIn, Unreachable or Keyring
    Problem problem;            // why not Ok
    std::string token;          // Ok: the bearer token. Memory only: never log, store or show it
    std::string account;        // the account signed in when known, else the client's user name
};

// A usable access token for client: the cached one, or a refreshed one.
//   NeedsSignIn: no client id (NoClientId), no refresh token kept
//     (NoRefreshToken), or the server refused the refresh token (ServerError,
//     e.g. invalid_grant, as it came); the same refresh token is not offered
//     again until a sign-in replaces it (another process's sign-in included);
//     an endpoint that is not https (InsecureEndpoint) or answers neither a
//     token nor an error (BadAnswer).
//   Unreachable: no answer (Transfer), a 5xx, or a "try later" error.
//   Keyring: the keyring cannot give the refresh token or client secret, or
//     cannot keep a rotated one yet (see above).
AccessToken GetAccessToken(const Client& client);

// Drops token from client's cache when it is still the cached one, so that the
// next GetAccessToken refreshes (the server said the token is not valid). A
// token that another caller has already replaced is left alone.
void InvalidateAccessToken(const Client& client, const std::string& token);

// Drops every cache of the provider (any token URL or client id): its settings
// changed or it was removed. A refresh under way finishes for its callers.
void ForgetProvider(secrets::List list, const std::string& provider);

// What the provider dialog and --explain show.
enum class SignInState {
    SignedIn,     // a refresh token is kept (its account when known)
    NotSignedIn,  // none is kept
    SignInNeeded, // the server refused the kept one (problem says how)
};
struct SignInStatus {
    SignInState state = SignInState::NotSignedIn;
    std::string account; // SignedIn: the account, when known, else the client's user name
    Problem problem;     // SignInNeeded: why
};

// Never reads a secret: whether one is kept comes from secrets::Where.
SignInStatus CurrentSignIn(const Client& client);

} // namespace oauth
