// CPaintDC: drawing inside a WM_PAINT handler of a top-level window.
#pragma once

#include "platform/ui/UiTypes.h"

#include <memory>

class CWnd;

class CPaintDC {
public:
    explicit CPaintDC(CWnd* wnd); // only valid while the window handles WM_PAINT
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    BOOL IsValid() const;
    void EraseBackground(); // fills the client area with the window's background
    void DrawIcon(int x, int y, HICON icon);

private:
    struct Painter;
    std::unique_ptr<Painter> m_painter;
};
