// Menu resources as res/ describes them: a flat table of items, each with its
// nesting level. Level 0 items are the menu bar's entries (usually MF_POPUP),
// level 1 items belong to the level 0 pop-up above them, and so on. Plain data.
//
//   const MenuItemTemplate trayItems[] = {
//       {0, "Tray", 0, MF_POPUP},
//       {1, "Sh&ow", 32782},
//       {1, "", 0, MF_SEPARATOR},
//       {1, "&About...", 32781},
//   };
//   const MenuTemplate trayMenu{145, trayItems};
#pragma once

#include "platform/ui/UiTypes.h"

#include <span>

struct MenuItemTemplate {
    int level = 0;
    const char* text = "";
    UINT id = 0;
    UINT flags = MF_STRING; // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED
};

struct MenuTemplate {
    UINT id = 0;
    std::span<const MenuItemTemplate> items;
};
