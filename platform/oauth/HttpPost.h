// The one kind of HTTP request OAuth 2.0 needs: a form POSTed to an endpoint,
// its JSON answer read back. Over libcurl with TLS verification always on; its
// types stay in HttpPost.cpp.
//
// The trust store is the system's; a test may name a CA file of its own in
// CORVEX_OAUTH_CA_FILE (ignored in an elevated process, like every override).
// No proxy is used for 127.0.0.1; otherwise the usual proxy variables apply.
// Redirects are not followed: a token endpoint that redirects is answering
// something else.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace oauth {

using FormFields = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    bool answered = false; // false: no HTTP answer came (error says why)
    long status = 0;       // the HTTP status of the answer
    std::string body;      // the answer's body (at most 1 MiB is kept)
    std::string error;     // when not answered: the transfer's error text, without the form
};

// Whether url may carry a token or a secret: https anywhere, http only to
// 127.0.0.1. False for anything else and for a URL that does not parse.
bool EndpointAllowed(const std::string& url);

// POSTs fields, form-encoded, to url (which must pass EndpointAllowed, else
// the reply is unanswered with an error saying so). Waits at most
// kRequestTimeout in all. Safe to call from any thread at once.
HttpReply PostForm(const std::string& url, const FormFields& fields);

// The fields form-encoded (application/x-www-form-urlencoded), also for the
// query of an authorization URL.
std::string FormEncode(const FormFields& fields);

} // namespace oauth
