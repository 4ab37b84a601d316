// CFeedbackDirectionsDlg: the Feedback Directions window (template 137), shown
// modeless beside the mail program after the Feedback command. It names what a
// feedback message should mention: the product and its version. OK (like
// Escape or the close button) destroys the window, and the object then
// deletes itself, so the creator allocates it with new and forgets it once it
// is created.
#pragma once

#include "platform/ui/CDialog.h"

#include <string>

class CFeedbackDirectionsDlg : public CDialog {
public:
    explicit CFeedbackDirectionsDlg(CWnd* parent = nullptr);
    ~CFeedbackDirectionsDlg() override;

    std::string productText; // 1036: "Product"
    std::string versionText; // 1037: "Version"

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()
};
