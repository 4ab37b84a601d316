// Dialog template 130: "Provider Information", where one provider is entered
// or changed: its name, outgoing mail server and port, whether it is shared or
// the user's own, how the connection to the server is secured, and the rule by
// which it is picked automatically (an active dial-up connection, or the domain
// and address block of the dial-up port), and how Corvex signs in to the
// server (the method, the user name and the password, and where the password
// is kept when no keyring answers).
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
    {"Button", "Sign-in", IDC_STATIC, kChild | BS_GROUPBOX, 7, 180, 216, 104},
    {"Static", "Method", IDC_STATIC, kChild | SS_LEFT, 14, 194, 46, 8},
    {"ComboBox", "", res::IDC_SIGNIN_COMBO, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 64,
     192, 100, 48},
    {"Static", "User name", res::IDC_USER_NAME_LABEL, kChild | SS_LEFT, 14, 210, 46, 8},
    {"Edit", "", res::IDC_EDIT_USER_NAME, kEdit, 64, 208, 152, 12},
    {"Static", "Password", res::IDC_PASSWORD_LABEL, kChild | SS_LEFT, 14, 226, 46, 8},
    {"Edit", "", res::IDC_EDIT_PASSWORD, kEdit | ES_PASSWORD, 64, 224, 152, 12},
    {"Static", "", res::IDC_KEYRING_NOTE, kChild | SS_LEFT, 14, 240, 202, 24},
    {"Button", "Keep it in a file only I can read", res::IDC_SECRETS_FILE_BUTTON, kButton, 14, 264,
     140, 14},
    {"Button", "OK", IDOK, kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 63, 290, 50, 14},
    {"Button", "Cancel", IDCANCEL, kButton, 118, 290, 50, 14},
    {"Button", "Help", IDHELP, kButton, 173, 290, 50, 14},
};

} // namespace

const DialogTemplate& res::ProviderEditTemplate() {
    static const DialogTemplate dialog{IDD_PROVIDER_EDIT,
                                       "Provider Information",
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                           DS_CONTEXTHELP,
                                       230,
                                       311,
                                       kControls};
    return dialog;
}
