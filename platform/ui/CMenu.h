// CMenu: a menu loaded from a menu resource (MenuTemplate.h) or built with
// AppendMenu, shown as a pop-up with TrackPopupMenu.
#pragma once

#include "platform/core/CObject.h"
#include "platform/ui/MenuTemplate.h"

#include <string>

class CWnd;

class CMenu : public CObject {
    DECLARE_DYNAMIC(CMenu)

public:
    CMenu();
    ~CMenu() override; // destroys the menu unless it belongs to a window
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;

    BOOL LoadMenu(const MenuTemplate& resource);
    BOOL CreatePopupMenu();
    BOOL DestroyMenu();
    // The pop-up at that position; the object belongs to this menu.
    CMenu* GetSubMenu(int position) const;
    BOOL AppendMenu(UINT flags, UINT id = 0, const std::string& text = "");
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const; // 0 for a separator, UINT(-1) for a pop-up
    std::string GetMenuString(UINT item, UINT flags) const; // MF_BYCOMMAND or MF_BYPOSITION

    // Shows the menu at the screen point (left edge at x) until the user chooses
    // or dismisses it; the loop stays live for sent and posted messages. The
    // chosen command goes to owner as WM_COMMAND (posted, so it is handled after
    // this returns); with TPM_RETURNCMD it is returned instead. Returns TRUE
    // (or the command, 0 when dismissed).
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* ignored = nullptr);

    static CMenu* FromHandle(HMENU menu);

private:
    friend class CWnd;
    bool m_bOwnedByWindow = false;
};
