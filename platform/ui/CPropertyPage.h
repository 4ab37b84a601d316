// CPropertyPage: one tab of a property sheet, built from a dialog template whose
// caption is the tab's text. The page's window is created when its tab is first
// shown and lives until the sheet closes.
//
// The sheet calls OnSetActive when the page becomes the shown one (the first
// time after OnInitDialog; later it moves the members into the controls) and
// OnKillActive before it leaves the page, for another tab or for OK: that runs
// UpdateData(TRUE), and a FALSE result keeps the user on the page.
#pragma once

#include "platform/ui/CDialog.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)

public:
    explicit CPropertyPage(const DialogTemplate& dialogTemplate);
    ~CPropertyPage() override;

    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual void OnOK() override;     // the sheet closed with OK (after OnKillActive)
    virtual void OnCancel() override; // the sheet closed otherwise

    CPropertySheet* GetSheet() const { return m_pSheet; }

    DECLARE_MESSAGE_MAP()

private:
    friend class CPropertySheet;
    CPropertySheet* m_pSheet = nullptr;
    bool m_bFirstSetActive = true;
};
