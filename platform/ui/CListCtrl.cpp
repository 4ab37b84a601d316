// CListCtrl: columns, rows, texts and the selection of a report list.
#include "platform/ui/CListCtrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>

#include <algorithm>

#include "platform/ui/detail/ControlWidgets.h"
#include "platform/ui/detail/WindowRecord.h"

// Drives a report list held in a ui::ListWidget, where rows are top-level tree items and columns
// are header sections. Each call looks the widget up again from the window handle and checks its
// indexes, so a bad call returns a failure value and changes nothing. The widget's formats vector
// holds one alignment per column and must stay in step with the column count, since new rows take
// their alignment from it. Structural changes run with suppressNotifications set, so that the
// parent hears of real selection changes only.
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

namespace {

using ui::ListWidget;

// The kind is checked before the static_cast, because the handle may belong to another sort of
// window. A null handle result flows on through RowOf, which accepts a null list.
ListWidget* ListOf(HWND hwnd) {
    ui::WindowRecord* r = ui::Find(hwnd);
    return r && r->kind == ui::WindowKind::ListView ? static_cast<ListWidget*>(r->widget.data())
                                                    : nullptr;
}

QTreeWidgetItem* RowOf(ListWidget* list, int item) {
    return list && item >= 0 && item < list->topLevelItemCount() ? list->topLevelItem(item)
                                                                 : nullptr;
}

// Only the right-align bit is tested; a format without it is aligned left.
Qt::Alignment AlignmentOf(int format) {
    return ((format & LVCFMT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

// Removes rows, reporting a change of the selection once when a selected row
// was among them (the list's own signal does not always come for removed rows).
void RemoveRows(ListWidget* list, const std::vector<QTreeWidgetItem*>& doomed) {
    // Must be read before the deletion, since the items are gone afterwards.
    const bool selectedGoes = std::any_of(doomed.begin(), doomed.end(),
                                          [](QTreeWidgetItem* i) { return i->isSelected(); });
    list->suppressNotifications = true;
    // Deleting a QTreeWidgetItem also takes it out of its tree, so no separate removal is needed.
    for (QTreeWidgetItem* item : doomed)
        delete item;
    list->suppressNotifications = false;
    if (selectedGoes)
        list->NotifySelectionChanged();
}

} // namespace

int CListCtrl::InsertColumn(int column, const std::string& heading, int format, int width) {
    ListWidget* list = ListOf(m_hWnd);
    if (!list || column < 0)
        return -1;
    const int count = list->columnCount();
    // An index past the end appends: 9 in a list of three columns becomes 3.
    const int at = std::min(column, count);
    list->suppressNotifications = true;
    // Qt adds the new column at the right end, so the contents are then shifted to open a gap at
    // the wanted place.
    list->setColumnCount(count + 1);
    list->suppressNotifications = false;
    // The texts, formats and widths right of the new column move one place on.
    QTreeWidgetItem* header = list->headerItem();
    // Runs from right to left so that no column is overwritten before it has been copied. With
    // three columns and an insert at 1, column 2 goes to 3, then 1 goes to 2. The formats vector
    // still has its old indexes here, which is why c - 1 is the right entry.
    for (int c = count; c > at; --c) {
        const Qt::Alignment moved = AlignmentOf(list->formats[std::size_t(c - 1)]);
        header->setText(c, header->text(c - 1));
        header->setTextAlignment(c, moved);
        list->header()->resizeSection(c, list->header()->sectionSize(c - 1));
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            item->setText(c, item->text(c - 1));
            item->setTextAlignment(c, moved);
        }
    }
    // The old text at this place has been copied one column on but is still here too, so it is
    // cleared in each row.
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        list->topLevelItem(row)->setText(at, QString());
        list->topLevelItem(row)->setTextAlignment(at, AlignmentOf(format));
    }
    // Inserted only after the shift above, which reads the vector by the old column indexes.
    list->formats.insert(list->formats.begin() + at, format);
    header->setText(at, QString::fromStdString(heading));
    header->setTextAlignment(at, AlignmentOf(format));
    // The automatic width depends on the heading, so the heading text has to be set before this
    // point.
    if (width >= 0)
        list->header()->resizeSection(at, width);
    else
        list->header()->resizeSection(at, list->header()->sectionSizeHint(at));
    return at;
}

int CListCtrl::GetColumnCount() const {
    ListWidget* list = ListOf(m_hWnd);
    return list ? list->columnCount() : 0;
}

std::string CListCtrl::GetColumnHeading(int column) const {
    ListWidget* list = ListOf(m_hWnd);
    if (!list || column < 0 || column >= list->columnCount())
        return {};
    return list->headerItem()->text(column).toStdString();
}

BOOL CListCtrl::SetColumnWidth(int column, int width) {
    ListWidget* list = ListOf(m_hWnd);
    if (!list || column < 0 || column >= list->columnCount())
        return FALSE;
    // This constant is itself negative, so it is tested before the pixel widths; other negative
    // widths are refused.
    if (width == LVSCW_AUTOSIZE_USEHEADER)
        list->resizeColumnToContents(column);
    else if (width >= 0)
        list->header()->resizeSection(column, width);
    else
        return FALSE;
    return TRUE;
}

int CListCtrl::GetColumnWidth(int column) const {
    ListWidget* list = ListOf(m_hWnd);
    if (!list || column < 0 || column >= list->columnCount())
        return 0;
    return list->header()->sectionSize(column);
}

int CListCtrl::InsertItem(int item, const std::string& text) {
    ListWidget* list = ListOf(m_hWnd);
    if (!list || item < 0 || list->columnCount() == 0)
        return -1;
    // Clamped like a column index: item 9 in a list of three rows is inserted as row 3, and that
    // index is returned.
    const int at = std::min(item, list->topLevelItemCount());
    auto* row = new QTreeWidgetItem;
    // Alignment belongs to each cell in Qt, so a new row has to be given the format of every
    // column.
    for (int c = 0; c < list->columnCount(); ++c)
        row->setTextAlignment(c, AlignmentOf(list->formats[std::size_t(c)]));
    row->setText(0, QString::fromStdString(text));
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    // The selected rows stay selected, only their indexes move: no change to report
    // (the list's own signal would report the move).
    list->suppressNotifications = true;
    list->insertTopLevelItem(at, row);
    list->suppressNotifications = false;
    return at;
}

BOOL CListCtrl::SetItemText(int item, int subItem, const std::string& text) {
    ListWidget* list = ListOf(m_hWnd);
    QTreeWidgetItem* row = RowOf(list, item);
    if (!row || subItem < 0 || subItem >= list->columnCount())
        return FALSE;
    row->setText(subItem, QString::fromStdString(text));
    return TRUE;
}

std::string CListCtrl::GetItemText(int item, int subItem) const {
    ListWidget* list = ListOf(m_hWnd);
    QTreeWidgetItem* row = RowOf(list, item);
    if (!row || subItem < 0 || subItem >= list->columnCount())
        return {};
    return row->text(subItem).toStdString();
}

BOOL CListCtrl::DeleteItem(int item) {
    ListWidget* list = ListOf(m_hWnd);
    QTreeWidgetItem* row = RowOf(list, item);
    if (!row)
        return FALSE;
    RemoveRows(list, {row});
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    ListWidget* list = ListOf(m_hWnd);
    if (!list)
        return FALSE;
    // The rows are collected first because deleting them while counting up would shift the indexes
    // under the loop.
    std::vector<QTreeWidgetItem*> doomed;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        doomed.push_back(list->topLevelItem(i));
    RemoveRows(list, doomed);
    return TRUE;
}

int CListCtrl::GetItemCount() const {
    ListWidget* list = ListOf(m_hWnd);
    return list ? list->topLevelItemCount() : 0;
}

UINT CListCtrl::GetSelectedCount() const {
    ListWidget* list = ListOf(m_hWnd);
    return list ? UINT(list->selectedItems().size()) : 0;
}

int CListCtrl::GetNextItem(int start, int flags) const {
    ListWidget* list = ListOf(m_hWnd);
    if (!list)
        return -1;
    // Passing the previous result as start walks through the matches; -1, or anything lower,
    // begins at row 0.
    for (int i = std::max(start + 1, 0); i < list->topLevelItemCount(); ++i)
        if (!(flags & LVNI_SELECTED) || list->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
    QTreeWidgetItem* row = RowOf(ListOf(m_hWnd), item);
    // A bad index gives 0, the same as a row that is not selected.
    return row && row->isSelected() ? (LVIS_SELECTED & mask) : 0;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    ListWidget* list = ListOf(m_hWnd);
    // Item -1 stands for all rows and skips the index check; other indexes must name an existing
    // row.
    if (!list || (item != -1 && !RowOf(list, item)))
        return FALSE;
    // Without the selection bit in mask there is nothing to change, which still counts as success.
    if (!(mask & LVIS_SELECTED))
        return TRUE;
    const bool select = state & LVIS_SELECTED;
    if (item == -1) {
        if (select)
            list->selectAll();
        else
            list->clearSelection();
    } else {
        list->topLevelItem(item)->setSelected(select);
    }
    return TRUE;
}

void CListCtrl::ClickItemByUser(int item, bool addToSelection) {
    ListWidget* list = ListOf(m_hWnd);
    QTreeWidgetItem* row = RowOf(list, item);
    if (!row || !list->isEnabled())
        return;
    // Scrolled into view first, so that the rectangle taken next lies inside the viewport and the
    // click lands on the row.
    list->scrollToItem(row);
    const QPoint at = list->visualItemRect(row).center();
    const QPoint global = list->viewport()->mapToGlobal(at);
    const Qt::KeyboardModifiers keys = addToSelection ? Qt::ControlModifier : Qt::NoModifier;
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, keys);
    // sendEvent delivers synchronously, so the list has handled the press before the release is
    // made.
    QApplication::sendEvent(list->viewport(), &press);
    // The button that changed is the left one, but none is held any more, hence NoButton for the
    // state.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, keys);
    QApplication::sendEvent(list->viewport(), &release);
}
