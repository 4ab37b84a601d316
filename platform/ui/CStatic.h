// CStatic: a label or a picture. Its text and enabled state are those of CWnd.
#pragma once

#include "platform/ui/CWnd.h"

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
};
