// Data exchange and validation, field by field. See CDataExchange.h.
#include "platform/ui/CDataExchange.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <climits>
#include <cstdio>

#include "platform/ui/CComboBox.h"
#include "platform/ui/CEdit.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/DataExchangeFailure.h"
#include "platform/ui/detail/WindowRecord.h"

namespace {

using ui::Find;
using ui::WindowKind;
using ui::WindowRecord;

// Moves values between a dialog's controls and the caller's variables, in the direction given by
// m_bSaveAndValidate: true reads and checks the controls, false fills them. Each DDX function
// first gets its control through PrepareCtrl or PrepareEditCtrl, which also remember it as the
// last control. A DDV check works on that remembered control, so it must directly follow the DDX
// call for the same field. A refused value leads to a message and then Fail, whose exception ends
// the whole exchange; fields saved earlier keep their new values.
void Complain(const std::string& text) {
    AppMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

QAbstractButton* ButtonOf(HWND hwnd) {
    WindowRecord* r = Find(hwnd);
    return r ? qobject_cast<QAbstractButton*>(r->widget.data()) : nullptr;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A whole number from text (digits only, optional leading '-' when allowed);
// false when it is not one or does not fit.
bool ParseNumber(const std::string& text, bool allowNegative, long long min, long long max,
                 long long& out) {
    // Only outer blanks are dropped: " 42 " is accepted, but "4 2" and "- 5" are refused at the
    // inner space.
    std::string digits = Trimmed(text);
    bool negative = false;
    if (allowNegative && !digits.empty() && digits[0] == '-') {
        negative = true;
        digits.erase(0, 1);
    }
    if (digits.empty())
        return false;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        // Stopping here keeps a long row of digits from overflowing value. The extra 1 lets the
        // size of INT_MIN through: with max 2147483647, the digits of -2147483648 reach exactly
        // max + 1 and are negated afterwards.
        if (value > max + 1LL)
            return false;
    }
    if (negative)
        value = -value;
    // Catches what the looser test in the loop let pass, such as 2147483648 without a minus sign.
    if (value < min || value > max)
        return false;
    // Written on success only, so a refused text leaves out as it was.
    out = value;
    return true;
}

} // namespace

std::string NotANumberMessage() {
    return "Please enter a whole number.";
}

std::string OutOfRangeMessage(unsigned min, unsigned max) {
    return "Please enter a number from " + std::to_string(min) + " to " + std::to_string(max) + ".";
}

CDataExchange::CDataExchange(CWnd* dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

HWND CDataExchange::PrepareCtrl(int id) {
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (!control) {
        std::fprintf(stderr, "data exchange: the dialog has no control %d\n", id);
        // Fail throws, so callers never get a null handle and need not test for one.
        Fail();
    }
    lastControl = control;
    lastIsEdit = false;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND control = PrepareCtrl(id);
    // Set after PrepareCtrl, which resets the flag to false for every control.
    lastIsEdit = true;
    return control;
}

void CDataExchange::Fail() {
    // Focus moves only while saving, when the user has an entry to correct; a failure while
    // filling the dialog just throws.
    if (lastControl && m_bSaveAndValidate) {
        ::SetFocus(lastControl);
        // The cast to CEdit relies on lastIsEdit, which is true only if the control was requested
        // through PrepareEditCtrl. Selecting the whole text lets the user type over it.
        if (lastIsEdit)
            if (auto* edit = static_cast<CEdit*>(CWnd::FromHandle(lastControl)))
                edit->SetSel(0, -1);
    }
    throw ui::DataExchangeFailure{};
}

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
    HWND control = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = GetWindowText(control);
    else
        SetWindowText(control, value);
}

void DDX_Text(CDataExchange* dx, int id, unsigned int& value) {
    HWND control = dx->PrepareEditCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        SetWindowText(control, std::to_string(value));
        return;
    }
    long long parsed = 0;
    // Negative numbers are not allowed here, so "-5" fails at its sign. Text that is no number and
    // a number too large for the type both give the same message.
    if (!ParseNumber(GetWindowText(control), false, 0, UINT_MAX, parsed)) {
        Complain(NotANumberMessage());
        // Fail must come after the message, since it does not return; the throw also keeps value
        // from being overwritten.
        dx->Fail();
    }
    value = unsigned(parsed);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    HWND control = dx->PrepareEditCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        SetWindowText(control, std::to_string(value));
        return;
    }
    long long parsed = 0;
    if (!ParseNumber(GetWindowText(control), true, INT_MIN, INT_MAX, parsed)) {
        Complain(NotANumberMessage());
        dx->Fail();
    }
    value = int(parsed);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    QAbstractButton* button = ButtonOf(dx->PrepareCtrl(id));
    // A control that is not a button leaves value unchanged and raises no failure.
    if (!button)
        return;
    if (dx->m_bSaveAndValidate) {
        value = button->isChecked() ? 1 : 0;
    } else {
        // Filling the dialog must not look like a click or toggle to connected slots.
        const QSignalBlocker block(button);
        button->setChecked(value == 1);
    }
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
    // The id must be that of the group's first radio button, because the scan below starts there
    // and value counts from it.
    HWND first = dx->PrepareCtrl(id);
    WindowRecord* start = Find(first);
    WindowRecord* parent = start ? Find(start->parent) : nullptr;
    if (!parent)
        return;
    std::vector<QAbstractButton*> group;
    bool inGroup = false;
    for (HWND child : parent->children) {
        WindowRecord* r = Find(child);
        if (!r)
            continue;
        if (child == first) {
            // Tested before WS_GROUP, since the first button usually carries that style itself and
            // would otherwise end its own group.
            inGroup = true;
        } else if (inGroup && (r->style & WS_GROUP)) {
            // The next control with WS_GROUP starts another group, whatever kind of control it is.
            break;
        }
        if (!inGroup || r->kind != WindowKind::Button)
            continue;
        const DWORD kind = r->style & BS_TYPEMASK;
        // Other buttons between the radio buttons are passed over and take no number: radio, push
        // button, radio gives indexes 0 and 1.
        if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON)
            if (auto* b = qobject_cast<QAbstractButton*>(r->widget.data()))
                group.push_back(b);
    }
    if (dx->m_bSaveAndValidate) {
        // Stays -1 when no button is checked; with the second of three checked, value becomes 1.
        value = -1;
        for (std::size_t i = 0; i < group.size(); ++i)
            if (group[i]->isChecked()) {
                value = int(i);
                break;
            }
    } else {
        for (std::size_t i = 0; i < group.size(); ++i) {
            const QSignalBlocker block(group[i]);
            group[i]->setChecked(int(i) == value);
        }
    }
}

