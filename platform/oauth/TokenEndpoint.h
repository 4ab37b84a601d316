// What this library's calls share about talking to an authorization server:
// one POST with the server's errors sorted into our statuses, the token
// answer's fields, and keeping a finished sign-in. For the library's own
// sources; callers use BrowserSignIn.h, DeviceSignIn.h and Tokens.h.
#pragma once

#include "platform/oauth/HttpPost.h"
#include "platform/oauth/OAuth.h"

#include <chrono>
#include <map>
#include <string>

namespace oauth {

// A server's answer, sorted. status Ok: members is the answer's JSON object.
// Otherwise problem says why: an "error" member is ServerError (Unreachable for
// temporarily_unavailable and server_error, else NeedsSignIn); no answer or a
// 5xx, 3xx or 2xx that is no JSON object is Unreachable; another answer that is
// no JSON error is NeedsSignIn (the address is wrong). members holds the JSON
// members whenever the answer had them, errors included.
struct EndpointAnswer {
    Status status = Status::Ok;
    Problem problem;
    std::map<std::string, std::string> members;
};

// POSTs fields to url; an address that fails EndpointAllowed, or an empty one,
// is NeedsSignIn (InsecureEndpoint / NoEndpoint) without a request.
EndpointAnswer PostToEndpoint(const std::string& url, const FormFields& fields);

// A token answer's fields.
struct TokenAnswer {
    EndpointAnswer answer;                // the sorted answer
    std::string accessToken;              // "access_token"
    std::string refreshToken;             // "refresh_token"; empty when the server kept the old one
    std::string idToken;                  // "id_token", when asked for
    std::chrono::seconds expiresIn{3600}; // "expires_in", 3600 when the server gives none
};

// POSTs grant to the client's token URL with its client_id, and its client
// secret when the keyring keeps one. NeedsSignIn (NoClientId) without a
// request when the client has no id; Keyring when the keyring cannot say
// whether there is a secret. An Ok answer without an access token is
// Unreachable (BadAnswer).
TokenAnswer RequestTokens(const Client& client, FormFields grant, bool mayPrompt);

// The account a token answer names (its id_token's "email", else its
// "preferred_username"), else the client's user name.
std::string AccountOf(const TokenAnswer& tokens, const Client& client);

// Keeps a sign-in's tokens: the refresh token into the keyring (none in the
// answer: Refused, NoRefreshIssued), then the access token into the cache.
SignInResult KeepSignIn(const Client& client, const TokenAnswer& tokens, bool mayPrompt);

// A sign-in's result for a failed answer: a server's refusal stays Refused.
SignInResult SignInFailure(const EndpointAnswer& answer);

// Adds client_secret to fields when the keyring keeps one for client; false,
// with problem set, when the keyring cannot say (no secret is fine).
bool AddClientSecret(const Client& client, FormFields& fields, bool mayPrompt, Problem& problem);

// The member name of an answer's JSON object, "" when absent.
std::string MemberOf(const std::map<std::string, std::string>& members, const char* name);

// The keyring key of a client's secret of the given kind.
secrets::SecretKey KeyOf(const Client& client, const char* kind);

// Problem of a keyring result that is not Ok.
Problem KeyringProblem(const secrets::Result& result);

// Called by KeepSignIn: the cache takes a fresh access token (Tokens.cpp).
void RememberSignIn(const Client& client, const std::string& accessToken,
                    std::chrono::seconds expiresIn, const std::string& account);

} // namespace oauth
