// Dialog template 100: the About box. The program's picture and a band of
// relayed envelopes, the product and version line and the copyright notice
// (both filled from the program's version block), and OK.
#include "res/AppResources.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

const ControlTemplate kControls[] = {
    {"Static", "", IDC_STATIC, kChild | SS_BITMAP, 10, 10, 32, 30, &res::Bitmap143Image()},
    {"Static", "", IDC_STATIC, kChild | SS_BITMAP, 60, 10, 96, 24, &res::Bitmap146Image()},
    {"Static", "", res::IDC_ABOUT_PRODUCT, kChild | SS_CENTER, 10, 46, 180, 10},
    {"Static", "", res::IDC_ABOUT_NOTICE, kChild | SS_CENTER, 10, 60, 180, 20},
    {"Button", "OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 75, 86, 50, 14},
};

} // namespace

const DialogTemplate& res::AboutDialogTemplate() {
    static const DialogTemplate dialog{
        IDD_ABOUTBOX, "About Corvex", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 200,
        108,          kControls};
    return dialog;
}
