// Dialog templates: the controls of a dialog with their IDs, classes, texts,
// styles and positions in dialog units, as res/ describes them in C++ tables.
// Plain data, no library code, so res/ can hold them without linking the
// framework. The framework builds real widgets from them (CDialog).
//
// Dialog units: x and widths in quarters of the dialog font's average character
// width, y and heights in eighths of its height.
//
// Control classes (ControlTemplate::className):
//   "Button"   push button, default push button, check box, radio button, group box
//              (BS_* kind in the style)
//   "Edit"     one-line edit (ES_READONLY, ES_NUMBER)
//   "Static"   label (SS_LEFT/SS_CENTER/SS_RIGHT) or picture (SS_BITMAP with image)
//   "ComboBox" drop-down list (CBS_DROPDOWNLIST, CBS_SORT)
//   "TreeView" tree view (TVS_*)
//   "ListView" list of rows under column headings (LVS_REPORT, LVS_SINGLESEL,
//              LVS_SHOWSELALWAYS); the program adds the columns (CListCtrl)
//   "UpDown"   up-down arrows (UDS_ARROWKEYS)
// Every control is a child; add WS_VISIBLE to show it, WS_TABSTOP to take the
// focus by Tab, WS_GROUP to start a group of radio buttons, WS_DISABLED to
// create it disabled. A control without an ID uses -1 (IDC_STATIC).
#pragma once

#include "platform/ui/ImageResource.h"
#include "platform/ui/UiTypes.h"

#include <span>

constexpr int IDC_STATIC = -1;

struct ControlTemplate {
    const char* className = "Static";
    const char* text = "";
    int id = IDC_STATIC;
    DWORD style = WS_CHILD | WS_VISIBLE;
    short x = 0, y = 0, cx = 0, cy = 0;   // dialog units
    const ImageResource* image = nullptr; // SS_BITMAP pictures only
};

struct DialogTemplate {
    UINT id = 0;              // template number (help topic 0x20000 + id)
    const char* caption = ""; // title; a property page's tab text
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    short cx = 0, cy = 0;                      // client size in dialog units
    std::span<const ControlTemplate> controls; // in tab and data-exchange order
    const char* className = nullptr;           // window class name; nullptr: "Dialog"
};
