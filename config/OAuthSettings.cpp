// A provider's OAuth 2.0 settings: checks, changes and the status line.
#include "config/OAuthSettings.h"

#include "config/SecretChanges.h"
#include "platform/oauth/HttpPost.h"
#include "platform/oauth/Tokens.h"
#include "relay/OAuthLogin.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

OAuthFieldsCheck CheckOAuthFields(const Provider& provider) {
    const struct {
        const std::string* url;
        OAuthField field;
    } endpoints[] = {
        {&provider.authorizationUrl, OAuthField::AuthorizationUrl},
        {&provider.tokenUrl, OAuthField::TokenUrl},
        {&provider.deviceUrl, OAuthField::DeviceUrl},
    };
    for (const auto& endpoint : endpoints)
        if (!endpoint.url->empty() && !oauth::EndpointAllowed(*endpoint.url))
            return {endpoint.field, FormatResourceString(IDS_OAUTH_URL_NOT_HTTPS, *endpoint.url)};
    if (provider.tokenUrl.empty())
        return {OAuthField::TokenUrl, LoadResourceString(IDS_MISSING_TOKEN_URL)};
    if (provider.clientId.empty())
        return {OAuthField::ClientId, LoadResourceString(IDS_MISSING_CLIENT_ID)};
    return {};
}

bool OAuthSettingsChanged(const Provider& before, const Provider& after) {
    return before.signIn != after.signIn || before.oauthProfile != after.oauthProfile ||
           before.authorizationUrl != after.authorizationUrl || before.tokenUrl != after.tokenUrl ||
           before.deviceUrl != after.deviceUrl || before.oauthScope != after.oauthScope ||
           before.clientId != after.clientId || before.userName != after.userName;
}

void ForgetChangedSignIns(const ProviderList& beforeUser, const ProviderList& beforeShared,
                          const ProviderList& user, const ProviderList& shared) {
    for (const ProviderList* before : {&beforeUser, &beforeShared})
        for (const Provider& old : *before) {
            const Provider* now = nullptr;
            for (const ProviderList* list : {&user, &shared})
                for (const Provider& p : *list)
                    if (!p.storedName.empty() && p.storedName == old.name &&
                        p.storedScope == old.scope)
                        now = &p;
            const bool same = now && now->name == old.name && now->scope == old.scope &&
                              !OAuthSettingsChanged(old, *now);
            if (!same)
                oauth::ForgetProvider(SecretListOf(old.scope), old.name);
        }
}

std::string OAuthStatusText(const oauth::Client& client) {
    const oauth::SignInStatus status = oauth::CurrentSignIn(client);
    switch (status.state) {
    case oauth::SignInState::SignedIn:
        return status.account.empty() ? LoadResourceString(IDS_OAUTH_SIGNED_IN_ANON)
                                      : FormatResourceString(IDS_OAUTH_SIGNED_IN, status.account);
    case oauth::SignInState::SignInNeeded:
        return FormatResourceString(IDS_OAUTH_SIGN_IN_AGAIN, OAuthProblemText(status.problem));
    case oauth::SignInState::NotSignedIn:
        break;
    }
    return LoadResourceString(IDS_OAUTH_NOT_SIGNED_IN);
}
