// The relay's OAuth 2.0 login to the provider's server: the initial responses
// of the XOAUTH2 and OAUTHBEARER (RFC 7628) mechanisms, the reading of the
// error challenge a server sends back for a token it does not take, the
// provider's registration as the token cache knows it, and our texts for what
// went wrong. The tokens themselves come from platform/oauth/Tokens.h.
#pragma once

#include "platform/oauth/OAuth.h"
#include "providers/Provider.h"

#include <string>

// The XOAUTH2 initial response: base64 of
//   "user=" user "\x01auth=Bearer " token "\x01\x01".
std::string Xoauth2InitialResponse(const std::string& user, const std::string& token);

// The OAUTHBEARER initial response: base64 of
//   "n,a=" user "," "\x01host=" host "\x01port=" port "\x01auth=Bearer " token "\x01\x01"
// with "," and "=" in user written "=2C" and "=3D" (the GS2 header's rule);
// the host and port pairs are left out when host is empty / port is 0.
std::string OAuthBearerInitialResponse(const std::string& user, const std::string& token,
                                       const std::string& host, unsigned port);

// What a 334 challenge after an OAuth initial response says.
struct BearerChallenge {
    bool readable = false;     // the text is base64 of a JSON object
    std::string status;        // its "status", as sent ("401", "invalid_token", ...)
    bool invalidToken = false; // the status says the token is not valid (401 or
                               // invalid_token): refresh once and log in again
};

// Reads the challenge text (what follows "334 " on the line).
BearerChallenge ReadBearerChallenge(const std::string& challenge);

// The registration of a provider with the OAuth 2.0 sign-in.
oauth::Client OAuthClientOf(const Provider& provider);

// Our text for a problem, for the dialog's status ("Sign-in needed again: "
// plus it), the relay's box and its 421 line: the server's error and
// description as they came, or a text from the string table.
std::string OAuthProblemText(const oauth::Problem& problem);
