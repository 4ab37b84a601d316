// CPropertySheet: a modal dialog with pages in tabs and the buttons OK, Cancel
// and (unless PSH_NOAPPLYNOW) Apply.
//
//   CSetupSheet::CSetupSheet() : CPropertySheet("Corvex Setup", nullptr, 0) {
//       m_psh.dwFlags |= PSH_NOAPPLYNOW;
//       AddPage(&optionsPage);
//       AddPage(&providersPage);
//   }
//
// DoModal returns IDOK or IDCANCEL. Switching tabs and OK are refused while the
// active page's OnKillActive fails (its data exchange has shown the message and
// put the focus on the field). OK calls every created page's OnOK; Cancel,
// Escape and the close button call their OnCancel. The sheet's window class is
// "PropertySheet"; its template number for help is 0.
#pragma once

#include "platform/ui/CPropertyPage.h"

#include <string>
#include <vector>

constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;
constexpr int PSBTN_OK = 1;
constexpr int PSBTN_CANCEL = 2;
constexpr int PSBTN_APPLYNOW = 3;

struct PROPSHEETHEADER {
    DWORD dwFlags = 0; // PSH_NOAPPLYNOW
};

class CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)

public:
    CPropertySheet(const std::string& caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page); // the sheet does not own the page
    int GetPageCount() const { return int(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    // Leaves the active page (which may refuse) and shows the page; TRUE on success.
    BOOL SetActivePage(int index);
    // As if the user pressed OK, Cancel or Apply.
    void PressButton(int button);

    virtual int DoModal();

    PROPSHEETHEADER m_psh;

protected:
    virtual BOOL OnInitDialog(); // called once the sheet's window and first page exist

    DECLARE_MESSAGE_MAP()

private:
    friend struct SheetWidgets;
    LRESULT HandleClose(WPARAM, LPARAM);
    void HandleOK();
    void HandleCancel();
    void HandleApply();
    BOOL ShowPage(int index); // creates the page window if needed
    void EndSheet(int result);

    std::string m_strCaption;
    CWnd* m_pParentWnd;
    std::vector<CPropertyPage*> m_pages;
    int m_nActive = -1;
    UINT m_nStartPage;
    int m_nModalResult = -1;
    bool m_bModalRunning = false;
    int m_nLoopToken = 0;
};
