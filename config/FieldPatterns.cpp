// The shape checks of the provider dialog's text fields, on RegExp.
#include "config/FieldPatterns.h"

#include "General/RegExp.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CWinApp.h"
#include "res/StringTable.h"

std::string fieldpattern::Anchored(const char* body, bool required) {
    if (required)
        return std::string("^") + body + "$";
    return std::string("^") + "(" + body + ")?" + "$";
}

bool fieldpattern::Matches(const std::string& value, const char* body, bool required) {
    RegExp expression;
    expression.Compile(Anchored(body, required).c_str());
    // A pattern that failed to compile matches nothing, so the field is refused.
    return expression.Match(value.c_str()) >= 0;
}

void DDV_FieldPattern(CDataExchange* dx, const std::string& value, const char* body,
                      unsigned messageId, bool required) {
    if (!dx->m_bSaveAndValidate || fieldpattern::Matches(value, body, required))
        return;
    AppMessageBox(LoadResourceString(messageId), MB_ICONEXCLAMATION);
    dx->Fail();
}
