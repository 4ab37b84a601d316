// Dialog template 102: the main window. It shows the routing information (the
// provider, its server and port) and the state of the local server and its
// port, with the program's commands in a column on the right. Created invisible; the program
// decides its first show state.
#include "res/AppResources.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kReadOnly = kChild | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL;

const ControlTemplate kControls[] = {
    {"Button", "H&ide", res::IDC_HIDE, kButton, 173, 7, 50, 14},
    {"Button", "&Setup...", res::IDC_SETUP, kButton, 173, 24, 50, 14},
    {"Button", "E&xit", res::IDC_EXIT, kButton, 173, 41, 50, 14},
    {"Button", "&About...", res::IDC_ABOUT, kButton, 173, 58, 50, 14},
    {"Button", "&Help >", res::IDC_HELP_MENU, kButton, 173, 75, 50, 14},
    {"Button", "&Connections...", res::IDC_CONNECTIONS, kButton, 173, 92, 50, 14},
    {"Button", "Routing Information", IDC_STATIC, kChild | BS_GROUPBOX, 7, 4, 160, 66},
    {"Static", "&Provider", IDC_STATIC, kChild | SS_LEFT, 14, 19, 34, 8},
    {"ComboBox", "", res::IDC_PROVIDER,
     kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 50, 17, 110, 80},
    {"Static", "Server", IDC_STATIC, kChild | SS_LEFT, 14, 36, 34, 8},
    {"Static", "Port", IDC_STATIC, kChild | SS_LEFT, 14, 53, 34, 8},
    {"Edit", "", res::IDC_SERVER, kReadOnly, 50, 34, 110, 12},
    {"Edit", "", res::IDC_PORT, kReadOnly, 50, 51, 40, 12},
    {"Button", "Private", res::IDC_PRIVATE, kChild | WS_DISABLED | BS_AUTOCHECKBOX, 100, 52, 56,
     10},
    {"Button", "Server Information", IDC_STATIC, kChild | BS_GROUPBOX, 7, 74, 160, 50},
    {"Static", "Status", IDC_STATIC, kChild | SS_LEFT, 14, 89, 34, 8},
    {"Edit", "", res::IDC_STATUS, kReadOnly, 50, 87, 56, 12},
    {"Button", "Restart", res::IDC_RESTART, kButton | WS_DISABLED, 112, 86, 48, 14},
    {"Static", "Local port", IDC_STATIC, kChild | SS_LEFT, 14, 106, 34, 8},
    {"Edit", "", res::IDC_LOCAL_PORT, kReadOnly, 50, 104, 40, 12},
};

} // namespace

const DialogTemplate& res::MainDialogTemplate() {
    static const DialogTemplate dialog{IDD_CORVEX_DIALOG,
                                       "Corvex",
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME,
                                       230,
                                       131,
                                       kControls,
                                       kMainWindowClass};
    return dialog;
}
