// CSpinButtonCtrl: an up-down control (two arrows) without a buddy window.
// Each arrow press (and, with UDS_ARROWKEYS, each Up or Down key while it has
// the focus) sends UDN_DELTAPOS (NMUPDOWN) to the parent before the position
// changes: the default range runs from 100 (lower end) to 0 (upper end), so the
// up arrow proposes delta -1 and the down arrow +1. A held arrow repeats with
// growing steps (1, then 5 after two seconds, then 20 after five). A non-zero
// result refuses the change; otherwise the position moves, kept in range.
#pragma once

#include "platform/ui/CWnd.h"

class CSpinButtonCtrl : public CWnd {
    DECLARE_DYNAMIC(CSpinButtonCtrl)

public:
    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos); // returns the previous position
    int GetPos() const;
    // As if the user pressed the up (up TRUE) or down arrow once with this step.
    void PressArrowByUser(BOOL up, int step = 1);
};
