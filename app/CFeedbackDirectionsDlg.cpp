// The Feedback Directions window.
#include "app/CFeedbackDirectionsDlg.h"

#include "platform/ui/CDataExchange.h"
#include "res/AppResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

BEGIN_MESSAGE_MAP(CFeedbackDirectionsDlg, CDialog)
END_MESSAGE_MAP()

CFeedbackDirectionsDlg::CFeedbackDirectionsDlg(CWnd* parent)
    : CDialog(res::FeedbackDirectionsTemplate(), parent) {}

CFeedbackDirectionsDlg::~CFeedbackDirectionsDlg() = default;

void CFeedbackDirectionsDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, res::IDC_FEEDBACK_PRODUCT, productText);
    DDX_Text(dx, res::IDC_FEEDBACK_VERSION, versionText);
}

BOOL CFeedbackDirectionsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    productText = LoadResourceString(IDS_PRODUCT_TIP);
    versionText = LoadResourceString(IDS_VERSION_TEXT);
    UpdateData(FALSE);
    return TRUE;
}

void CFeedbackDirectionsDlg::OnOK() {
    DestroyWindow();
}

// Escape and the close button end it the same way; hiding it would keep a
// window nobody can bring back.
void CFeedbackDirectionsDlg::OnCancel() {
    DestroyWindow();
}

void CFeedbackDirectionsDlg::PostNcDestroy() {
    CDialog::PostNcDestroy();
    delete this;
}
