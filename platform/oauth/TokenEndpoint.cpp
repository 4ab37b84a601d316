// Requests to the authorization server and their answers (see TokenEndpoint.h).
#include "platform/oauth/TokenEndpoint.h"

#include "platform/core/Base64.h"
#include "platform/oauth/Json.h"

#include <cstdlib>

namespace oauth {

namespace {

// These codes report trouble on the server's side, not a bad grant, so PostToEndpoint treats them
// as Unreachable even when they come with a 400.
bool TemporaryError(const std::string& error) {
    return error == "temporarily_unavailable" || error == "server_error";
}

// The claims of a JSON Web Token (its middle part). The token came straight
// from the token endpoint over a verified connection and names the account for
// the user to see only, so its signature is not what makes it trusted here.
std::map<std::string, std::string> ClaimsOf(const std::string& token) {
    std::map<std::string, std::string> claims;
    const std::size_t first = token.find('.');
    // In "aaa.bbb.ccc" the dots are at 3 and 7, so the payload is the 3 characters from 4. With
    // fewer than two dots, or a payload that does not decode, the claims stay empty and AccountOf
    // falls back to the user name.
    const std::size_t second = first == std::string::npos ? first : token.find('.', first + 1);
    std::string payload;
    if (second != std::string::npos &&
        base64::Decode(token.substr(first + 1, second - first - 1), payload, base64::Alphabet::Url))
        ReadJsonObject(payload, claims);
    return claims;
}

} // namespace

std::string MemberOf(const std::map<std::string, std::string>& members, const char* name) {
    const auto found = members.find(name);
    return found == members.end() ? std::string() : found->second;
}

// Has three outcomes: a secret found is added; NotFound adds nothing and still succeeds, as for a
// public client; any other keyring status fails, so that RequestTokens does not send a request
// lacking a secret that may exist.
bool AddClientSecret(const Client& client, FormFields& fields, bool mayPrompt, Problem& problem) {
    std::string secret;
    const secrets::Result found =
        secrets::Lookup(KeyOf(client, secrets::kClientSecret), secret, mayPrompt);
    if (found.Ok())
        fields.emplace_back("client_secret", secret);
    else if (found.status != secrets::Status::NotFound)
        problem = KeyringProblem(found);
    return found.Ok() || found.status == secrets::Status::NotFound;
}

EndpointAnswer PostToEndpoint(const std::string& url, const FormFields& fields) {
    EndpointAnswer result;
    if (url.empty()) {
        result.status = Status::NeedsSignIn;
        result.problem.reason = Reason::NoEndpoint;
        return result;
    }
    // PostForm makes the same check, but would report it as an unanswered transfer; testing here
    // gives the caller InsecureEndpoint instead of Unreachable.
    if (!EndpointAllowed(url)) {
        result.status = Status::NeedsSignIn;
        result.problem.reason = Reason::InsecureEndpoint;
        result.problem.detail = url;
        return result;
    }
    const HttpReply reply = PostForm(url, fields);
    if (!reply.answered) {
        result.status = Status::Unreachable;
        result.problem.reason = Reason::Transfer;
        result.problem.detail = reply.error;
        return result;
    }
    // Parsed whatever the HTTP status, because OAuth servers send their "error" object with a 4xx.
    const bool json = ReadJsonObject(reply.body, result.members);
    // An "error" member wins over the status, so even a 200 carrying one is a failure.
    // ReadJsonObject drops objects, arrays and null, so an "error" of those kinds is not seen
    // here.
    if (json && result.members.count("error")) {
        result.problem.reason = Reason::ServerError;
        result.problem.error = MemberOf(result.members, "error");
        result.problem.errorDescription = MemberOf(result.members, "error_description");
        // "invalid_grant" with a 400 asks for a new sign-in; the same error with a 503 is
        // Unreachable, which does not blame the grant.
        result.status = reply.status >= 500 || TemporaryError(result.problem.error)
                            ? Status::Unreachable
                            : Status::NeedsSignIn;
        return result;
    }
    if (json && reply.status >= 200 && reply.status < 300)
        return result;
    result.problem.reason = Reason::BadAnswer;
    result.problem.detail = "HTTP " + std::to_string(reply.status);
    // A 404 means NeedsSignIn, while 429, 502 or a 200 with an HTML page are Unreachable.
    result.status = reply.status >= 400 && reply.status < 500 && reply.status != 429
                        ? Status::NeedsSignIn
                        : Status::Unreachable;
    return result;
}

// Store and lookup must both build their key here to meet at the same entry. The client id is not
// part of it, so changing the id alone still finds the secrets kept for that provider.
secrets::SecretKey KeyOf(const Client& client, const char* kind) {
    return secrets::SecretKey{client.list, client.provider, kind};
}

Problem KeyringProblem(const secrets::Result& result) {
    Problem problem;
    problem.reason = Reason::KeyringFailed;
    problem.keyring = result.status;
    problem.detail = result.detail;
    return problem;
}

// Takes grant by value because it appends the client's credentials, which then stay out of the
// caller's copy.
TokenAnswer RequestTokens(const Client& client, FormFields grant, bool mayPrompt) {
    TokenAnswer tokens;
    if (client.clientId.empty()) {
        tokens.answer.status = Status::NeedsSignIn;
        tokens.answer.problem.reason = Reason::NoClientId;
        return tokens;
    }
    grant.emplace_back("client_id", client.clientId);
    if (!AddClientSecret(client, grant, mayPrompt, tokens.answer.problem)) {
        tokens.answer.status = Status::Keyring;
        return tokens;
    }
    tokens.answer = PostToEndpoint(client.tokenUrl, grant);
    if (tokens.answer.status != Status::Ok)
        return tokens;
    const auto& members = tokens.answer.members;
    tokens.accessToken = MemberOf(members, "access_token");
    tokens.refreshToken = MemberOf(members, "refresh_token");
    tokens.idToken = MemberOf(members, "id_token");
    const std::string expires = MemberOf(members, "expires_in");
    if (!expires.empty()) {
        // ReadJsonObject has made text of the number, and a server that sends it as a string works
        // too. strtol stops at the first character that is no digit, so "3599.5" gives 3599.
        // Negative or unreadable values become 0; an absent one leaves the default of 3600.
        const long seconds = std::strtol(expires.c_str(), nullptr, 10);
        tokens.expiresIn = std::chrono::seconds(seconds > 0 ? seconds : 0);
    }
    // A well-formed answer can still lack the token. Changing the status here lets callers test
    // answer.status alone before using accessToken.
    if (tokens.accessToken.empty()) {
        tokens.answer.status = Status::Unreachable;
        tokens.answer.problem.reason = Reason::BadAnswer;
        tokens.answer.problem.detail = "no access_token in the answer";
    }
    return tokens;
}

std::string AccountOf(const TokenAnswer& tokens, const Client& client) {
    if (!tokens.idToken.empty()) {
        const auto claims = ClaimsOf(tokens.idToken);
        // Order is preference: an "email" that is missing or empty falls through to
        // "preferred_username".
        for (const char* claim : {"email", "preferred_username"}) {
            if (std::string value = MemberOf(claims, claim); !value.empty())
                return value;
        }
    }
    return client.userName;
}

SignInResult SignInFailure(const EndpointAnswer& answer) {
    SignInResult result;
    // During a sign-in, "must sign in again" would make no sense to the user, so NeedsSignIn
    // becomes Refused; Unreachable and Keyring pass through, and the problem is copied unchanged.
    result.status = answer.status == Status::NeedsSignIn ? Status::Refused : answer.status;
    result.problem = answer.problem;
    return result;
}

// The order matters: the refresh token must be in the keyring before the cache learns of the
// sign-in. Each earlier failure returns first, so no access token is cached for a sign-in reported
// as failed.
SignInResult KeepSignIn(const Client& client, const TokenAnswer& tokens, bool mayPrompt) {
    if (tokens.answer.status != Status::Ok)
        return SignInFailure(tokens.answer);
    SignInResult result;
    // Without a refresh token the sign-in could not be renewed once the access token expires, so
    // it is refused although the server granted it.
    if (tokens.refreshToken.empty()) {
        result.status = Status::Refused;
        result.problem.reason = Reason::NoRefreshIssued;
        return result;
    }
    const secrets::Result kept =
        secrets::Store(KeyOf(client, secrets::kRefreshToken), tokens.refreshToken, mayPrompt);
    if (!kept.Ok()) {
        result.status = Status::Keyring;
        result.problem = KeyringProblem(kept);
        return result;
    }
    result.account = AccountOf(tokens, client);
    // Reached only once the keyring has accepted the refresh token; the cache gets the same
    // account name that the caller is given.
    RememberSignIn(client, tokens.accessToken, tokens.expiresIn, result.account);
    return result;
}

} // namespace oauth
