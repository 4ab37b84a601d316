// The OAuth 2.0 profiles a provider can start from: the endpoints and scope of
// the large mail services, filled into the provider's fields, where the user
// may still change them. Corvex carries no client id of its own: the user
// registers one (a desktop or public client with a loopback redirect).
#pragma once

#include "providers/Provider.h"

#include <string>
#include <vector>

// Profile names, as "OAuthProfile" stores them.
inline constexpr const char* kOAuthProfileMicrosoft = "Microsoft 365";
inline constexpr const char* kOAuthProfileGoogle = "Google";
inline constexpr const char* kOAuthProfileCustom = "Custom";

struct OAuthProfile {
    const char* name;
    const char* authorizationUrl;
    const char* tokenUrl;
    const char* deviceUrl;
    const char* scope;
};

// Every profile, in the order a list shows them (Custom last, all fields empty).
const std::vector<OAuthProfile>& OAuthProfiles();

// The profile of that name (exact), or nullptr.
const OAuthProfile* FindOAuthProfile(const std::string& name);

// Sets provider's oauthProfile to name and its endpoints and scope to the
// profile's (Custom empties them); the client id is left as it is. False, and
// provider unchanged, for a name that is no profile.
bool ApplyOAuthProfile(Provider& provider, const std::string& name);
