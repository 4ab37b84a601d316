// Types and constants of the window framework that go beyond the basic ones of
// platform/core/WinTypes.h: opaque handles for icons, menus and tree items, the
// current-message record, the window-procedure type, the notification records,
// control notification codes, window and control styles, show commands, menu
// flags and help commands. Our own definitions, free of Qt, so that app/,
// config/ and General/ can use them.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>

struct HICON__;
using HICON = HICON__*; // an icon image; nullptr is none
struct HMENU__;
using HMENU = HMENU__*; // a menu; nullptr is none
struct HTREEITEM__;
using HTREEITEM = HTREEITEM__*; // an item of a tree view; nullptr is none
using COLORREF = DWORD;         // 0x00bbggrr

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr WORD LOWORD(std::uintptr_t v) {
    return WORD(v & 0xFFFF);
}
constexpr WORD HIWORD(std::uintptr_t v) {
    return WORD((v >> 16) & 0xFFFF);
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return WPARAM(low) | (WPARAM(high) << 16);
}
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return LPARAM(DWORD(low) | (DWORD(high) << 16));
}

// A window procedure: every message of a window passes through the one that is
// installed on it (SetWindowProc), which may hand it on with CallWindowProc.
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// The record of the message a thread is handling now (CWnd::GetCurrentMessage).
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0; // milliseconds since the framework started
    POINT pt;       // cursor position in screen coordinates
};

// Header of every WM_NOTIFY record; lParam points at it for the call only.
struct NMHDR {
    HWND hwndFrom = nullptr; // the control that notifies
    UINT idFrom = 0;         // its control ID (also the message's wParam)
    UINT code = 0;           // NM_*, TVN_*, UDN_*
};

struct TVITEM {
    HTREEITEM hItem = nullptr;
};

// TVN_SELCHANGED: the item that lost the selection and the one that has it now.
struct NMTREEVIEW {
    NMHDR hdr;
    UINT action = 0; // TVC_BYMOUSE, TVC_BYKEYBOARD or TVC_UNKNOWN (programmatic)
    TVITEM itemOld;
    TVITEM itemNew;
};

// UDN_DELTAPOS, sent before the position changes; a non-zero result cancels it.
struct NMUPDOWN {
    NMHDR hdr;
    int iPos = 0;   // position before the change
    int iDelta = 0; // proposed change: negative for the up arrow in the default range
};

// LVN_ITEMCHANGED: the selection of a list view changed (iItem -1: ask the
// list which rows are selected now).
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;     // the row whose state changed; -1 for a change of several
    int iSubItem = 0;   // always 0
    UINT uNewState = 0; // LVIS_ state after the change (iItem >= 0)
    UINT uOldState = 0; // and before
    UINT uChanged = 0;  // LVIF_STATE
};

// Messages beyond those of WinTypes.h.
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_APP = 0x8000;
// Numbers handed out by RegisterWindowMessage lie in this range.
constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;

// Control notification codes (WM_COMMAND high word, or NMHDR::code).
constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT NM_CLICK = UINT(-2);
constexpr UINT NM_DBLCLK = UINT(-3);
constexpr UINT NM_RCLICK = UINT(-5);
constexpr UINT TVN_SELCHANGED = UINT(-402);
constexpr UINT UDN_DELTAPOS = UINT(-722);
constexpr UINT LVN_ITEMCHANGED = UINT(-101);
constexpr UINT TVC_UNKNOWN = 0;
constexpr UINT TVC_BYMOUSE = 1;
constexpr UINT TVC_BYKEYBOARD = 2;

// Command IDs the framework itself knows.
constexpr UINT IDHELP = 9;       // a dialog's Help button
constexpr UINT ID_HELP = 57670;  // the standard Help command (F1)
constexpr UINT SC_SIZE = 0xF000; // system-menu commands (WM_SYSCOMMAND wParam & 0xFFF0)
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

// WM_SIZE wParam.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;

// Show commands (ShowWindow).
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;

// Window styles (top-level and child).
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000; // top-level windows only
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000; // top-level windows only
constexpr DWORD DS_MODALFRAME = 0x00000080;
constexpr DWORD DS_CONTEXTHELP = 0x00002000;

// Button styles (low four bits are the kind).
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

// Edit styles.
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_PASSWORD = 0x0020; // every character shows as a mask
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_NUMBER = 0x2000; // only digits can be typed

// Static styles.
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_BITMAP = 0xE; // a picture from ControlTemplate::image

// Combo-box styles and results.
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_SORT = 0x0100;
constexpr int CB_ERR = -1;

// Tree-view styles and item constants.
constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
constexpr DWORD TVS_EDITLABELS = 0x0008;
constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;
constexpr DWORD TVS_NOTOOLTIPS = 0x0080;
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(~std::uintptr_t(0xFFFF));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(~std::uintptr_t(0xFFFE));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(~std::uintptr_t(0xFFFD));
constexpr UINT TVE_COLLAPSE = 0x1;
constexpr UINT TVE_EXPAND = 0x2;
constexpr int TVSIL_NORMAL = 0;

// List-view styles (a report list: rows of texts under column headings),
// column formats, item states and search flags.
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SINGLESEL = 0x0004;     // one row at most is selected
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008; // the selection shows without the focus too
constexpr DWORD LVS_NOSORTHEADER = 0x8000;  // headings are not buttons
constexpr int LVCFMT_LEFT = 0x0000;
constexpr int LVCFMT_RIGHT = 0x0001;
constexpr int LVSCW_AUTOSIZE_USEHEADER = -2; // as wide as its texts and its heading
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVIF_STATE = 0x0008;
constexpr int LVNI_ALL = 0x0000;
constexpr int LVNI_SELECTED = 0x0002;

// Up-down styles.
constexpr DWORD UDS_WRAP = 0x0001;
constexpr DWORD UDS_ARROWKEYS = 0x0020;

// Menu flags (AppendMenu, templates) and pop-up tracking flags.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_RETURNCMD = 0x0100; // return the chosen command instead of sending it

// System metrics (GetSystemMetrics).
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;

// Help viewer commands (CWinApp::WinHelp).
constexpr UINT HELP_CONTEXT = 0x0001; // the topic with the given context number
constexpr UINT HELP_QUIT = 0x0002;    // the program no longer needs the viewer
constexpr UINT HELP_CONTENTS = 0x0003;
constexpr UINT HELP_INDEX = 0x0003;
constexpr UINT HELP_FINDER = 0x000B;         // contents and index
constexpr DWORD HID_BASE_RESOURCE = 0x20000; // + dialog template number = its topic

// Virtual key codes the framework's keyboard handling and the driver know.
constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_UP = 0x26;
constexpr int VK_DOWN = 0x28;
constexpr int VK_F1 = 0x70;

// HWND_BROADCAST: PostMessage/SendMessage to every top-level window of this process.
inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(std::uintptr_t(0xFFFF));
