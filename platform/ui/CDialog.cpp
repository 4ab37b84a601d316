// CDialog: modal and modeless dialogs from templates.
#include "platform/ui/CDialog.h"

#include <QWidget>

#include "platform/ui/CWinApp.h"
#include "platform/ui/UiCore.h"
#include "platform/ui/detail/DialogBuilder.h"
#include "platform/ui/detail/WindowRecord.h"

// Runs a dialog from template to result. DoModal and Create both build the window with
// ui::BuildDialog and then deliver WM_INITDIALOG, which reaches OnInitDialog and fills the
// controls. A modal run then loops until EndDialog records a result and ends the loop by its
// token, while for a modeless dialog EndDialog only hides the window. m_bModalRunning tells the
// two cases apart. The template is held by reference, so it must outlive the dialog.
IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    MapMessage(WM_INITDIALOG, &CDialog::HandleInitDialog), MapCommand(IDOK, &CDialog::HandleOK),
        MapCommand(IDCANCEL, &CDialog::HandleCancel), MapCommand(IDHELP, &CDialog::HandleHelp),
END_MESSAGE_MAP()

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* parent)
    : m_template(dialogTemplate), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    const BOOL setFocus = OnInitDialog();
    // OnInitDialog may already have destroyed the window, so the handle is tested again before the
    // focus moves.
    if (setFocus && m_hWnd)
        ui::FocusFirstControl(m_hWnd);
    return setFocus;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed check has already shown its message and moved the focus, so the dialog just stays
    // open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

DWORD CDialog::GetHelpContext() const {
    return HID_BASE_RESOURCE + m_template.id;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CWnd::DefWindowProc(message, wParam, lParam);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (control)
        control->SetFocus();
}

BOOL CDialog::Create(CWnd* parent) {
    if (m_hWnd || !ui::core::IsUiThread())
        return FALSE;
    if (parent)
        m_pParentWnd = parent;
    ui::WindowRecord* r = ui::BuildDialog(
        this, m_template, m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, nullptr, nullptr);
    if (!r)
        return FALSE;
    // Kept in a local because handlers run by WM_INITDIALOG may destroy the window, and the tests
    // below need the handle it had.
    const HWND hwnd = m_hWnd;
    ui::Deliver(hwnd, WM_INITDIALOG, 0, 0);
    if (::IsWindow(hwnd) && (m_template.style & WS_VISIBLE))
        ::ShowWindow(hwnd, SW_SHOW);
    return ::IsWindow(hwnd);
}

int CDialog::DoModal() {
    if (m_hWnd || !ui::core::IsUiThread())
        return -1;
    const HWND ownerTop = ui::ModalOwner(m_pParentWnd);
    if (!ui::BuildDialog(this, m_template, ownerTop, nullptr, nullptr))
        return -1;
    const HWND hwnd = m_hWnd;
    // Set before WM_INITDIALOG goes out, so that EndDialog called from OnInitDialog is taken as
    // the end of a modal run.
    m_nModalResult = -1;
    m_bModalRunning = true;
    m_nLoopToken = 0;
    ui::Deliver(hwnd, WM_INITDIALOG, 0, 0);
    // EndDialog inside OnInitDialog ends the run before the loop starts.
    if (m_bModalRunning && ::IsWindow(hwnd) && !ui::RunModal(this, ownerTop, &m_nLoopToken) &&
        m_nModalResult == -1)
        m_nModalResult = IDCANCEL; // a quit request ended the program's loops
    m_bModalRunning = false;
    m_nLoopToken = 0;
    if (::IsWindow(hwnd))
        ::DestroyWindow(hwnd);
    return m_nModalResult;
}

void CDialog::EndDialog(int result) {
    if (m_bModalRunning) {
        m_nModalResult = result;
        // Cleared at once, so a second EndDialog in the same run only hides the window and the
        // first result stands.
        m_bModalRunning = false;
        // The window goes out of sight at once; it is destroyed when the run returns.
        if (m_hWnd)
            ::ShowWindow(m_hWnd, SW_HIDE);
        // The token is still 0 when EndDialog is called from OnInitDialog, as no loop exists to
        // end yet.
        if (m_nLoopToken)
            ui::core::EndLoop(m_nLoopToken);
        return;
    }
    if (m_hWnd)
        ::ShowWindow(m_hWnd, SW_HIDE);
}
