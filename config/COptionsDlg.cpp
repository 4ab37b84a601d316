// COptionsDlg: the Options page's data exchange and the mapping between the
// minimize choice and its two flags.
#include "config/COptionsDlg.h"

#include "platform/ui/CDataExchange.h"
#include "res/SetupResources.h"

// Moves the option values between the page's controls and its members, in the direction
// m_bSaveAndValidate gives. The three-way minimize choice is derived from two flags before the
// controls are filled, and split back into them after the controls are read.
IMPLEMENT_DYNCREATE(COptionsDlg, CPropertyPage)

BEGIN_MESSAGE_MAP(COptionsDlg, CPropertyPage)
END_MESSAGE_MAP()

COptionsDlg::COptionsDlg() : CPropertyPage(res::SetupOptionsTemplate()) {}

COptionsDlg::~COptionsDlg() = default;

void COptionsDlg::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    // With hideOnMinimizeFlag 0 the choice is 0, whatever inSystemTrayFlag holds.
    if (!dx->m_bSaveAndValidate)
        minimizeChoice = hideOnMinimizeFlag == 0 ? 0 : (inSystemTrayFlag != 0 ? 1 : 2);

    DDX_Check(dx, res::IDC_OPT_AUTO_SELECT, autoSelectFlag);
    DDX_Check(dx, res::IDC_OPT_RUN_AT_LOGIN, runAtLoginFlag);
    DDX_Text(dx, res::IDC_OPT_LOCAL_PORT, localPortValue);
    DDV_MinMaxUInt(dx, localPortValue, 1, 65535);
    DDX_Check(dx, res::IDC_OPT_START_MINIMIZED, startMinimizedFlag);
    DDX_Check(dx, res::IDC_OPT_REMEMBER_POSITION, rememberPositionFlag);
    DDX_Radio(dx, res::IDC_OPT_TO_TASKBAR, minimizeChoice);
    DDX_Check(dx, res::IDC_OPT_LOG_CONNECTIONS, logConnectionsFlag);

    if (dx->m_bSaveAndValidate) {
        // Choice 1 sets both flags, 2 sets only hideOnMinimizeFlag, and anything else clears both.
        inSystemTrayFlag = minimizeChoice == 1 ? 1 : 0;
        hideOnMinimizeFlag = minimizeChoice == 1 || minimizeChoice == 2 ? 1 : 0;
    }
}
