// Menu resources of the main window: 135, the pop-up of the "Help >" button,
// and 145, the pop-up of the notification icon. Each has one pop-up at the top
// level; the program shows that first submenu.
#include "res/AppResources.h"

namespace {

const MenuItemTemplate kHelpItems[] = {
    {0, "Help", 0, MF_POPUP},
    {1, "Contents", res::ID_HELP_CONTENTS},
    {1, "Introduction", res::ID_HELP_INTRODUCTION},
    {1, "This window", res::ID_HELP_THIS_WINDOW},
    {1, "", 0, MF_SEPARATOR},
    {1, "Feedback", res::ID_HELP_FEEDBACK},
    {1, "Website", res::ID_HELP_WEBSITE},
};

const MenuItemTemplate kTrayItems[] = {
    {0, "Tray", 0, MF_POPUP},
    {1, "Sh&ow", res::ID_TRAY_SHOW},
    {1, "&Connections...", res::ID_TRAY_CONNECTIONS},
    {1, "&Setup...", res::ID_TRAY_SETUP},
    {1, "E&xit", res::ID_TRAY_EXIT},
    {1, "", 0, MF_SEPARATOR},
    {1, "&About...", res::ID_TRAY_ABOUT},
};

} // namespace

const MenuTemplate& res::HelpMenu() {
    static const MenuTemplate menu{IDR_HELP_MENU, kHelpItems};
    return menu;
}

const MenuTemplate& res::TrayMenu() {
    static const MenuTemplate menu{IDR_TRAY_MENU, kTrayItems};
    return menu;
}
