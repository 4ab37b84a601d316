// The About box.
#include "app/CAboutDlg.h"

#include "General/KyVersionInfo.h"
#include "app/CCorvexApp.h"
#include "platform/ui/CDataExchange.h"
#include "res/AppResources.h"

// Fills two texts from the program's version block while the dialog initialises, then sends them
// to their controls through the data exchange.
BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(res::AboutDialogTemplate(), parent) {}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, res::IDC_ABOUT_PRODUCT, productText);
    DDX_Text(dx, res::IDC_ABOUT_NOTICE, noticeText);
}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    KyVersionInfo version;
    if (version.LoadFile(GetModulePath())) {
        productText =
            version.QueryString("ProductName") + " Version " + version.FormatProductVersion(3);
        noticeText =
            version.QueryString("LegalCopyright") + "\n" + version.QueryString("CompanyName");
    }
    // The base OnInitDialog ran before the texts were read, so they need this transfer of their
    // own to appear.
    UpdateData(FALSE);
    return TRUE;
}
