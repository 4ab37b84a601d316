// The content of a version block and its binary form. The build describes the
// program's version block in a small text file (res/version.txt); this turns that
// text into the standard binary version-resource layout that the version functions
// in platform/core read back:
//
//   VS_VERSION_INFO          binary node, value = the 52-byte fixed record
//     StringFileInfo         text node
//       <lang+code page>     one string table per translation, key as 8 hex digits
//         <name> = <text>    text nodes, value UTF-16 with its terminating zero
//     VarFileInfo            text node
//       Translation          binary node, value = pairs of 16-bit language, code page
//
// Every node starts with three 16-bit words (total length, value length, type:
// 0 binary, 1 text) and a UTF-16 key with its terminating zero; value and children
// start on 32-bit boundaries. All numbers are little-endian.
//
// Text file format, one statement a line; '#' starts a comment line:
//   FILEVERSION 1.1.0.1          PRODUCTVERSION 1.1.0.1
//   FILEFLAGSMASK 0x3F           FILEFLAGS 0x0
//   FILEOS 0x4                   FILETYPE 0x1          FILESUBTYPE 0x0
//   BLOCK 040904b0               starts a string table (until END)
//   VALUE CompanyName "text"     inside a block; \" and \\ escape, text is UTF-8
//   END
//   TRANSLATION 0x0409 0x04B0    one entry of the translation table
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VersionResource {
    struct StringTable {
        std::string key;                                         // e.g. "040904b0"
        std::vector<std::pair<std::string, std::string>> values; // name, text (UTF-8)
    };

    std::uint16_t fileVersion[4] = {0, 0, 0, 0};    // a.b.c.d
    std::uint16_t productVersion[4] = {0, 0, 0, 0}; // a.b.c.d
    std::uint32_t fileFlagsMask = 0x3F;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOS = 0x4;   // 32-bit Windows
    std::uint32_t fileType = 0x1; // application
    std::uint32_t fileSubtype = 0;
    std::uint32_t fileDateMS = 0;
    std::uint32_t fileDateLS = 0;
    std::vector<StringTable> tables;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations; // language, code page
};

// Parses the text format above into resource. On a malformed line returns false
// and sets error to "line N: <what is wrong>"; resource is then incomplete.
bool ParseVersionText(const std::string& text, VersionResource& resource, std::string& error);

// The binary version block for resource. Fails (false, error set) only when the
// block would exceed the 16-bit length of its root node or a text is not UTF-8.
bool BuildVersionBlock(const VersionResource& resource, std::vector<unsigned char>& block,
                       std::string& error);
