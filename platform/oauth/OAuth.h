// OAuth 2.0 for the relay's own sign-in: what names one provider's client
// registration, and how every call of this library says how it went. The calls
// themselves are in BrowserSignIn.h (authorization code with PKCE through the
// system browser), DeviceSignIn.h (device authorization grant for a terminal)
// and Tokens.h (access tokens for the relay's threads).
//
// Endpoints are https; plain http is taken only for 127.0.0.1, which never
// leaves the machine. Every request has a time limit (kRequestTimeout). No
// token and no secret is ever part of a Problem, a log line or standard error.
#pragma once

#include "platform/keyring/Secrets.h"

#include <chrono>
#include <string>

namespace oauth {

// The time limit of each request to an endpoint, connection included.
inline constexpr std::chrono::seconds kRequestTimeout{20};

// One provider's registration with its authorization server.
struct Client {
    secrets::List list = secrets::List::User; // the provider's list (its keyring entries' list)
    std::string provider;                     // the provider's name, as stored
    std::string authorizationUrl;             // where the user consents (browser sign-in)
    std::string tokenUrl;                     // where codes and refresh tokens become tokens
    std::string deviceUrl;                    // device authorization endpoint; may be empty
    std::string scope;                        // space-separated
    std::string clientId;                     // the user's own registration; required
    std::string userName; // the provider's user name: the account when the server names none
};

enum class Status {
    Ok,
    NeedsSignIn, // no usable grant: the user must sign in (again); see Problem
    Unreachable, // the endpoint cannot be reached, failed on its side (5xx) or said "try later"
    Keyring,     // the keyring cannot give or keep the refresh token or client secret now
    Refused,     // a sign-in the server, the user or the browser's redirect did not grant
    Cancelled,   // a sign-in cancelled by the caller, or not finished in its time
};

// Why a call did not give what was asked for.
enum class Reason {
    None,
    NoClientId,       // the registration has no client id
    NoRefreshToken,   // no refresh token is kept for the provider
    ServerError,      // the server's own "error" (and "error_description"), as they came
    InsecureEndpoint, // an endpoint that is neither https nor http://127.0.0.1 (detail: the URL)
    NoEndpoint,       // the endpoint needed is not set (the device URL, most often)
    Transfer,         // no answer: detail is the transfer's own error text
    BadAnswer,        // an answer that is no token response (detail: its HTTP status)
    KeyringFailed,    // keyring: its answer (NoService, Locked, Failed with detail)
    WrongState,       // the redirect carries a state this sign-in did not send
    NoCode,           // the redirect carries neither a code nor an error
    NoRefreshIssued,  // the sign-in's token answer has no refresh token (no offline access)
    TimedOut,         // the user did not finish in time (5 minutes, or the device code's life)
    CancelledByCaller,
    NoListener, // no loopback port could be opened for the redirect
    NoBrowser,  // the browser could not be opened
};

struct Problem {
    Reason reason = Reason::None;
    std::string error;            // ServerError: the server's "error", e.g. "invalid_grant"
    std::string errorDescription; // ServerError: its "error_description", when it gave one
    std::string detail;           // other reasons: what failed, for the user; never a secret
    secrets::Status keyring = secrets::Status::Ok; // KeyringFailed: what the keyring answered
};

// How a sign-in (browser or device) went. On Ok the refresh token is in the
// keyring and the access token is in the provider's token cache (Tokens.h).
struct SignInResult {
    Status status = Status::Ok;
    Problem problem;
    std::string account; // Ok: the account signed in (the id_token's email or
                         // preferred_username), else the client's user name
};

} // namespace oauth
