// Dialog template 129: the "Providers" page of the setup sheet. A tree holds
// the user and the shared providers as two groups; the buttons beside it add,
// edit and delete providers, and the up-down arrows move the selected provider
// within its group.
#include "res/SetupResources.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;

// Labels are not edited in place: a provider is renamed in its dialog, where
// the name is checked, so the tree leaves out the label-editing style.
constexpr DWORD kTreeStyle = kChild | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES |
                             TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_NOTOOLTIPS;

const ControlTemplate kControls[] = {
    {"TreeView", "Tree1", res::IDC_PROVIDER_TREE, kTreeStyle, 7, 7, 150, 136},
    {"Button", "&Add...", res::IDC_PROVIDER_ADD, kButton, 163, 7, 50, 14},
    {"Button", "&Edit...", res::IDC_PROVIDER_EDIT, kButton | WS_DISABLED, 163, 25, 50, 14},
    {"Button", "&Delete", res::IDC_PROVIDER_DELETE, kButton | WS_DISABLED, 163, 43, 50, 14},
    {"UpDown", "Spin1", res::IDC_PROVIDER_SPIN, kChild | WS_TABSTOP | UDS_ARROWKEYS, 180, 64, 14,
     24},
};

} // namespace

const DialogTemplate& res::SetupProvidersTemplate() {
    static const DialogTemplate dialog{
        IDD_SETUP_PROVIDERS, "Providers", WS_CHILD, 220, 150, kControls};
    return dialog;
}
