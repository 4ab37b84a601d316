// The test dialog templates. See TestTemplates.h.
#include "tests/ui/TestTemplates.h"

namespace uitest {
namespace {

// Builds the four dialog templates, two popup dialogs and two child pages, that the window tests
// open. Constant control tables hold class, text, id, styles, position and size, and each accessor
// wraps one table in a template of its own. The order of rows matters, because group membership
// and the link from a label to its field follow from it. Ids repeat only across templates, apart
// from the labels, which share IDC_STATIC.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// WS_GROUP on 103 opens the radio group and WS_GROUP on the "Size" label closes it, so 103, 104
// and 105 belong together. Moving a row across either border changes which buttons exclude each
// other.
const ControlTemplate fieldsControls[] = {
    {"Static", "&Name", IDC_STATIC, kChild | SS_LEFT, 7, 7, 40, 8},
    {"Edit", "", 100, kChild | WS_TABSTOP | WS_BORDER, 50, 5, 100, 12},
    {"Static", "Port", IDC_STATIC, kChild | SS_LEFT, 7, 23, 40, 8},
    {"Edit", "", 101, kChild | WS_TABSTOP | WS_BORDER, 50, 21, 40, 12},
    {"Button", "Secure", 102, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 38, 60, 10},
    {"Button", "By dial-up", 103, kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 7, 52, 60,
     10},
    {"ComboBox", "", 104, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 70, 50,
     80, 60},
    {"Button", "By address", 105, kChild | BS_AUTORADIOBUTTON, 7, 66, 60, 10},
    {"Static", "Size", IDC_STATIC, kChild | WS_GROUP | SS_LEFT, 7, 82, 40, 8},
    {"Edit", "", 107, kChild | WS_TABSTOP | WS_BORDER | ES_NUMBER, 50, 80, 30, 12},
    {"Button", "OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 60, 100, 50, 14},
    {"Button", "Cancel", IDCANCEL, kChild | WS_TABSTOP | BS_PUSHBUTTON, 115, 100, 50, 14},
};

const ControlTemplate controlsControls[] = {
    {"ComboBox", "", 200, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT, 7, 7, 100, 80},
    {"TreeView", "Tree1", 201,
     kChild | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
         TVS_SHOWSELALWAYS,
     7, 25, 120, 80},
    {"UpDown", "Spin1", 202, kChild | UDS_ARROWKEYS, 130, 25, 11, 20},
    {"Button", "&Press", 203, kChild | WS_TABSTOP | BS_PUSHBUTTON, 130, 50, 40, 14},
    {"Edit", "", 204, kChild | WS_TABSTOP | WS_BORDER, 130, 70, 40, 12},
};

// Edit 101 has the same id as the port field of the fields template.
const ControlTemplate portControls[] = {
    {"Static", "Local port", IDC_STATIC, kChild | SS_LEFT, 7, 7, 40, 8},
    {"Edit", "", 101, kChild | WS_TABSTOP | WS_BORDER, 50, 5, 40, 12},
};

const ControlTemplate secondControls[] = {
    {"Static", "Notes", IDC_STATIC, kChild | SS_LEFT, 7, 7, 40, 8},
    {"Edit", "", 110, kChild | WS_TABSTOP | WS_BORDER, 50, 5, 100, 12},
};

} // namespace

// The static local is built on the first call, and later calls return a reference to that same
// object.
const DialogTemplate& FieldsTemplate() {
    static const DialogTemplate t{
        4000,           "Fields",      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 175, 120,
        fieldsControls, "FieldsDialog"};
    return t;
}

const DialogTemplate& ControlsTemplate() {
    static const DialogTemplate t{4003, "Controls", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                  180,  110,        controlsControls};
    return t;
}

const DialogTemplate& PortPageTemplate() {
    static const DialogTemplate t{4002, "Options", WS_CHILD, 175, 60, portControls};
    return t;
}

const DialogTemplate& SecondPageTemplate() {
    static const DialogTemplate t{4001, "Second", WS_CHILD, 175, 120, secondControls};
    return t;
}

} // namespace uitest
