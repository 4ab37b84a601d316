// CSetupSheet: the modal "Corvex Setup" sheet with the Options page first and
// the Providers page second, OK and Cancel and no Apply: nothing takes effect
// before the sheet closes. It exists for one configuration session; the main
// window builds it, fills its pages, runs it and, after OK only, reads the
// pages back and applies them. The sheet itself writes nothing and notifies
// nobody.
#pragma once

#include "config/COptionsDlg.h"
#include "config/CSetupDlg.h"
#include "platform/ui/CPropertySheet.h"

class CSetupSheet : public CPropertySheet {
    DECLARE_DYNAMIC(CSetupSheet)

public:
    // Caption string 126, no parent (the main window then owns the sheet), the
    // first page selected.
    CSetupSheet();
    ~CSetupSheet() override;

    CSetupDlg providersPage; // the user, shared and deleted provider lists
    COptionsDlg optionsPage; // the seven option values

protected:
    BOOL OnInitDialog() override;
    // Help asked for in the sheet is about the page being shown: its
    // template's topic.
    DWORD GetHelpContext() const override;

    DECLARE_MESSAGE_MAP()
};
