// The configuration session. This stand-in keeps the session's locking rule
// (one session at a time, across processes and within one) and opens no sheet;
// the setup sheet replaces it.
#include "app/CCorvexDlg.h"

#include "res/StringIds.h"

bool CCorvexDlg::RunSetup() {
    ShowWindow(SW_SHOW);
    if (!configLock.TryLock()) {
        ShowMessage(IDS_ALREADY_CONFIGURING, MB_ICONEXCLAMATION);
        return false;
    }
    configLock.Unlock();
    return false;
}
