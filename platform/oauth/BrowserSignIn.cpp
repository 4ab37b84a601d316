// The authorization code grant with PKCE through the browser (see BrowserSignIn.h).
#include "platform/oauth/BrowserSignIn.h"

#include "platform/oauth/Pkce.h"
#include "platform/oauth/TokenEndpoint.h"

namespace oauth {

namespace {

// 32 bytes are 256 bits, which base64url without padding writes as 43 characters, the shortest
// verifier PKCE allows.
constexpr std::size_t kRandomBytes = 32;

SignInResult Refusal(Reason reason, const std::string& detail = std::string()) {
    SignInResult result;
    result.status = Status::Refused;
    result.problem.reason = reason;
    result.problem.detail = detail;
    return result;
}

} // namespace

AuthorizationRequest MakeAuthorizationRequest(const Client& client,
                                              const std::string& redirectUri) {
    AuthorizationRequest request;
    request.redirectUri = redirectUri;
    // Two independent values: the state travels openly in the URL, while of the verifier only the
    // S256 challenge does. The verifier itself is first sent with the code.
    request.state = RandomToken(kRandomBytes);
    request.verifier = RandomToken(kRandomBytes);
    // An empty url is the sign of failure, so the request goes back before one is built.
    if (request.state.empty() || request.verifier.empty())
        return request;
    FormFields query{
        {"response_type", "code"}, {"client_id", client.clientId}, {"redirect_uri", redirectUri}};
    if (!client.scope.empty())
        query.emplace_back("scope", client.scope);
    query.emplace_back("state", request.state);
    query.emplace_back("code_challenge", S256Challenge(request.verifier));
    query.emplace_back("code_challenge_method", "S256");
    // An address ending in /auth is joined with '?', one ending in /auth?x=1 with '&', so its own
    // query survives.
    const char joint = client.authorizationUrl.find('?') == std::string::npos ? '?' : '&';
    request.url = client.authorizationUrl + joint + FormEncode(query);
    return request;
}

SignInResult ExchangeCode(const Client& client, const std::string& code,
                          const std::string& verifier, const std::string& redirectUri,
                          bool mayPrompt) {
    // The redirect address must be the one the authorization request named, as the server compares
    // the two.
    FormFields grant{{"grant_type", "authorization_code"},
                     {"code", code},
                     {"redirect_uri", redirectUri},
                     {"code_verifier", verifier}};
    return KeepSignIn(client, RequestTokens(client, std::move(grant), mayPrompt), mayPrompt);
}

SignInResult SignInWithBrowser(const Client& client, const BrowserSignIn& how) {
    if (client.clientId.empty())
        return Refusal(Reason::NoClientId);
    // Both endpoints are checked before the browser opens, so the user does not consent to a code
    // that could not be exchanged afterwards.
    for (const std::string* url : {&client.authorizationUrl, &client.tokenUrl}) {
        if (url->empty())
            return Refusal(Reason::NoEndpoint);
        if (!EndpointAllowed(*url))
            return Refusal(Reason::InsecureEndpoint, *url);
    }
    // The listener has to be open before the request is made, because the request names its
    // address. It lives until this function returns, so it covers the whole wait.
    LoopbackListener listener;
    if (!listener.Listening())
        return Refusal(Reason::NoListener);
    const AuthorizationRequest request = MakeAuthorizationRequest(client, listener.RedirectUri());
    if (request.url.empty())
        return Refusal(Reason::NoListener);
    // An empty std::function would throw when called, so it is tested first.
    if (!how.open || !how.open(request.url))
        return Refusal(Reason::NoBrowser);
    // The wait gets the request's state to check the redirect against; any status but Ok ends the
    // sign-in before the exchange.
    const Redirect redirect = listener.Wait(request.state, how.pages, how.wait, how.cancel);
    if (redirect.status != Status::Ok) {
        SignInResult result;
        result.status = redirect.status;
        result.problem = redirect.problem;
        return result;
    }
    return ExchangeCode(client, redirect.code, request.verifier, request.redirectUri,
                        how.mayPrompt);
}

} // namespace oauth
