// The configuration interface's resources: the numbers of the setup sheet's
// page templates, the provider dialog's template and the tree's image strip,
// the IDs of their controls, and the accessors of the tables
// (res/dialogs/Setup*.cpp, res/bitmaps/). Plain data: nothing here needs the
// window framework's library.
#pragma once

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ImageResource.h"

namespace res {

// Resource numbers.
constexpr UINT IDD_SETUP_PROVIDERS = 129; // the "Providers" page
constexpr UINT IDD_PROVIDER_EDIT = 130;   // the "Provider Information" dialog
constexpr UINT IDD_SETUP_OPTIONS = 131;   // the "Options" page
constexpr UINT IDB_PROVIDER_TREE = 147;   // the tree's images: person, two persons, envelope

// Controls of the "Providers" page.
constexpr int IDC_PROVIDER_TREE = 1005;
constexpr int IDC_PROVIDER_ADD = 1006;
constexpr int IDC_PROVIDER_EDIT = 1007;
constexpr int IDC_PROVIDER_DELETE = 1009;
constexpr int IDC_PROVIDER_SPIN = 1051;

// Controls of the "Provider Information" dialog.
constexpr int IDC_EDIT_SERVER = 1003;
constexpr int IDC_EDIT_PORT = 1004;
constexpr int IDC_EDIT_NAME = 1008;
constexpr int IDC_EDIT_DOMAIN = 1010;
constexpr int IDC_EDIT_NETBLOCK = 1011;
constexpr int IDC_EDIT_BLOCK_SIZE = 1016;
constexpr int IDC_RULE_DIALUP = 1039;     // "Dial-Up Networking &Connection", starts the group
constexpr int IDC_RULE_PARAMETERS = 1040; // "&Dialup Port Parameters"
constexpr int IDC_DUN_COMBO = 1041;
constexpr int IDC_DOMAIN_LABEL = 1042;
constexpr int IDC_NETBLOCK_LABEL = 1043;
constexpr int IDC_SCOPE_USER = 1048;
constexpr int IDC_SCOPE_SHARED = 1049;   // starts the scope group
constexpr int IDC_SECURITY_COMBO = 1052; // "Connection security": None, SSL/TLS, STARTTLS
// The "Sign-in" group of the "Provider Information" dialog.
constexpr int IDC_SIGNIN_COMBO = 1060;        // "Method": who signs in to the server
constexpr int IDC_USER_NAME_LABEL = 1061;     // "User name"
constexpr int IDC_EDIT_USER_NAME = 1062;      //
constexpr int IDC_PASSWORD_LABEL = 1063;      // "Password"
constexpr int IDC_EDIT_PASSWORD = 1064;       // masked; its hint says whether one is kept
constexpr int IDC_KEYRING_NOTE = 1065;        // where the password is kept, when not the keyring
constexpr int IDC_SECRETS_FILE_BUTTON = 1066; // "Keep it in a file only I can read"
// Its OAuth 2.0 fields, shown while the method is OAuth 2.0.
constexpr int IDC_OAUTH_PROFILE_LABEL = 1080; // "Profile"
constexpr int IDC_OAUTH_PROFILE_COMBO = 1081; // Microsoft 365, Google, Custom
constexpr int IDC_AUTH_URL_LABEL = 1082;      // "Authorization URL"
constexpr int IDC_EDIT_AUTH_URL = 1083;       //
constexpr int IDC_TOKEN_URL_LABEL = 1084;     // "Token URL"
constexpr int IDC_EDIT_TOKEN_URL = 1085;      //
constexpr int IDC_DEVICE_URL_LABEL = 1086;    // "Device URL"
constexpr int IDC_EDIT_DEVICE_URL = 1087;     // may be empty
constexpr int IDC_OAUTH_SCOPE_LABEL = 1088;   // "Scope"
constexpr int IDC_EDIT_OAUTH_SCOPE = 1089;    //
constexpr int IDC_CLIENT_ID_LABEL = 1090;     // "Client ID"
constexpr int IDC_EDIT_CLIENT_ID = 1091;      // required
constexpr int IDC_CLIENT_ID_NOTE = 1092;      // how a user registers one
constexpr int IDC_CLIENT_SECRET_LABEL = 1093; // "Client secret"
constexpr int IDC_EDIT_CLIENT_SECRET = 1094;  // masked, optional; its hint says whether one is kept
constexpr int IDC_OAUTH_SIGN_IN_BUTTON = 1095; // "Sign in..."
constexpr int IDC_OAUTH_STATUS = 1096;         // "Signed in as ...", "Not signed in", ...
constexpr int IDC_OAUTH_KEYRING_NOTE = 1097;   // where the sign-in is kept, when not the keyring
constexpr int IDC_OAUTH_FILE_BUTTON = 1098;    // "Keep it in a file only I can read", likewise

// Controls of the "Options" page.
constexpr int IDC_OPT_RUN_AT_LOGIN = 1022;
constexpr int IDC_OPT_AUTO_SELECT = 1023;
constexpr int IDC_OPT_START_MINIMIZED = 1025;
constexpr int IDC_OPT_LOCAL_PORT = 1026;
constexpr int IDC_OPT_REMEMBER_POSITION = 1044;
constexpr int IDC_OPT_TO_TASKBAR = 1046; // starts the minimize group
constexpr int IDC_OPT_TO_TRAY = 1047;
constexpr int IDC_OPT_HIDE = 1048;
constexpr int IDC_OPT_LOG_CONNECTIONS = 1053; // "Connection Trace"

// Images of the tree's strip.
constexpr int kUserGroupImage = 0;   // a single person
constexpr int kSharedGroupImage = 1; // two persons
constexpr int kProviderImage = 2;    // an envelope

const DialogTemplate& SetupProvidersTemplate();
const DialogTemplate& ProviderEditTemplate();
const DialogTemplate& SetupOptionsTemplate();
const ImageResource& ProviderTreeBitmap();

} // namespace res
