// Dialog template 131: the "Options" page of the setup sheet, the page the
// sheet opens on: automatic provider choice, start at login, the local port,
// the start and position of the main window, what minimizing does, and the
// connection log.
#include "res/SetupResources.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kCheck = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON;

const ControlTemplate kControls[] = {
    {"Button", "Auto-select provider", res::IDC_OPT_AUTO_SELECT, kCheck, 14, 10, 120, 10},
    {"Button", "Run at user login", res::IDC_OPT_RUN_AT_LOGIN, kCheck, 14, 24, 120, 10},
    {"Static", "Local port", IDC_STATIC, kChild | SS_LEFT, 14, 41, 40, 8},
    {"Edit", "", res::IDC_OPT_LOCAL_PORT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 58, 39,
     40, 12},
    {"Button", "Start minimized", res::IDC_OPT_START_MINIMIZED, kCheck, 14, 58, 120, 10},
    {"Button", "Remember window position", res::IDC_OPT_REMEMBER_POSITION, kCheck, 14, 72, 120, 10},
    {"Button", "Minimize", IDC_STATIC, kChild | BS_GROUPBOX, 7, 88, 130, 54},
    {"Button", "To Taskbar", res::IDC_OPT_TO_TASKBAR, kRadio | WS_TABSTOP | WS_GROUP, 14, 100, 100,
     10},
    {"Button", "To System Tray", res::IDC_OPT_TO_TRAY, kRadio, 14, 113, 100, 10},
    {"Button", "Hide", res::IDC_OPT_HIDE, kRadio, 14, 126, 100, 10},
    // Ends the radio group.
    {"Static", "", IDC_STATIC, WS_CHILD | WS_GROUP, 0, 0, 0, 0},
    // Beside the others, whose places stay as they were.
    {"Button", "Log connections", res::IDC_OPT_LOG_CONNECTIONS, kCheck, 144, 10, 72, 10},
};

} // namespace

const DialogTemplate& res::SetupOptionsTemplate() {
    static const DialogTemplate dialog{IDD_SETUP_OPTIONS, "Options", WS_CHILD, 220, 150, kControls};
    return dialog;
}
