// The relay's OAuth 2.0 login texts (see OAuthLogin.h).
#include "relay/OAuthLogin.h"

#include "platform/core/Base64.h"
#include "platform/oauth/Json.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <map>

namespace {

// A SASL name in the GS2 header: its two special characters escaped.
std::string Gs2Name(const std::string& name) {
    // Each input character is handled once, so the "=" of an escape is not escaped again: "a,b=c"
    // becomes "a=2Cb=3Dc". An unescaped comma would end the name early.
    std::string out;
    for (char c : name) {
        if (c == ',')
            out += "=2C";
        else if (c == '=')
            out += "=3D";
        else
            out += c;
    }
    return out;
}

} // namespace

std::string Xoauth2InitialResponse(const std::string& user, const std::string& token) {
    // The literals are split after "\x01" because a hex escape takes every hex digit that follows:
    // "\x01auth" would begin with the character 0x1A and lose its "a". Two 0x01 characters end the
    // message.
    return base64::Encode("user=" + user +
                          "\x01"
                          "auth=Bearer " +
                          token + "\x01\x01");
}

std::string OAuthBearerInitialResponse(const std::string& user, const std::string& token,
                                       const std::string& host, unsigned port) {
    // "n" says that no channel binding is used, and the comma after the name ends the header. For
    // user "ann", host "mail.example.com" and port 587, the fields "host=mail.example.com",
    // "port=587" and "auth=Bearer ..." follow, each led by a 0x01 character. An empty host or a
    // port of 0 leaves its field out.
    std::string message = "n,a=" + Gs2Name(user) + ",";
    if (!host.empty())
        message += "\x01"
                   "host=" +
                   host;
    if (port != 0)
        message += "\x01"
                   "port=" +
                   std::to_string(port);
    message += "\x01"
               "auth=Bearer " +
               token + "\x01\x01";
    return base64::Encode(message);
}

BearerChallenge ReadBearerChallenge(const std::string& challenge) {
    BearerChallenge result;
    std::string text = challenge;
    // Line ends and trailing blanks from the reply are not part of the Base64 text; characters
    // further in are left alone.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    std::string json;
    std::map<std::string, std::string> members;
    // Text that is not Base64, or does not hold a JSON object, returns before readable is set, so
    // the caller can tell it from an answer without a status.
    if (!base64::Decode(text, json) || !oauth::ReadJsonObject(json, members))
        return result;
    result.readable = true;
    const auto found = members.find("status");
    if (found != members.end())
        result.status = found->second;
    // Servers report a refused token either as the HTTP status 401 or as the OAuth error name;
    // both count. Another status, such as "400", leaves this false.
    result.invalidToken = result.status == "401" || result.status == "invalid_token";
    return result;
}

oauth::Client OAuthClientOf(const Provider& provider) {
    oauth::Client client;
    // Scope 1 selects the user's list and any other value the shared one. This number is not the
    // OAuth scope, which comes from oauthScope below.
    client.list = provider.scope == 1 ? secrets::List::User : secrets::List::Shared;
    client.provider = provider.name;
    client.authorizationUrl = provider.authorizationUrl;
    client.tokenUrl = provider.tokenUrl;
    client.deviceUrl = provider.deviceUrl;
    client.scope = provider.oauthScope;
    client.clientId = provider.clientId;
    client.userName = provider.userName;
    return client;
}

std::string OAuthProblemText(const oauth::Problem& problem) {
    using oauth::Reason;
    switch (problem.reason) {
    case Reason::ServerError:
        // The server's own words are used, for example "invalid_grant: Token expired", or the bare
        // error code when it sent no description.
        return problem.errorDescription.empty() ? problem.error
                                                : problem.error + ": " + problem.errorDescription;
    case Reason::NoClientId:
        return LoadResourceString(IDS_OAUTH_NO_CLIENT_ID);
    case Reason::NoRefreshToken:
        return LoadResourceString(IDS_OAUTH_NO_REFRESH_TOKEN);
    case Reason::InsecureEndpoint:
        return FormatResourceString(IDS_OAUTH_INSECURE_ENDPOINT, problem.detail);
    case Reason::NoEndpoint:
        return LoadResourceString(IDS_OAUTH_NO_ENDPOINT);
    case Reason::Transfer:
        return FormatResourceString(IDS_OAUTH_UNREACHABLE, problem.detail);
    case Reason::BadAnswer:
        return FormatResourceString(IDS_OAUTH_BAD_ANSWER, problem.detail);
    case Reason::KeyringFailed:
        // A locked keyring and an absent one have texts of their own; any other keyring status is
        // shown with the problem's detail.
        if (problem.keyring == secrets::Status::Locked)
            return LoadResourceString(IDS_OAUTH_KEYRING_LOCKED);
        if (problem.keyring == secrets::Status::NoService)
            return LoadResourceString(IDS_OAUTH_NO_KEYRING);
        return FormatResourceString(IDS_OAUTH_KEYRING, problem.detail);
    case Reason::WrongState:
        return LoadResourceString(IDS_OAUTH_WRONG_STATE);
    case Reason::NoCode:
        return LoadResourceString(IDS_OAUTH_NO_CODE);
    case Reason::NoRefreshIssued:
        return LoadResourceString(IDS_OAUTH_NO_REFRESH_ISSUED);
    case Reason::TimedOut:
        return LoadResourceString(IDS_OAUTH_TIMED_OUT);
    case Reason::CancelledByCaller:
        return LoadResourceString(IDS_OAUTH_CANCELLED);
    case Reason::NoListener:
        return LoadResourceString(IDS_OAUTH_NO_LISTENER);
    case Reason::NoBrowser:
        return LoadResourceString(IDS_OAUTH_NO_BROWSER);
    // No default case, so a compiler can warn when a new reason has no text here. None gives an
    // empty text.
    case Reason::None:
        break;
    }
    return std::string();
}
