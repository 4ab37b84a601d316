// CComboBox: entries, sorting, prefix search and selection of a drop-down list.
#include "platform/ui/CComboBox.h"

#include <QComboBox>

#include "platform/ui/detail/WindowRecord.h"

// Maps the list calls onto the QComboBox behind the window handle, which holds the entries and the
// selection; this class keeps no copy. Each method looks the widget up again and returns CB_ERR,
// zero or nothing when there is none. Sorting happens only at insertion in AddString, while
// FindString serves SelectString as well as outside callers.
IMPLEMENT_DYNAMIC(CComboBox, CWnd)

namespace {

QComboBox* ComboOf(HWND hwnd) {
    return ui::WidgetAs<QComboBox>(hwnd);
}

bool Sorted(HWND hwnd) {
    ui::WindowRecord* r = ui::Find(hwnd);
    return r && (r->style & CBS_SORT);
}

// Ordering of a sorted list: without letter case.
int CompareNoCase(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive);
}

} // namespace

int CComboBox::AddString(const std::string& text) {
    QComboBox* c = ComboOf(m_hWnd);
    if (!c)
        return CB_ERR;
    const QString entry = QString::fromStdString(text);
    int index = c->count();
    if (Sorted(m_hWnd)) {
        index = 0;
        // Stops at the first entry greater than the new one. The <= puts equals last: with "apple"
        // and "Pear" present, "APPLE" passes "apple" and goes in at 1.
        while (index < c->count() && CompareNoCase(c->itemText(index), entry) <= 0)
            ++index;
    }
    // Must be read before the insertion, which can itself change the current index.
    const int selected = c->currentIndex();
    c->insertItem(index, entry);
    // Qt selects the first entry of an empty list by itself; a drop-down list
    // here starts with none selected.
    if (selected < 0)
        c->setCurrentIndex(-1);
    return index;
}

void CComboBox::ResetContent() {
    if (QComboBox* c = ComboOf(m_hWnd))
        c->clear();
}

int CComboBox::GetCount() const {
    QComboBox* c = ComboOf(m_hWnd);
    return c ? c->count() : 0;
}

int CComboBox::GetCurSel() const {
    QComboBox* c = ComboOf(m_hWnd);
    return c && c->currentIndex() >= 0 ? c->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    QComboBox* c = ComboOf(m_hWnd);
    if (!c)
        return CB_ERR;
    // A bad index still clears the selection before the error is returned, so -1 gives CB_ERR too.
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        return CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}

int CComboBox::GetLBText(int index, std::string& text) const {
    QComboBox* c = ComboOf(m_hWnd);
    if (!c || index < 0 || index >= c->count())
        return CB_ERR;
    text = c->itemText(index).toStdString();
    // The length in bytes of UTF-8, not in characters: "é" counts as 2.
    return int(text.size());
}

std::string CComboBox::GetLBText(int index) const {
    std::string text;
    // A failed call leaves text untouched, so a bad index yields an empty string.
    GetLBText(index, text);
    return text;
}

int CComboBox::FindString(int startAfter, const std::string& prefix) const {
    QComboBox* c = ComboOf(m_hWnd);
    if (!c || c->count() == 0)
        return CB_ERR;
    const QString wanted = QString::fromStdString(prefix);
    const int count = c->count();
    // With 4 entries and startAfter 2, the order is 3, 0, 1, 2, so startAfter itself is tried
    // last. A startAfter past the end begins at the top.
    const int first = startAfter < 0 || startAfter >= count ? 0 : startAfter + 1;
    // The search runs to the end and then on from the top, as far as startAfter.
    for (int n = 0; n < count; ++n) {
        const int index = (first + n) % count;
        if (c->itemText(index).startsWith(wanted, Qt::CaseInsensitive))
            return index;
    }
    return CB_ERR;
}

int CComboBox::SelectString(int startAfter, const std::string& prefix) {
    const int index = FindString(startAfter, prefix);
    if (index != CB_ERR)
        SetCurSel(index);
    return index;
}

void CComboBox::ChooseByUser(int index) {
    QComboBox* c = ComboOf(m_hWnd);
    if (!c || !c->isEnabled() || index < 0 || index >= c->count())
        return;
    c->setCurrentIndex(index);
    // Sent after the index is set, so a handler that asks for the selection sees the new entry.
    ui::NotifyCommand(m_hWnd, CBN_SELCHANGE);
}
