// CButton: push button, check box, radio button or group box of a dialog.
// A click (by the user, the keyboard or Click) sends WM_COMMAND BN_CLICKED with
// the button's ID to the parent; automatic check boxes toggle and automatic
// radio buttons check themselves and clear the others of their group first.
#pragma once

#include "platform/ui/CWnd.h"

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)

public:
    int GetCheck() const;     // BST_CHECKED or BST_UNCHECKED
    void SetCheck(int check); // no notification
    void Click();             // as if the user clicked it (nothing when disabled)
    void SetWindowCaption(const std::string& text) { SetWindowText(text); }
};
