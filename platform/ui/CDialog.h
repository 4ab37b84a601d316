// CDialog: a dialog built from a template (DialogTemplate.h), modal or modeless.
//
//   class CAboutDlg : public CDialog {
//   public:
//       CAboutDlg() : CDialog(res::AboutTemplate()) {}
//   protected:
//       BOOL OnInitDialog() override;              // base first: binds and fills
//       void DoDataExchange(CDataExchange* dx) override;
//       DECLARE_MESSAGE_MAP()
//   };
//
// Modal: DoModal creates the window (anew at each call), sends WM_INITDIALOG
// (OnInitDialog), disables the owner, runs a loop until EndDialog, destroys the
// window and returns the result given to EndDialog (IDOK, IDCANCEL, ...).
// Modeless: Create makes the window and returns; EndDialog then only hides it,
// DestroyWindow ends it.
//
// Default handling: Escape and the close button send IDCANCEL (OnCancel:
// EndDialog(IDCANCEL)); Enter clicks the focused push button, else the default
// push button (BS_DEFPUSHBUTTON), else sends IDOK (OnOK: UpdateData(TRUE) and,
// when it succeeds, EndDialog(IDOK)). F1 sends ID_HELP; a button with ID IDHELP
// calls OnHelp when the dialog does not map it.
#pragma once

#include "platform/ui/CWnd.h"
#include "platform/ui/DialogTemplate.h"

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)

public:
    explicit CDialog(const DialogTemplate& dialogTemplate, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual int DoModal();
    // Creates the modeless window; parent nullptr: a top-level window without owner.
    virtual BOOL Create(CWnd* parent = nullptr);
    // Ends a modal run with this result, or hides a modeless dialog.
    void EndDialog(int result);

    const DialogTemplate& GetTemplate() const { return m_template; }
    // Gives the focus to a control (like the Tab key would).
    void GotoDlgCtrl(CWnd* control);

protected:
    virtual BOOL OnInitDialog(); // UpdateData(FALSE); TRUE: the framework sets the focus
    virtual void OnOK();
    virtual void OnCancel();
    DWORD GetHelpContext() const override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    LRESULT HandleInitDialog(WPARAM, LPARAM);
    void HandleOK() { OnOK(); }
    void HandleCancel() { OnCancel(); }
    void HandleHelp() { OnHelp(); }

    friend class CPropertySheet;

    const DialogTemplate& m_template;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1; // set by EndDialog during a modal run
    bool m_bModalRunning = false;
    int m_nLoopToken = 0; // the modal loop, while it runs
};
