// The application shell's resources: the numbers of its dialog templates,
// menus, icons and pictures, the IDs of their controls and commands, and the
// accessors of the resource tables (res/dialogs/, res/menus/, res/images/).
// Plain data: nothing here needs the window framework's library.
#pragma once

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ImageResource.h"
#include "platform/ui/MenuTemplate.h"

#include <span>

namespace res {

// Resource numbers.
constexpr UINT IDD_ABOUTBOX = 100;            // the About box
constexpr UINT IDD_CORVEX_DIALOG = 102;       // the main window
constexpr UINT IDR_MAINFRAME = 128;           // the program's icon
constexpr UINT IDR_HELP_MENU = 135;           // the pop-up of the Help button
constexpr UINT IDD_FEEDBACK_DIRECTIONS = 137; // what to mention in a feedback message
constexpr UINT IDB_ABOUT_LOGO = 143;          // About box picture
constexpr UINT IDI_SMALL = 144;               // the program's small icon
constexpr UINT IDR_TRAY_MENU = 145;           // the notification icon's pop-up
constexpr UINT IDB_ABOUT_BAND = 146;          // About box band
constexpr UINT IDD_CONNECTIONS = 160;         // the Connections window

// Controls of the main window.
constexpr int IDC_HIDE = 1000;
constexpr int IDC_SETUP = 1001;
constexpr int IDC_EXIT = 8;
constexpr int IDC_ABOUT = 1002;
constexpr int IDC_SERVER = 1003;
constexpr int IDC_PORT = 1004;
constexpr int IDC_PRIVATE = 1014;
constexpr int IDC_PROVIDER = 1015;
constexpr int IDC_STATUS = 1018;
constexpr int IDC_RESTART = 1019;
constexpr int IDC_HELP_MENU = 1027;
constexpr int IDC_LOCAL_PORT = 1100;  // the local port the relay listens on (read-only)
constexpr int IDC_CONNECTIONS = 1101; // "&Connections...": opens the Connections window

// Controls of the About box and the Feedback Directions window.
constexpr int IDC_ABOUT_PRODUCT = 1012;
constexpr int IDC_ABOUT_NOTICE = 1013;
constexpr int IDC_FEEDBACK_PRODUCT = 1036;
constexpr int IDC_FEEDBACK_VERSION = 1037;

// Controls of the Connections window.
constexpr int IDC_CONNECTIONS_LIST = 1060; // the records, newest first
constexpr int IDC_CONNECTIONS_COPY = 1061; // "&Copy": the selected rows to the clipboard

// Menu commands.
constexpr UINT ID_HELP_CONTENTS = 32771;
constexpr UINT ID_HELP_INTRODUCTION = 32773;
constexpr UINT ID_HELP_THIS_WINDOW = 32774;
constexpr UINT ID_HELP_FEEDBACK = 32777;
constexpr UINT ID_HELP_WEBSITE = 32778;
constexpr UINT ID_TRAY_SETUP = 32779;
constexpr UINT ID_TRAY_EXIT = 32780;
constexpr UINT ID_TRAY_ABOUT = 32781;
constexpr UINT ID_TRAY_SHOW = 32782;
constexpr UINT ID_TRAY_CONNECTIONS = 32783;
constexpr UINT IDM_ABOUTBOX = 0x0010;    // system-menu item of the About box
constexpr UINT IDM_CONNECTIONS = 0x0020; // system-menu item of the Connections window

// The class name of the main window: a second start looks for a window of this
// class with the product name as its title.
inline constexpr char kMainWindowClass[] = "CorvexMainWindow";

const DialogTemplate& MainDialogTemplate();
const DialogTemplate& AboutDialogTemplate();
const DialogTemplate& FeedbackDirectionsTemplate();
const DialogTemplate& ConnectionsTemplate();
const MenuTemplate& HelpMenu();
const MenuTemplate& TrayMenu();
const ImageResource& Icon128Image();
const ImageResource& Icon144Image();
const ImageResource& Bitmap143Image();
const ImageResource& Bitmap146Image();

// The columns of the Connections window's list, left to right.
struct ConnectionsColumn {
    const char* heading;
    int format; // LVCFMT_LEFT or LVCFMT_RIGHT
};
std::span<const ConnectionsColumn> ConnectionsColumns();

} // namespace res
