// CEdit: selection, read-only state, hint and masking of a one-line edit.
#include "platform/ui/CEdit.h"

#include <QLineEdit>
#include <QValidator>

#include "platform/ui/detail/WindowRecord.h"

// Works on the QLineEdit behind the window handle, looked up anew in each call. Without such a
// widget the setters do nothing and the getters report 0, an empty text or FALSE.
IMPLEMENT_DYNAMIC(CEdit, CWnd)

void CEdit::SetSel(int start, int end) {
    auto* e = ui::WidgetAs<QLineEdit>(m_hWnd);
    if (!e)
        return;
    // The end is settled first because the start is then limited by it. With five characters, (2,
    // -1) selects three from position 2, and (7, 9) becomes an empty selection at 5.
    const int length = int(e->text().size());
    if (end < 0 || end > length)
        end = length;
    if (start < 0)
        start = 0;
    if (start > end)
        start = end;
    e->setSelection(start, end - start);
}

void CEdit::GetSel(int& start, int& end) const {
    start = end = 0;
    if (auto* e = ui::WidgetAs<QLineEdit>(m_hWnd)) {
        if (e->hasSelectedText()) {
            start = e->selectionStart();
            end = start + int(e->selectedText().size());
        } else {
            // With nothing selected, both ends give the cursor position.
            start = end = e->cursorPosition();
        }
    }
}

std::string CEdit::GetSelText() const {
    auto* e = ui::WidgetAs<QLineEdit>(m_hWnd);
    return e ? e->selectedText().toStdString() : std::string();
}

void CEdit::SetReadOnly(BOOL readOnly) {
    if (auto* e = ui::WidgetAs<QLineEdit>(m_hWnd))
        e->setReadOnly(readOnly);
}

BOOL CEdit::IsReadOnly() const {
    auto* e = ui::WidgetAs<QLineEdit>(m_hWnd);
    return e && e->isReadOnly();
}

void CEdit::ReplaceSel(const std::string& text) {
    auto* e = ui::WidgetAs<QLineEdit>(m_hWnd);
    if (!e || e->isReadOnly())
        return;
    QString typed = QString::fromStdString(text);
    if (const QValidator* v = e->validator()) {
        int pos = 0;
        // Only the inserted text is validated, not the whole result; a refusal leaves text and
        // selection as they were.
        if (v->validate(typed, pos) == QValidator::Invalid)
            return;
    }
    e->insert(typed);
}

void CEdit::SetCueBanner(const std::string& text) {
    if (auto* e = ui::WidgetAs<QLineEdit>(m_hWnd))
        e->setPlaceholderText(QString::fromStdString(text));
}

std::string CEdit::GetCueBanner() const {
    auto* e = ui::WidgetAs<QLineEdit>(m_hWnd);
    return e ? e->placeholderText().toStdString() : std::string();
}

BOOL CEdit::IsPassword() const {
    auto* e = ui::WidgetAs<QLineEdit>(m_hWnd);
    return e && e->echoMode() == QLineEdit::Password;
}
