// Dialog template 137: the Feedback Directions window, shown beside the mail
// program after the Feedback command. It names what a feedback message should
// mention: the product and its version.
#include "res/AppResources.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kReadOnly = kChild | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL;

const ControlTemplate kControls[] = {
    {"Static", "Please mention the following things in your email message:", IDC_STATIC,
     kChild | SS_LEFT, 7, 7, 206, 10},
    {"Static", "Product", IDC_STATIC, kChild | SS_LEFT, 14, 24, 36, 8},
    {"Edit", "", res::IDC_FEEDBACK_PRODUCT, kReadOnly, 52, 22, 154, 12},
    {"Static", "Version", IDC_STATIC, kChild | SS_LEFT, 14, 41, 36, 8},
    {"Edit", "", res::IDC_FEEDBACK_VERSION, kReadOnly, 52, 39, 154, 12},
    {"Button", "OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 85, 58, 50, 14},
};

} // namespace

const DialogTemplate& res::FeedbackDirectionsTemplate() {
    static const DialogTemplate dialog{IDD_FEEDBACK_DIRECTIONS,
                                       "Feedback Directions",
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                       220,
                                       80,
                                       kControls};
    return dialog;
}
