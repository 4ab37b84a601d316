// The shape checks of the provider dialog's text fields, on RegExp.
#include "config/FieldPatterns.h"

#include "General/RegExp.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CWinApp.h"
#include "res/StringTable.h"

#include <algorithm>
#include <string>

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

bool fieldpattern::IsIpv6Address(const std::string& text, bool scope) {
    std::string address = text;
    if (const auto percent = text.find('%'); percent != std::string::npos) {
        const std::string name = text.substr(percent + 1);
        if (!scope || name.empty() ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "0123456789.-_") != std::string::npos)
            return false;
        address = text.substr(0, percent);
    }
    int groups = 0;
    bool compressed = false;
    std::size_t i = 0;
    if (address.compare(0, 2, "::") == 0) {
        compressed = true;
        i = 2;
    } else if (!address.empty() && address[0] == ':') {
        return false; // a single leading colon
    }
    while (i < address.size()) {
        const std::size_t end = address.find(':', i);
        const std::string group = address.substr(i, end == std::string::npos ? end : end - i);
        if (end == std::string::npos && group.find('.') != std::string::npos) {
            // The last 32 bits as a dotted IPv4 address.
            if (!Matches(group, "[0-9]+[.][0-9]+[.][0-9]+[.][0-9]+", true))
                return false;
            for (std::size_t p = 0; p <= group.size();) {
                const std::size_t dot = std::min(group.find('.', p), group.size());
                if (dot - p > 3 || std::stoi(group.substr(p, dot - p)) > 255)
                    return false;
                p = dot + 1;
            }
            groups += 2;
            break;
        }
        if (group.empty() || group.size() > 4 ||
            group.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        ++groups;
        if (end == std::string::npos)
            break;
        if (end + 1 < address.size() && address[end + 1] == ':') {
            if (compressed)
                return false; // "::" twice
            compressed = true;
            i = end + 2;
        } else if (end + 1 == address.size()) {
            return false; // a single trailing colon
        } else {
            i = end + 1;
        }
    }
    return compressed ? groups < 8 : groups == 8;
}

bool fieldpattern::IsServerText(const std::string& text) {
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        return IsIpv6Address(text.substr(1, text.size() - 2), true);
    return IsIpv6Address(text, true) || Matches(text, kHostName, true);
}

void DDV_FieldPattern(CDataExchange* dx, const std::string& value, const char* body,
                      unsigned messageId, bool required) {
    if (!dx->m_bSaveAndValidate || fieldpattern::Matches(value, body, required))
        return;
    AppMessageBox(LoadResourceString(messageId), MB_ICONEXCLAMATION);
    dx->Fail();
}
