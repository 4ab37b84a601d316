// Dialog template 130: "Provider Information", where one provider is entered
// or changed: its name, outgoing mail server and port, whether it is shared or
// the user's own, how the connection to the server is secured, and the rule by
// which it is picked automatically (an active dial-up connection, or the domain
// and address block of the dial-up port), and how Corvex signs in to the
// server (the method, the user name and the password, and where the password
// is kept when no keyring answers; for OAuth 2.0 the profile, the endpoints,
// the scope, the client registration, "Sign in..." and the sign-in's status).
#include "res/SetupResources.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;

const ControlTemplate kControls[] = {
    {"Button", "General", IDC_STATIC, kChild | BS_GROUPBOX, 7, 4, 216, 80},
    {"Static", "Name", IDC_STATIC, kChild | SS_LEFT, 14, 18, 30, 8},
    {"Edit", "", res::IDC_EDIT_NAME, kEdit, 48, 16, 168, 12},
    {"Static", "Server", IDC_STATIC, kChild | SS_LEFT, 14, 34, 30, 8},
    {"Edit", "", res::IDC_EDIT_SERVER, kEdit, 48, 32, 168, 12},
    {"Static", "Port", IDC_STATIC, kChild | SS_LEFT, 14, 50, 30, 8},
    {"Edit", "", res::IDC_EDIT_PORT, kEdit, 48, 48, 40, 12},
    {"Button", "Shared", res::IDC_SCOPE_SHARED, kRadio | WS_TABSTOP | WS_GROUP, 110, 50, 44, 10},
    {"Button", "User", res::IDC_SCOPE_USER, kRadio, 160, 50, 44, 10},
    {"Static", "Connection security", IDC_STATIC, kChild | SS_LEFT | WS_GROUP, 14, 66, 70, 8},
    {"ComboBox", "", res::IDC_SECURITY_COMBO, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
     88, 64, 80, 48},
    {"Button", "Auto-Select", IDC_STATIC, kChild | BS_GROUPBOX, 7, 88, 216, 88},
    {"Button", "Dial-Up Networking &Connection", res::IDC_RULE_DIALUP,
     kRadio | WS_TABSTOP | WS_GROUP, 14, 102, 200, 10},
    {"ComboBox", "", res::IDC_DUN_COMBO,
     kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 26, 114, 190, 80},
    {"Button", "&Dialup Port Parameters", res::IDC_RULE_PARAMETERS, kRadio, 14, 132, 200, 10},
    {"Static", "Domain", res::IDC_DOMAIN_LABEL, kChild | SS_LEFT | WS_GROUP, 26, 146, 34, 8},
    {"Edit", "", res::IDC_EDIT_DOMAIN, kEdit, 64, 144, 152, 12},
    {"Static", "IP Block", res::IDC_NETBLOCK_LABEL, kChild | SS_LEFT, 26, 162, 34, 8},
    {"Edit", "", res::IDC_EDIT_NETBLOCK, kEdit, 64, 160, 100, 12},
    {"Static", "/", IDC_STATIC, kChild | SS_CENTER, 166, 162, 8, 8},
    {"Edit", "", res::IDC_EDIT_BLOCK_SIZE, kEdit | ES_NUMBER, 176, 160, 24, 12},
    // The Sign-in group, beside the other two. The password fields and the
    // OAuth 2.0 fields share its rows: the dialog shows those of the method.
    {"Button", "Sign-in", IDC_STATIC, kChild | BS_GROUPBOX, 230, 4, 213, 228},
    {"Static", "Method", IDC_STATIC, kChild | SS_LEFT, 237, 18, 62, 8},
    {"ComboBox", "", res::IDC_SIGNIN_COMBO, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
     303, 16, 100, 60},
    {"Static", "User name", res::IDC_USER_NAME_LABEL, kChild | SS_LEFT, 237, 33, 62, 8},
    {"Edit", "", res::IDC_EDIT_USER_NAME, kEdit, 303, 31, 133, 12},
    {"Static", "Password", res::IDC_PASSWORD_LABEL, kChild | SS_LEFT, 237, 48, 62, 8},
    {"Edit", "", res::IDC_EDIT_PASSWORD, kEdit | ES_PASSWORD, 303, 46, 133, 12},
    {"Static", "", res::IDC_KEYRING_NOTE, kChild | SS_LEFT, 237, 63, 199, 24},
    {"Button", "Keep it in a file only I can read", res::IDC_SECRETS_FILE_BUTTON, kButton, 237, 88,
     140, 14},
    {"Static", "Profile", res::IDC_OAUTH_PROFILE_LABEL, kChild | SS_LEFT, 237, 48, 62, 8},
    {"ComboBox", "", res::IDC_OAUTH_PROFILE_COMBO,
     kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 303, 46, 100, 60},
    {"Static", "Authorization URL", res::IDC_AUTH_URL_LABEL, kChild | SS_LEFT, 237, 63, 62, 8},
    {"Edit", "", res::IDC_EDIT_AUTH_URL, kEdit, 303, 61, 133, 12},
    {"Static", "Token URL", res::IDC_TOKEN_URL_LABEL, kChild | SS_LEFT, 237, 78, 62, 8},
    {"Edit", "", res::IDC_EDIT_TOKEN_URL, kEdit, 303, 76, 133, 12},
    {"Static", "Device URL", res::IDC_DEVICE_URL_LABEL, kChild | SS_LEFT, 237, 93, 62, 8},
    {"Edit", "", res::IDC_EDIT_DEVICE_URL, kEdit, 303, 91, 133, 12},
    {"Static", "Scope", res::IDC_OAUTH_SCOPE_LABEL, kChild | SS_LEFT, 237, 108, 62, 8},
    {"Edit", "", res::IDC_EDIT_OAUTH_SCOPE, kEdit, 303, 106, 133, 12},
    {"Static", "Client ID", res::IDC_CLIENT_ID_LABEL, kChild | SS_LEFT, 237, 123, 62, 8},
    {"Edit", "", res::IDC_EDIT_CLIENT_ID, kEdit, 303, 121, 133, 12},
    {"Static",
     "Your own: register a desktop app (public client) with the redirect http://127.0.0.1 "
     "(see Help).",
     res::IDC_CLIENT_ID_NOTE, kChild | SS_LEFT, 303, 135, 133, 16},
    {"Static", "Client secret", res::IDC_CLIENT_SECRET_LABEL, kChild | SS_LEFT, 237, 155, 62, 8},
    {"Edit", "", res::IDC_EDIT_CLIENT_SECRET, kEdit | ES_PASSWORD, 303, 153, 133, 12},
    {"Button", "Sign in...", res::IDC_OAUTH_SIGN_IN_BUTTON, kButton, 237, 170, 62, 14},
    {"Static", "", res::IDC_OAUTH_STATUS, kChild | SS_LEFT, 303, 171, 133, 16},
    {"Static", "", res::IDC_OAUTH_KEYRING_NOTE, kChild | SS_LEFT, 237, 190, 199, 24},
    {"Button", "Keep it in a file only I can read", res::IDC_OAUTH_FILE_BUTTON, kButton, 237, 214,
     140, 14},
    {"Button", "OK", IDOK, kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 283, 238, 50, 14},
    {"Button", "Cancel", IDCANCEL, kButton, 338, 238, 50, 14},
    {"Button", "Help", IDHELP, kButton, 393, 238, 50, 14},
};

} // namespace

const DialogTemplate& res::ProviderEditTemplate() {
    static const DialogTemplate dialog{IDD_PROVIDER_EDIT,
                                       "Provider Information",
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                           DS_CONTEXTHELP,
                                       450,
                                       258,
                                       kControls};
    return dialog;
}
