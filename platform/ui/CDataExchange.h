// Data exchange and validation between a dialog's controls and its members.
//
// A dialog's DoDataExchange calls the DDX_ functions field by field in control
// order, each followed by its DDV_ checks. Towards the dialog
// (m_bSaveAndValidate false) they write the members into the controls; back from
// it (true) they read the controls into the members and check them. A failed
// check shows its message (exclamation icon, the application name as caption)
// and calls Fail, which ends the exchange at once: the later fields are neither
// read nor checked, the focus goes to the failed field and an edit's text is
// selected. CWnd::UpdateData returns FALSE then.
//
// A dialog's own checks follow the same pattern: show the message, then Fail:
//
//   DDX_Text(dx, 1008, nameText);
//   if (dx->m_bSaveAndValidate && nameText.empty()) {
//       AppMessageBox(LoadString(114), MB_ICONEXCLAMATION);
//       dx->Fail();
//   }
#pragma once

#include "platform/ui/UiTypes.h"

#include <string>

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate);

    BOOL m_bSaveAndValidate; // TRUE: controls into members, with checks
    CWnd* m_pDlgWnd;         // the dialog whose controls are exchanged

    // Names the control the next checks are about (DDX_ functions call these);
    // returns its handle, or nullptr (with an error line) when the dialog has no
    // such control.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    HWND LastControl() const { return lastControl; } // the control the checks are about

    // Ends the exchange as failed: focus on the last prepared control (its text
    // selected when it is an edit). Does not return; UpdateData catches it.
    [[noreturn]] void Fail();

private:
    HWND lastControl = nullptr;
    bool lastIsEdit = false;
};

// The framework's own messages for the number checks.
std::string NotANumberMessage(); // "Please enter a whole number."
std::string OutOfRangeMessage(unsigned min,
                              unsigned max); // "Please enter a number from 1 to 65535."

// Text of an edit, static, button or combo box.
void DDX_Text(CDataExchange* dx, int id, std::string& value);
// Unsigned decimal number in an edit; reading back refuses anything that is not
// a whole non-negative number that fits (NotANumberMessage). Blanks around the
// digits are allowed.
void DDX_Text(CDataExchange* dx, int id, unsigned int& value);
void DDX_Text(CDataExchange* dx, int id, int& value); // optional leading '-'
// Check box: 0 unchecked, 1 checked.
void DDX_Check(CDataExchange* dx, int id, int& value);
// Radio group starting at the radio button id (which has WS_GROUP): the index of
// the checked button among the group's radio buttons (other controls inside the
// group are skipped), -1 for none. Towards the dialog, -1 checks none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
// Combo box: towards the dialog, selects the first entry (from the top) whose
// text begins with value, without letter case, and selects none when no entry
// does; back, the text of the selected entry, or empty when none is selected.
void DDX_CBString(CDataExchange* dx, int id, std::string& value);
// The combo box's selected index (-1 for none).
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
// Binds a member object to the control (once; later calls do nothing).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// Checks after the DDX_ call of the same field; only when reading back.
void DDV_MinMaxUInt(CDataExchange* dx, unsigned int value, unsigned int min, unsigned int max);
// At most maxChars characters: towards the dialog the edit is set to take no
// more (a longer text given to it is cut); reading back refuses a longer text
// with "Please enter no more than N characters.".
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int maxChars);
