// Text values of the string sets.
#include "General/KyString.h"

KyString::KyString(const char* text) : m_text(text ? text : "") {}

KyString::KyString(const std::string& text) : m_text(text) {}

int KyString::Compare(const KyString& a, const KyString& b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a.m_text.c_str());
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b.m_text.c_str());
    // Only p is tested for the end: if q ends first, its 0 differs from the nonzero *p, so the
    // loop stops with neither pointer past its NUL.
    while (*p != 0 && *p == *q) {
        ++p;
        ++q;
    }
    if (*p == *q)
        return 0;
    return *p < *q ? -1 : 1;
}