void DDX_CBString(CDataExchange* dx, int id, std::string& value) {
    auto* combo = static_cast<CComboBox*>(CWnd::FromHandle(dx->PrepareCtrl(id)));
    if (!combo)
        return;
    if (dx->m_bSaveAndValidate) {
        const int selected = combo->GetCurSel();
        value = selected == CB_ERR ? std::string() : combo->GetLBText(selected);
    } else {
        // Picks the first entry that begins with value, without letter case; with no match, CB_ERR
        // goes to SetCurSel and clears the selection.
        combo->SetCurSel(combo->FindString(-1, value));
    }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
    auto* combo = static_cast<CComboBox*>(CWnd::FromHandle(dx->PrepareCtrl(id)));
    if (!combo)
        return;
    // With nothing selected this stores CB_ERR, which selects nothing when it is loaded again.
    if (dx->m_bSaveAndValidate)
        index = combo->GetCurSel();
    else
        combo->SetCurSel(index);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // Binding happens once: later exchanges, in either direction, find the handle set and leave
    // the object alone.
    if (control.m_hWnd)
        return;
    HWND hwnd = dx->PrepareCtrl(id);
    if (!control.Attach(hwnd)) {
        std::fprintf(stderr, "data exchange: control %d is bound to another object\n", id);
        dx->Fail();
    }
}

void DDV_MinMaxUInt(CDataExchange* dx, unsigned int value, unsigned int min, unsigned int max) {
    // Both limits are allowed values: with 1 to 10, both 1 and 10 pass and 11 is refused.
    if (dx->m_bSaveAndValidate && (value < min || value > max)) {
        Complain(OutOfRangeMessage(min, max));
        dx->Fail();
    }
}

void DDV_MaxChars(CDataExchange* dx, const std::string& value, int maxChars) {
    if (!dx->m_bSaveAndValidate) {
        // While filling, the limit is set on the field itself, so the user cannot type past it; Qt
        // also cuts longer text already there. Controls other than a QLineEdit get no limit.
        if (auto* edit = ui::WidgetAs<QLineEdit>(dx->LastControl()))
            edit->setMaxLength(maxChars);
        return;
    }
    if (int(value.size()) > maxChars) {
        Complain("Please enter no more than " + std::to_string(maxChars) + " characters.");
        dx->Fail();
    }
}
