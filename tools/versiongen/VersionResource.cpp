// Parsing of the version text and writing of the binary version block.
#include "tools/versiongen/VersionResource.h"

#include <cstdlib>
#include <sstream>

namespace {

// ---- text format -----------------------------------------------------------

std::string Trim(const std::string& s) {
    // Carriage return counts as blank, so files with CRLF line ends parse like those with plain
    // LF.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Base 0 lets the prefix choose the base: "0x10" is 16, "16" is 16 and "010" is octal 8. value is
// written only on success.
bool ParseNumber(const std::string& word, std::uint32_t& value) {
    if (word.empty())
        return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
    // A word without digits leaves end at its start, so this test catches it along with trailing
    // junk. Overflow makes strtoull return its maximum, which the range test refuses. A leading
    // minus needs its own test because strtoull accepts it and wraps the result.
    if (*end != '\0' || v > 0xFFFFFFFFull || word[0] == '-')
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool ParseVersion(const std::string& word, std::uint16_t (&parts)[4]) {
    std::istringstream in(word);
    std::string part;
    int count = 0;
    while (std::getline(in, part, '.')) {
        std::uint32_t v = 0;
        // The count is tested first, so a fifth number is refused before it could be stored past
        // the array. An empty part, as in "1..2.3", fails in ParseNumber. Parts before a bad one
        // have already been stored.
        if (count == 4 || !ParseNumber(part, v) || v > 0xFFFF)
            return false;
        parts[count++] = static_cast<std::uint16_t>(v);
    }
    return count == 4;
}

// A quoted text with \" and \\ escapes; rest must be empty after it.
bool ParseQuoted(const std::string& s, std::string& text) {
    if (s.size() < 2 || s.front() != '"')
        return false;
    text.clear();
    std::size_t i = 1;
    for (; i < s.size(); ++i) {
        if (s[i] == '\\') {
            // A backslash must be followed by a quote or another backslash; any other escape is an
            // error, not literal text. The ++i below takes the escaped character, so an escaped
            // quote doesn't end the text.
            if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\'))
                return false;
            text += s[++i];
        } else if (s[i] == '"') {
            break;
        } else {
            text += s[i];
        }
    }
    // True only if the loop stopped at a quote that is the last character. Without a closing quote
    // i equals s.size(), and with text after it i is smaller than required. For "" the loop stops
    // at once with i = 1, giving an empty text.
    return i == s.size() - 1;
}

// ---- binary layout ---------------------------------------------------------

bool ToUtf16(const std::string& text, std::u16string& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        std::uint32_t c = *p++;
        int extra = 0;
        if (c >= 0xF0 && c <= 0xF4) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC2 && c < 0xE0) {
            // C0 and C1 are left out because they could only start overlong forms of ASCII; they
            // fall to the next branch and are refused, as are stray continuation bytes.
            c &= 0x1F;
            extra = 1;
        } else if (c >= 0x80) {
            return false;
        }
        // Checked before the loop, which reads extra bytes without testing for the end itself.
        if (end - p < extra)
            return false;
        for (int k = 0; k < extra; ++k) {
            if ((*p & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (*p++ & 0x3F);
        }
        // Refuses values written with more bytes than they need (E0 80 AF would be 0x2F), values
        // above 0x10FFFF, and surrogates, which are not characters by themselves.
        if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        // Values above 16 bits become a surrogate pair. 0x1F600 minus 0x10000 is 0xF600; its top
        // bits 0x3D give D83D and its low ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return true;
}

// The block is first built as a tree of these and then written by Emit, since a node's length
// depends on all its children. valueLength is kept apart from value.size() because the units
// differ: the text "hi" has 6 value bytes but a valueLength of 3.
struct Node {
    std::u16string key;
    std::uint16_t type = 1;        // 0 binary, 1 text
    std::uint16_t valueLength = 0; // bytes for binary, 16-bit units for text
    std::vector<unsigned char> value;
    std::vector<Node> children;
};

void Put16(std::vector<unsigned char>& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void Put32(std::vector<unsigned char>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Pads by the size of the whole buffer, not of the node. This agrees with the node's own offsets
// only because each node starts on a multiple of 4.
void Align4(std::vector<unsigned char>& out) {
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// Appends node at the current (32-bit aligned) end of out. Its length covers the
// node and its children but not the padding that may follow it.
bool Emit(std::vector<unsigned char>& out, const Node& node) {
    const std::size_t start = out.size();
    // Placeholder for the length, filled in at the end once the children are written. For the
    // root, three words and a 15-letter key with its zero take 38 bytes, padded to 40; the 52-byte
    // value then ends at 92, where the first child starts.
    Put16(out, 0);
    Put16(out, node.valueLength);
    Put16(out, node.type);
    for (char16_t c : node.key)
        Put16(out, c);
    Put16(out, 0);
    Align4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const Node& child : node.children) {
        // Padding comes before each child, not after it, so it counts in the parent's length but
        // not in that of the preceding child, and nothing follows the last one.
        Align4(out);
        if (!Emit(out, child))
            return false;
    }
    const std::size_t length = out.size() - start;
    // The length field has 16 bits. A failure at any depth ends the whole recursion and leaves a
    // partly written out.
    if (length > 0xFFFF)
        return false;
    out[start] = static_cast<unsigned char>(length & 0xFF);
    out[start + 1] = static_cast<unsigned char>(length >> 8);
    return true;
}

Node TextNode(const std::u16string& key) {
    Node node;
    node.key = key;
    node.type = 1;
    return node;
}

} // namespace

// Works line by line, with table as the only state between lines: null outside a BLOCK, otherwise
// the string table being filled. Results are added to resource as it stands, without clearing it;
// a repeated version or number replaces the earlier one, while blocks and translations accumulate.
bool ParseVersionText(const std::string& text, VersionResource& resource, std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    VersionResource::StringTable* table = nullptr; // the open BLOCK, if any
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    while (std::getline(in, raw)) {
        // Counted before blank and comment lines are skipped, so error messages give the real
        // position in the file.
        ++lineNumber;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        const auto space = line.find_first_of(" \t");
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));

        if (word == "VALUE") {
            if (!table)
                return fail("VALUE outside a BLOCK");
            // The name ends at the first blank and so can't contain one. Trimming the remainder
            // only touches blanks outside the quotes; those inside are kept.
            const auto gap = rest.find_first_of(" \t");
            std::string value;
            if (gap == std::string::npos || !ParseQuoted(Trim(rest.substr(gap)), value))
                return fail("expected VALUE <name> \"<text>\"");
            table->values.emplace_back(rest.substr(0, gap), value);
            continue;
        }
        if (word == "END") {
            if (!table || !rest.empty())
                return fail("END without a BLOCK");
            table = nullptr;
            continue;
        }
        // VALUE and END are already handled, so any other word is an error while a block is open.
        // This also rules out nested blocks, and so tables can't grow and move its elements while
        // table points into it.
        if (table)
            return fail("expected VALUE or END inside a BLOCK");
        if (word == "BLOCK") {
            if (rest.size() != 8 || rest.find_first_not_of("0123456789abcdefABCDEF") != rest.npos)
                return fail("a BLOCK key is 8 hexadecimal digits");
            resource.tables.push_back({rest, {}});
            table = &resource.tables.back();
        } else if (word == "FILEVERSION" || word == "PRODUCTVERSION") {
            if (!ParseVersion(rest, word == "FILEVERSION" ? resource.fileVersion
                                                          : resource.productVersion))
                return fail("expected a version a.b.c.d of four numbers up to 65535");
        } else if (word == "TRANSLATION") {
            std::istringstream words(rest);
            std::string language, codePage, extra;
            std::uint32_t l = 0, c = 0;
            // Missing words stay empty and fail in ParseNumber; a third word lands in extra and is
            // refused.
            words >> language >> codePage >> extra;
            if (!extra.empty() || !ParseNumber(language, l) || !ParseNumber(codePage, c) ||
                l > 0xFFFF || c > 0xFFFF)
                return fail("expected TRANSLATION <language> <code page>");
            resource.translations.emplace_back(static_cast<std::uint16_t>(l),
                                               static_cast<std::uint16_t>(c));
        } else {
            // The remaining statements all take one 32-bit number, so the word only selects the
            // field to fill. A null pointer means that no name matched.
            std::uint32_t* field = word == "FILEFLAGSMASK" ? &resource.fileFlagsMask
                                   : word == "FILEFLAGS"   ? &resource.fileFlags
                                   : word == "FILEOS"      ? &resource.fileOS
                                   : word == "FILETYPE"    ? &resource.fileType
                                   : word == "FILESUBTYPE" ? &resource.fileSubtype
                                                           : nullptr;
            if (!field)
                return fail("unknown statement '" + word + "'");
            if (!ParseNumber(rest, *field))
                return fail("expected a 32-bit number after " + word);
        }
    }
    // Reaching the end of the text with a block still open is an error, reported with the number
    // of the last line.
    if (table)
        return fail("BLOCK '" + table->key + "' has no END");
    return true;
}

bool BuildVersionBlock(const VersionResource& r, std::vector<unsigned char>& block,
                       std::string& error) {
    auto high = [](const std::uint16_t(&v)[4]) { return std::uint32_t(v[0]) << 16 | v[1]; };
    auto low = [](const std::uint16_t(&v)[4]) { return std::uint32_t(v[2]) << 16 | v[3]; };

    Node root;
    root.key = u"VS_VERSION_INFO";
    root.type = 0;
    const std::uint32_t fixed[13] = {0xFEEF04BD,
                                     0x00010000,
                                     high(r.fileVersion),
                                     low(r.fileVersion),
                                     high(r.productVersion),
                                     low(r.productVersion),
                                     r.fileFlagsMask,
                                     r.fileFlags,
                                     r.fileOS,
                                     r.fileType,
                                     r.fileSubtype,
                                     r.fileDateMS,
                                     r.fileDateLS};
    for (std::uint32_t v : fixed)
        Put32(root.value, v);
    root.valueLength = static_cast<std::uint16_t>(root.value.size());

    Node strings = TextNode(u"StringFileInfo");
    for (const VersionResource::StringTable& table : r.tables) {
        Node tableNode;
        // The comma expression sets error and then returns false. Keys from ParseVersionText are
        // plain hex digits, so this can fail only for a resource filled in some other way.
        if (!ToUtf16(table.key, tableNode.key))
            return error = "string table key is not UTF-8", false;
        for (const auto& [name, text] : table.values) {
            Node value;
            std::u16string wide;
            if (!ToUtf16(name, value.key) || !ToUtf16(text, wide))
                return error = "text of '" + name + "' is not UTF-8", false;
            for (char16_t c : wide)
                Put16(value.value, c);
            Put16(value.value, 0);
            // Counts 16-bit units including the terminating zero. The cast may wrap for a huge
            // text, but its bytes then exceed 65535 and Emit refuses the block.
            value.valueLength = static_cast<std::uint16_t>(wide.size() + 1);
            tableNode.children.push_back(std::move(value));
        }
        strings.children.push_back(std::move(tableNode));
    }

    Node translation;
    translation.key = u"Translation";
    translation.type = 0;
    for (const auto& [language, codePage] : r.translations) {
        Put16(translation.value, language);
        Put16(translation.value, codePage);
    }
    // In bytes, since this node is binary: two translations give 8. Without translations the node
    // is still written, with an empty value.
    translation.valueLength = static_cast<std::uint16_t>(translation.value.size());
    Node vars = TextNode(u"VarFileInfo");
    vars.children.push_back(std::move(translation));

    root.children.push_back(std::move(strings));
    root.children.push_back(std::move(vars));

    // Emit aligns by the buffer's size, so the root has to start at offset 0. If Emit fails, block
    // keeps the partial bytes and must not be used.
    block.clear();
    if (!Emit(block, root))
        return error = "the version block is larger than 65535 bytes", false;
    return true;
}
