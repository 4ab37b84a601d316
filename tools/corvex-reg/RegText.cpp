// Writing and reading the export format: names and texts with their escapes,
// dword and hex forms, and the parser that turns a file into changes.
#include "tools/corvex-reg/RegText.h"

#include "platform/core/HexDigit.h"

#include <cstdio>
#include <string_view>
#include <strings.h>

namespace regtext {

// Turns registry keys and values into export text and reads such text back into typed changes.
// Parse works in stages: it brings the input to UTF-8, joins continued lines under the number of
// their first line, then reads each logical line against the key named by the last bracket line.
// ReadQuoted and ParseData do the work inside a value line. ValueLine goes the other way, using
// the quoted or dword form only where ParseData would rebuild the same bytes and hex otherwise.
// Changes gather in a local list and reach the caller only once the whole text is accepted.
const char kHeader[] = "Windows Registry Editor Version 5.00";

namespace {

// Both spellings are matched without regard to case. KeyName holds its own copy of the long names
// and Import its own list of roots, so a root added here must be added there too.
const struct {
    const char* name;
    const char* shortName;
    HKEY root;
} kRoots[] = {
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
};

// The inverse of ReadQuoted: a\b"c becomes "a\\b\"c". No other character is escaped.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Whether a REG_SZ can be written as a quoted text and read back to the same
// bytes: one terminating zero, no other zero, no line break.
bool PlainText(const std::vector<BYTE>& data) {
    // The test for empty comes first because back() on an empty vector is undefined. A REG_SZ of
    // no bytes therefore goes to the hex form, while a single zero byte is written as "".
    if (data.empty() || data.back() != 0)
        return false;
    // The bound leaves out the terminating zero. A line break has no escape, so inside quotes it
    // would split the value into two lines when Parse reads it.
    for (std::size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0 || data[i] == '\n' || data[i] == '\r')
            return false;
    return true;
}

// UTF-16LE (after its byte order mark) to UTF-8.
std::string FromUtf16(const std::string& bytes) {
    std::string out;
    // Starts behind the two bytes of the mark. A lone byte at the end is ignored, since a unit
    // needs two.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        unsigned c = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                                << 8;
        // A high and a low surrogate make one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The length test keeps the look at the second unit inside the input.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const unsigned low = static_cast<unsigned char>(bytes[i + 2]) |
                                 static_cast<unsigned char>(bytes[i + 3]) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                // Skips the low surrogate; the loop's own step skips the high one.
                i += 2;
            }
        }
        // The lead byte tells the length and holds the top bits, and each following byte carries
        // six more: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Reads a quoted text starting at text[*pos] == '"'; *pos ends after the
// closing quote. False (with *error) for a bad escape or a missing quote.
bool ReadQuoted(const std::string& text, std::size_t* pos, std::string* out, std::string* error) {
    out->clear();
    for (std::size_t i = *pos + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            *pos = i + 1;
            return true;
        }
        // The backslash is dropped and the character after it is taken as it stands, so an escaped
        // quote does not end the text. One at the very end has nothing to escape and is an error.
        if (c == '\\') {
            if (i + 1 == text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) {
                *error = "a backslash in quotes must be followed by \\ or \"";
                return false;
            }
            ++i;
        }
        *out += text[i];
    }
    *error = "the closing quote is missing";
    return false;
}

