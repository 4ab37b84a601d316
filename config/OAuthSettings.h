// A provider's OAuth 2.0 settings as the setup interface and the command line
// see them: the checks the provider dialog makes at OK, whether an edit
// changed what a kept sign-in was made for, and the one-line sign-in status
// the dialog and corvex --explain show ("Signed in as ...", "Not signed in",
// "Sign-in needed again: ..."). Never a token: the status comes from whether
// the keyring keeps a refresh token and from what this process's token cache
// learnt from the server.
#pragma once

#include "platform/oauth/OAuth.h"
#include "providers/Provider.h"

#include <string>

// Which field of the OAuth 2.0 settings a problem concerns.
enum class OAuthField { None, ClientId, TokenUrl, AuthorizationUrl, DeviceUrl };

struct OAuthFieldsCheck {
    OAuthField field = OAuthField::None; // None: the settings can be saved
    std::string message;                 // the box's text
};

// The settings' check, in the dialog's field order: an endpoint that is set
// must be https (http only to 127.0.0.1, as the library takes it); the token
// URL and the client id are required.
OAuthFieldsCheck CheckOAuthFields(const Provider& provider);

// Whether before and after differ in anything a kept sign-in or a cached
// token depends on: method, profile, endpoints, scope, client id, user name.
bool OAuthSettingsChanged(const Provider& before, const Provider& after);

// After the setup sheet's OK: drops the token caches (oauth::ForgetProvider)
// of every provider of before (the lists as they were) whose OAuth 2.0
// settings changed, that was renamed or moved to the other list, or deleted,
// so that no connection uses a token got for settings that are gone.
void ForgetChangedSignIns(const ProviderList& beforeUser, const ProviderList& beforeShared,
                          const ProviderList& user, const ProviderList& shared);

// The status line of client's sign-in.
std::string OAuthStatusText(const oauth::Client& client);
