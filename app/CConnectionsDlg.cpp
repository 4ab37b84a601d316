// The Connections window. See CConnectionsDlg.h.
#include "app/CConnectionsDlg.h"

#include "app/ConnectionRows.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/Clipboard.h"
#include "res/AppResources.h"

#include <algorithm>

namespace {

// Whether two records are the same connection's: records carry no other
// identity, and the connection numbers alone start again in another process.
bool SameConnection(const ConnectionRecord& a, const ConnectionRecord& b) {
    return a.id == b.id && a.accepted == b.accepted && a.peerPort == b.peerPort;
}

} // namespace

BEGIN_MESSAGE_MAP(CConnectionsDlg, CDialog)
    MapCommand(res::IDC_CONNECTIONS_COPY, &CConnectionsDlg::OnCopy),
        MapNotify(LVN_ITEMCHANGED, res::IDC_CONNECTIONS_LIST, &CConnectionsDlg::OnSelectionChanged),
END_MESSAGE_MAP()

CConnectionsDlg::CConnectionsDlg(ConnectionLog& connections)
    : CDialog(res::ConnectionsTemplate()), log(connections) {}

CConnectionsDlg::~CConnectionsDlg() = default;

void CConnectionsDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, res::IDC_CONNECTIONS_LIST, list);
}

BOOL CConnectionsDlg::OnInitDialog() {
    // The base call comes first because it runs the data exchange that attaches list to its
    // control; AddColumns and Refresh both work on that control.
    CDialog::OnInitDialog();
    // The object outlives its window, so shown may still describe rows of a window closed earlier.
    // The new list is empty, and stale entries would make Refresh skip records that have no row
    // yet.
    shown.clear();
    AddColumns();
    Refresh();
    return TRUE;
}

void CConnectionsDlg::Open() {
    if (!IsOpen()) {
        if (!Create(nullptr))
            return;
        CenterWindow();
        ShowWindow(SW_SHOW);
        // Shown, the list has the font it is painted with, which the widths
        // measured before may not have had.
        FitColumns();
    } else if (IsIconic()) {
        ShowWindow(SW_RESTORE);
    } else {
        ShowWindow(SW_SHOW);
    }
    SetForegroundWindow();
}

bool CConnectionsDlg::IsOpen() const {
    return m_hWnd != nullptr;
}

void CConnectionsDlg::OnCancel() {
    DestroyWindow();
}

void CConnectionsDlg::AddColumns() {
    int column = 0;
    for (const res::ConnectionsColumn& c : res::ConnectionsColumns())
        list.InsertColumn(column++, c.heading, c.format);
}

void CConnectionsDlg::InsertRow(int index, const ConnectionRecord& record) {
    const std::vector<std::string> texts = ConnectionRowTexts(record);
    // The insertion sets the first column only; the row it returns is then used to fill the
    // remaining cells. The record must yield at least one text.
    const int row = list.InsertItem(index, texts[0]);
    for (int column = 1; column < int(texts.size()); ++column)
        list.SetItemText(row, column, texts[std::size_t(column)]);
}

// Adds and removes only the rows that changed, keeping shown[i] the record of row i. With rows C,
// B, A and log records E, D, C, B, the top row C is found at position 2, so fresh is 2. D and then
// E go in at the top, giving five rows against four records, and A is removed from the bottom.
void CConnectionsDlg::Refresh() {
    if (!IsOpen())
        return;
    const std::vector<ConnectionRecord> latest = log.Latest();
    // The records in front of the top row's are new. When the top row's record
    // is no longer kept (more records came than the log keeps) the list starts over.
    std::size_t fresh = latest.size();
    if (!shown.empty()) {
        const auto top = std::find_if(latest.begin(), latest.end(), [&](const ConnectionRecord& r) {
            return SameConnection(r, shown.front());
        });
        if (top == latest.end()) {
            list.DeleteAllItems();
            shown.clear();
        } else {
            fresh = std::size_t(top - latest.begin());
        }
    }
    // Runs from the oldest new record to the newest, each going in at row 0, so the newest ends on
    // top. When fresh is 0 the loop does not run.
    for (std::size_t i = fresh; i-- > 0;)
        InsertRow(0, latest[i]);
    shown.insert(shown.begin(), latest.begin(), latest.begin() + std::ptrdiff_t(fresh));
    // Rows below the last record kept have been dropped by the log.
    while (shown.size() > latest.size()) {
        // The row index comes from the size of shown, so the row has to go before the entry is
        // popped.
        list.DeleteItem(int(shown.size()) - 1);
        shown.pop_back();
    }
    if (fresh)
        FitColumns();
}

void CConnectionsDlg::FitColumns() {
    // A few pixels beyond the widest text, so that no last letter is cut by
    // the cell's own padding.
    constexpr int kMargin = 8;
    for (int column = 0; column < list.GetColumnCount(); ++column) {
        const int before = list.GetColumnWidth(column);
        list.SetColumnWidth(column, LVSCW_AUTOSIZE_USEHEADER);
        const int fitted = list.GetColumnWidth(column) + kMargin;
        list.SetColumnWidth(column, std::max(fitted, before));
    }
}

std::string CConnectionsDlg::SelectedRowsText() const {
    if (!IsOpen() || list.GetSelectedCount() == 0)
        return {};
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> headings;
    for (const res::ConnectionsColumn& c : res::ConnectionsColumns())
        headings.push_back(c.heading);
    lines.push_back(headings);
    // Starting from -1 makes the search include row 0; a result of -1 means no further selected
    // row.
    for (int row = list.GetNextItem(-1, LVNI_SELECTED); row != -1;
         row = list.GetNextItem(row, LVNI_SELECTED)) {
        std::vector<std::string> cells;
        for (int column = 0; column < list.GetColumnCount(); ++column)
            cells.push_back(list.GetItemText(row, column));
        lines.push_back(cells);
    }
    return TabSeparatedText(lines);
}

void CConnectionsDlg::OnCopy() {
    const std::string text = SelectedRowsText();
    // With nothing selected the clipboard keeps what it held.
    if (!text.empty())
        SetClipboardText(text);
}

void CConnectionsDlg::OnSelectionChanged(NMHDR*, LRESULT*) {
    if (CWnd* copy = GetDlgItem(res::IDC_CONNECTIONS_COPY))
        copy->EnableWindow(list.GetSelectedCount() != 0);
}
