// CListCtrl: a list view in report style, rows of texts under column headings,
// as a dialog template's "ListView" control makes it. The program adds the
// columns, then the rows; a row is known by its index (0 is the top row), so
// indexes below an inserted or deleted row move. Rows are selected whole, by
// the user (a click, Ctrl+click and Shift+click with LVS_SINGLESEL absent) or
// by the program (SetItemState).
//
// Notifications to the parent (WM_NOTIFY): LVN_ITEMCHANGED (NMLISTVIEW with
// iItem -1) after each change of the selection, by the user, by the program,
// or because selected rows were deleted.
#pragma once

#include "platform/ui/CWnd.h"

#include <string>

class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)

public:
    // Inserts a column before column (an index at or past the end appends it)
    // with its heading, alignment (LVCFMT_LEFT or LVCFMT_RIGHT) and width in
    // pixels (-1: as wide as the heading). Existing rows get an empty text in
    // it. Returns the new column's index, or -1.
    int InsertColumn(int column, const std::string& heading, int format = LVCFMT_LEFT,
                     int width = -1);
    int GetColumnCount() const;
    std::string GetColumnHeading(int column) const; // empty for a bad index
    // Pixels, or LVSCW_AUTOSIZE_USEHEADER (the widest of the column's texts
    // and its heading).
    BOOL SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const; // pixels; 0 for a bad index

    // Inserts a row before row item (an index at or past the end appends it)
    // with text in column 0 and the other columns empty. Returns its index, or
    // -1 when the list has no columns.
    int InsertItem(int item, const std::string& text);
    BOOL SetItemText(int item, int subItem, const std::string& text);
    std::string GetItemText(int item, int subItem) const; // empty for a bad index
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    int GetItemCount() const;

    UINT GetSelectedCount() const;
    // The first row after start (-1: from the top) that has the flags
    // (LVNI_ALL: any row, LVNI_SELECTED: a selected one); -1 when none.
    int GetNextItem(int start, int flags) const;
    // The row's LVIS_SELECTED state within mask.
    UINT GetItemState(int item, UINT mask) const;
    // Sets the LVIS_SELECTED state of the row (item -1: of every row) where mask
    // has LVIS_SELECTED. FALSE for a bad index.
    BOOL SetItemState(int item, UINT state, UINT mask);

    // As if the user clicked the row (with Ctrl held when adding): a mouse
    // press and release on it, with the list's own selection rules.
    void ClickItemByUser(int item, bool addToSelection = false);
};
