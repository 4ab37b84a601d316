// The data behind a menu handle (internal).
#pragma once

#include "platform/ui/CMenu.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QMenu;

namespace ui {

struct MenuData;

struct MenuItem {
    std::string text;
    UINT id = 0;
    UINT flags = MF_STRING;
    std::unique_ptr<MenuData> popup; // MF_POPUP items
    std::unique_ptr<CMenu> wrapper;  // the object GetSubMenu hands out
};

struct MenuData {
    std::vector<MenuItem> items;
};

// The pop-up menu TrackPopupMenu shows now, for the driver.
QPointer<QMenu>& OpenPopupMenu();

} // namespace ui
