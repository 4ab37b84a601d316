// CComboBox: a drop-down list. With CBS_SORT, entries are kept in ascending
// order without letter case (equal ones keep their order of arrival). A change
// of the selection by the user sends WM_COMMAND CBN_SELCHANGE to the parent;
// changes made by the program send nothing.
#pragma once

#include "platform/ui/CWnd.h"

#include <string>

class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)

public:
    int AddString(const std::string& text); // its index
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;                             // CB_ERR when none is selected
    int SetCurSel(int index);                          // -1 selects none; CB_ERR for a bad index
    int GetLBText(int index, std::string& text) const; // length, or CB_ERR
    std::string GetLBText(int index) const;
    // The first entry after startAfter (-1: from the top) whose text begins with
    // prefix, without letter case; CB_ERR if none.
    int FindString(int startAfter, const std::string& prefix) const;
    // FindString, then selects it; CB_ERR (and the selection unchanged) if none.
    int SelectString(int startAfter, const std::string& prefix);
    // As if the user picked the entry: selects it and notifies CBN_SELCHANGE.
    void ChooseByUser(int index);
};