std::string Trim(const std::string& text) {
    // Text of blanks alone is handled apart, because substr throws when its start is npos.
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::string();
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The data after "name=": fills the change's type and data, or its kind for "-".
bool ParseData(const std::string& text, Change* change, std::string* error) {
    if (text == "-") {
        change->kind = Change::DeleteValue;
        return true;
    }
    change->kind = Change::SetValue;
    if (!text.empty() && text[0] == '"') {
        std::size_t pos = 0;
        std::string value;
        if (!ReadQuoted(text, &pos, &value, error))
            return false;
        if (!Trim(text.substr(pos)).empty()) {
            *error = "unexpected text after the closing quote";
            return false;
        }
        change->type = REG_SZ;
        change->data.assign(value.begin(), value.end());
        change->data.push_back(0);
        return true;
    }
    if (strncasecmp(text.c_str(), "dword:", 6) == 0) {
        const std::string digits = text.substr(6);
        unsigned long value = 0;
        if (digits.empty() || digits.size() > 8) {
            *error = "a dword needs 1 to 8 hex digits";
            return false;
        }
        for (const char c : digits) {
            if (HexDigitValue(c) < 0) {
                *error = "a dword needs 1 to 8 hex digits";
                return false;
            }
            value = value << 4 | static_cast<unsigned long>(HexDigitValue(c));
        }
        change->type = REG_DWORD;
        change->data = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                        static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
        return true;
    }
    if (strncasecmp(text.c_str(), "hex", 3) == 0) {
        std::size_t pos = 3;
        change->type = REG_BINARY;
        if (pos < text.size() && text[pos] == '(') {
            const std::size_t close = text.find(')', pos);
            unsigned long type = 0;
            bool ok = close != std::string::npos && close > pos + 1 && close - pos <= 9;
            for (std::size_t i = pos + 1; ok && i < close; ++i) {
                ok = HexDigitValue(text[i]) >= 0;
                type = type << 4 | static_cast<unsigned long>(HexDigitValue(text[i]));
            }
            if (!ok) {
                *error = "hex(N) needs a hex type number N";
                return false;
            }
            change->type = static_cast<DWORD>(type);
            pos = close + 1;
        }
        if (pos >= text.size() || text[pos] != ':') {
            *error = "hex data must follow a colon";
            return false;
        }
        change->data.clear();
        std::string bytes = text.substr(pos + 1);
        std::size_t i = 0;
        while (i < bytes.size()) {
            const std::size_t comma = bytes.find(',', i);
            const std::string item =
                Trim(bytes.substr(i, comma == std::string::npos ? comma : comma - i));
            if (item.size() != 2 || HexDigitValue(item[0]) < 0 || HexDigitValue(item[1]) < 0) {
                *error = "hex data is a list of two-digit bytes separated by commas";
                return false;
            }
            change->data.push_back(
                static_cast<BYTE>(HexDigitValue(item[0]) << 4 | HexDigitValue(item[1])));
            if (comma == std::string::npos)
                break;
            i = comma + 1;
        }
        return true;
    }
    *error = "a value is a quoted text, dword:, hex:, hex(N): or -";
    return false;
}

} // namespace

bool ParseKeyName(const std::string& text, HKEY* root, std::string* path) {
    // HKCU\a\b gives the current user's root and the path a\b. Without a backslash the whole text
    // is the root name and the path is empty, meaning the root itself. The outputs are written
    // only on a match.
    const std::size_t slash = text.find('\\');
    const std::string rootName = text.substr(0, slash);
    for (const auto& r : kRoots) {
        if (strcasecmp(rootName.c_str(), r.name) == 0 ||
            strcasecmp(rootName.c_str(), r.shortName) == 0) {
            *root = r.root;
            *path = slash == std::string::npos ? std::string() : text.substr(slash + 1);
            return true;
        }
    }
    return false;
}

std::size_t KeyDepth(const std::string& path) {
    if (path.empty())
        return 0;
    std::size_t depth = 1;
    for (const char c : path)
        depth += c == '\\';
    return depth;
}

// Every root but HKEY_CURRENT_USER comes out as HKEY_LOCAL_MACHINE, so pass only the roots in
// kRoots.
std::string KeyName(HKEY root, const std::string& path) {
    std::string name = root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    return path.empty() ? name : name + "\\" + path;
}

std::string ValueLine(const std::string& name, DWORD type, const std::vector<BYTE>& data) {
    // Parse reads both @ and "" as the empty name.
    std::string line = (name.empty() ? std::string("@") : Quote(name)) + "=";
    // PlainText has made sure there is a last byte to cut off.
    if (type == REG_SZ && PlainText(data))
        return line + Quote(std::string(data.begin(), data.end() - 1));
    // A REG_DWORD of another length goes to the hex form with its type, so its bytes survive.
    if (type == REG_DWORD && data.size() == 4) {
        char text[16];
        // The top byte is made unsigned before its shift, because as an int a value of 0x80 or
        // more would run into the sign bit.
        std::snprintf(text, sizeof text, "dword:%08x",
                      static_cast<unsigned>(data[0] | data[1] << 8 | data[2] << 16 |
                                            static_cast<unsigned>(data[3]) << 24));
        return line + text;
    }
    char prefix[24];
    if (type == REG_BINARY)
        std::snprintf(prefix, sizeof prefix, "hex:");
    else
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
    line += prefix;
    for (std::size_t i = 0; i < data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ",%02x", data[i]);
        line += byte;
    }
    return line;
}

