// Dialog template 160: the Connections window, a modeless window with the
// relay's most recent connections, newest first, one row each, and the
// headings of the list's columns. "Copy" puts the selected rows on the
// clipboard; "Close" (and Escape) closes the window.
#include "res/AppResources.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

const ControlTemplate kControls[] = {
    {"ListView", "", res::IDC_CONNECTIONS_LIST,
     kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, 7, 7, 466,
     194},
    {"Button", "&Copy", res::IDC_CONNECTIONS_COPY,
     kChild | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, 366, 207, 50, 14},
    {"Button", "Close", IDCANCEL, kChild | WS_TABSTOP | BS_PUSHBUTTON, 423, 207, 50, 14},
};

const res::ConnectionsColumn kColumns[] = {
    {"Time", LVCFMT_LEFT},      {"Program", LVCFMT_LEFT}, {"Provider", LVCFMT_LEFT},
    {"Why", LVCFMT_LEFT},       {"Server", LVCFMT_LEFT},  {"Bytes in/out", LVCFMT_RIGHT},
    {"Duration", LVCFMT_RIGHT}, {"Outcome", LVCFMT_LEFT}, {"Reason", LVCFMT_LEFT},
};

} // namespace

const DialogTemplate& res::ConnectionsTemplate() {
    static const DialogTemplate dialog{IDD_CONNECTIONS,
                                       "Corvex Connections",
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                       480,
                                       228,
                                       kControls};
    return dialog;
}

std::span<const res::ConnectionsColumn> res::ConnectionsColumns() {
    return kColumns;
}
