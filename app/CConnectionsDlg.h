// CConnectionsDlg: the Connections window (template 160), a modeless window
// that lists the connection log's kept records (ConnectionLog::Latest), newest
// first, one row each, and keeps the list up to date while it is open: the main
// window calls Refresh when the log reports a change. New records go on top and
// the oldest beyond what the log keeps drop off the bottom, so the rows the user
// has selected stay selected while records arrive. "Copy" puts the selected
// rows on the clipboard as text (SelectedRowsText).
//
// Closing it (Close, Escape, the close button) destroys the window, so that a
// closed window costs nothing; Open makes it anew with the records kept then.
// The object itself lives as long as the main window and never outlives the log.
#pragma once

#include "connections/ConnectionLog.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CListCtrl.h"

#include <string>
#include <vector>

class CConnectionsDlg : public CDialog {
public:
    explicit CConnectionsDlg(ConnectionLog& log);
    ~CConnectionsDlg() override;

    // Opens the window, or brings the open one to the front (restored if
    // minimized).
    void Open();
    bool IsOpen() const;
    // Brings the rows in line with the log's records now; nothing while closed.
    void Refresh();
    // The selected rows: a line of the column headings, then one line per
    // selected row from the top, cells separated by tabs, each line ended by a
    // line feed. Empty when no row is selected.
    std::string SelectedRowsText() const;

    CListCtrl list; // 1060, the rows

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;      // closes the window for good
    void PostNcDestroy() override; // the programs are no longer wanted
    void OnCopy();
    void OnSelectionChanged(NMHDR* header, LRESULT* result);

    DECLARE_MESSAGE_MAP()

private:
    void AddColumns();
    void InsertRow(int index, const ConnectionRecord& record);
    // Widens each column to its texts; a column never narrows while the
    // window is open, so rows arriving do not make the columns jump.
    void FitColumns();

    ConnectionLog& log;
    std::vector<ConnectionRecord> shown; // the record of each row, top row first
};