bool Parse(const std::string& contents, std::vector<Change>* changes, std::string* error) {
    std::string text = contents;
    // UTF-16 is recognized by its mark alone. The rfind at position 0 looks only at the start of
    // the text, not through all of it.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
        static_cast<unsigned char>(text[1]) == 0xFE)
        text = FromUtf16(text);
    else if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);

    // Logical lines: a line ending in '\' goes on with the next one. Each
    // piece is looked at once, so long runs of continued lines stay linear.
    std::vector<std::pair<int, std::string>> lines;
    int number = 0;
    std::size_t start = 0;
    bool continued = false;
    bool comment = false; // the logical line being joined is a comment
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // The CR goes before the test for a continuing backslash, which it would otherwise hide in
        // files with CR LF ends.
        std::size_t stop = end;
        if (stop > start && text[stop - 1] == '\r')
            --stop;
        const std::string_view piece(text.data() + start, stop - start);
        start = end + 1;
        ++number;
        if (continued) {
            const std::size_t first = piece.find_first_not_of(" \t");
            const std::size_t last = piece.find_last_not_of(" \t");
            if (first != std::string_view::npos)
                lines.back().second.append(piece.substr(first, last - first + 1));
        } else {
            lines.emplace_back(number, std::string(piece));
            const std::size_t first = piece.find_first_not_of(" \t");
            // Set only where a logical line begins, so a comment ending in a backslash does not
            // swallow the line after it.
            comment = first != std::string_view::npos && piece[first] == ';';
        }
        // Only hex lists end in '\': a text value ends with its quote.
        std::string& joined = lines.back().second;
        continued = !joined.empty() && joined.back() == '\\' && !comment;
        if (continued)
            joined.pop_back();
    }

    std::vector<Change> parsed;
    bool haveHeader = false, haveKey = false;
    HKEY root = nullptr;
    std::string path;
    for (const auto& [line, raw] : lines) {
        const std::string content = Trim(raw);
        auto fail = [&, at = line](const std::string& what) {
            *error = "line " + std::to_string(at) + ": " + what;
            return false;
        };
        // Stands before the header test, so blank lines and comments may come ahead of the header.
        if (content.empty() || content[0] == ';')
            continue;
        if (!haveHeader) {
            if (content != kHeader)
                return fail(std::string("the file must begin with \"") + kHeader + "\"");
            haveHeader = true;
            continue;
        }
        if (content[0] == '[') {
            if (content.back() != ']')
                return fail("a key line must end with ]");
            const bool remove = content.size() > 1 && content[1] == '-';
            // The length leaves out the brackets and the dash: [-HKCU\a] gives HKCU\a. The closing
            // bracket was checked above, so the lengths cannot go below zero.
            const std::string name =
                content.substr(remove ? 2 : 1, content.size() - (remove ? 3 : 2));
            // root and path outlive this line: the value lines that follow take their key from
            // them.
            if (!ParseKeyName(name, &root, &path))
                return fail("unknown root in [" + name +
                            "]; use HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE");
            if (KeyDepth(path) > kMaxKeyDepth)
                return fail("the key is more than " + std::to_string(kMaxKeyDepth) +
                            " levels deep");
            parsed.push_back({remove ? Change::DeleteTree : Change::CreateKey,
                              root,
                              path,
                              "",
                              REG_NONE,
                              {},
                              line});
            // After a deleted key, value lines are refused until another key line opens a key.
            haveKey = !remove;
            continue;
        }
        if (!haveKey)
            return fail("a value line must follow a key line");
        // ParseData fills in the type and data, or turns this into a DeleteValue.
        Change change{Change::SetValue, root, path, "", REG_NONE, {}, line};
        std::size_t pos = 0;
        if (content[0] == '@') {
            pos = 1;
        } else if (content[0] == '"') {
            std::string what;
            if (!ReadQuoted(content, &pos, &change.name, &what))
                return fail(what);
        } else {
            return fail("a value line starts with a quoted name or @");
        }
        const std::string rest = Trim(content.substr(pos));
        if (rest.empty() || rest[0] != '=')
            return fail("= must follow the value name");
        std::string what;
        if (!ParseData(Trim(rest.substr(1)), &change, &what))
            return fail(what);
        parsed.push_back(std::move(change));
    }
    // Reached when there was no line with content, as in an empty file or one of comments only.
    if (!haveHeader) {
        *error = std::string("line 1: the file must begin with \"") + kHeader + "\"";
        return false;
    }
    *changes = std::move(parsed);
    return true;
}

} // namespace regtext
