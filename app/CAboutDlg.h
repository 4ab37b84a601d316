// CAboutDlg: the About box (template 100). It shows the product name with its
// version ("Corvex Version 1.1"), the copyright notice and the company, all
// read from the program's own version block; without a block both texts stay
// empty.
#pragma once

#include "platform/ui/CDialog.h"

#include <string>

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
    ~CAboutDlg() override;

    std::string productText; // 1012: product name and version
    std::string noticeText;  // 1013: copyright, a line break, the company

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()
};
