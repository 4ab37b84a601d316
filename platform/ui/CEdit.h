// CEdit: a one-line edit control. ES_READONLY shows the text without letting
// the user change it; ES_NUMBER lets only digits be typed (setting the text
// from the program is not filtered); ES_PASSWORD shows a mask for each
// character (the text itself is read and set as usual).
#pragma once

#include "platform/ui/CWnd.h"

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)

public:
    // Selects the bytes [start, end); end -1 means to the end of the text.
    void SetSel(int start, int end);
    void GetSel(int& start, int& end) const;
    std::string GetSelText() const;
    void SetReadOnly(BOOL readOnly = TRUE);
    BOOL IsReadOnly() const;
    void ReplaceSel(const std::string& text); // as if the user typed it (filters ES_NUMBER)
    // The grey hint the edit shows while its text is empty; empty for none.
    void SetCueBanner(const std::string& text);
    std::string GetCueBanner() const;
    BOOL IsPassword() const; // whether it masks its text
};
