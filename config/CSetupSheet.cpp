// CSetupSheet: the setup sheet and the order of its pages.
#include "config/CSetupSheet.h"

#include "res/StringIds.h"
#include "res/StringTable.h"

// Puts the two member pages into one sheet without an Apply button and takes the help topic from
// the active page.
IMPLEMENT_DYNAMIC(CSetupSheet, CPropertySheet)

BEGIN_MESSAGE_MAP(CSetupSheet, CPropertySheet)
END_MESSAGE_MAP()

CSetupSheet::CSetupSheet() : CPropertySheet(LoadResourceString(IDS_SETUP_CAPTION), nullptr, 0) {
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
    AddPage(&optionsPage);
    AddPage(&providersPage);
}

CSetupSheet::~CSetupSheet() = default;

BOOL CSetupSheet::OnInitDialog() {
    return CPropertySheet::OnInitDialog();
}

DWORD CSetupSheet::GetHelpContext() const {
    // With template 131 showing, the topic is HID_BASE_RESOURCE + 131; the base class answers when
    // no page is active.
    if (const CPropertyPage* page = GetActivePage())
        return HID_BASE_RESOURCE + page->GetTemplate().id;
    return CPropertySheet::GetHelpContext();
}
