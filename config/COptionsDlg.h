// COptionsDlg: the "Options" page of the setup sheet (template 131), the page
// the sheet opens on. It holds plain copies of eight settings; the owner puts
// them in before the sheet runs and reads them back after OK. The page itself
// stores nothing.
//
// "In System Tray" and "Hide On Minimize" are shown as one choice of three
// (minimizeChoice): To Taskbar when hiding is off, whatever the tray flag says;
// To System Tray when both are on; Hide when only hiding is on. Reading back
// turns the choice into the two flags again.
#pragma once

#include "platform/ui/CPropertyPage.h"

class COptionsDlg : public CPropertyPage {
    DECLARE_DYNCREATE(COptionsDlg)

public:
    COptionsDlg();
    ~COptionsDlg() override;

    int autoSelectFlag = 0;       // check box 1023, "Auto Select"
    int runAtLoginFlag = 0;       // check box 1022, the Run value
    unsigned localPortValue = 0;  // edit 1026, "Local Port", 1 to 65535 when read back
    int startMinimizedFlag = 0;   // check box 1025, "Start Minimized"
    int rememberPositionFlag = 0; // check box 1044, "Remember Window Position"
    int minimizeChoice = -1;      // radio group 1046: 0 To Taskbar, 1 To System Tray, 2 Hide
    int inSystemTrayFlag = 0;     // "In System Tray", set by the owner
    int hideOnMinimizeFlag = 0;   // "Hide On Minimize", set by the owner
    int logConnectionsFlag = 0;   // check box 1053, "Connection Trace": the connection log file

protected:
    void DoDataExchange(CDataExchange* dx) override;

    DECLARE_MESSAGE_MAP()
};
