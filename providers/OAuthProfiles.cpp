// The OAuth 2.0 profiles (see OAuthProfiles.h).
#include "providers/OAuthProfiles.h"

const std::vector<OAuthProfile>& OAuthProfiles() {
    static const std::vector<OAuthProfile> profiles = {
        {kOAuthProfileMicrosoft, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
         "https://login.microsoftonline.com/common/oauth2/v2.0/token",
         "https://login.microsoftonline.com/common/oauth2/v2.0/devicecode",
         "https://outlook.office.com/SMTP.Send offline_access"},
        {kOAuthProfileGoogle, "https://accounts.google.com/o/oauth2/v2/auth",
         "https://oauth2.googleapis.com/token", "https://oauth2.googleapis.com/device/code",
         "https://mail.google.com/"},
        {kOAuthProfileCustom, "", "", "", ""},
    };
    return profiles;
}

const OAuthProfile* FindOAuthProfile(const std::string& name) {
    for (const OAuthProfile& profile : OAuthProfiles()) {
        if (name == profile.name)
            return &profile;
    }
    return nullptr;
}

bool ApplyOAuthProfile(Provider& provider, const std::string& name) {
    const OAuthProfile* profile = FindOAuthProfile(name);
    if (!profile)
        return false;
    provider.oauthProfile = profile->name;
    provider.authorizationUrl = profile->authorizationUrl;
    provider.tokenUrl = profile->tokenUrl;
    provider.deviceUrl = profile->deviceUrl;
    provider.oauthScope = profile->scope;
    return true;
}
