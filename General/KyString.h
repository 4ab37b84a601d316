// The text value held by string sets (KySet<KyString>): one byte string, compared
// byte by byte as unsigned characters up to the first NUL. Letter case matters,
// so "B" sorts before "a", and "\xe9" sorts after "z". Copies are independent.
#pragma once

#include <string>

class KyString {
public:
    KyString() = default;
    KyString(const char* text); // NUL-terminated; nullptr gives the empty text
    KyString(const std::string& text);
    KyString(const KyString&) = default;
    KyString& operator=(const KyString&) = default;
    virtual ~KyString() = default;

    const std::string& Text() const { return m_text; }
    operator const std::string&() const { return m_text; }
    const char* c_str() const { return m_text.c_str(); }

    // -1, 0 or 1: the byte order of the two texts as unsigned characters, up to
    // the first NUL of each; a text that is a prefix of the other sorts first.
    static int Compare(const KyString& a, const KyString& b);

    friend bool operator==(const KyString& a, const KyString& b) { return Compare(a, b) == 0; }
    friend bool operator<(const KyString& a, const KyString& b) { return Compare(a, b) < 0; }

private:
    std::string m_text; // the text; any bytes after an embedded NUL take no part in the order
};
