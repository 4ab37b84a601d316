// The text format of registry exports, as corvex-reg writes and reads it:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Halvane Software\Corvex\Providers\Office]
//   "Server"="smtp.office.example"        REG_SZ; \\ and \" escaped
//   "Port"=dword:0000024b                 REG_DWORD, eight hex digits
//   "Other"=hex(7):41,00,42,00            any other type or form, as its bytes
//   @="..."                               the value without a name
//   "Gone"=-                              (import) deletes the value
//   [-HKEY_CURRENT_USER\SOFTWARE\Old]     (import) deletes the key and all below it
//
// Written as UTF-8 with plain line ends. Read: UTF-8 (with or without a byte
// order mark) or UTF-16LE with its mark, CR LF or LF line ends, ';' comments,
// and hex lists continued over lines ending in '\'.
#pragma once

#include "platform/store/Registry.h"

#include <string>
#include <vector>

namespace regtext {

extern const char kHeader[]; // "Windows Registry Editor Version 5.00"

// A root and a path below it, from "HKEY_CURRENT_USER\a\b" (or "HKCU\a\b",
// "HKEY_LOCAL_MACHINE", "HKLM\..."); false when the root is not one of them.
bool ParseKeyName(const std::string& text, HKEY* root, std::string* path);
// The number of key names in a path below its root ("" is 0, "a\b" is 2).
std::size_t KeyDepth(const std::string& path);
// The full name "HKEY_...\path" of a key.
std::string KeyName(HKEY root, const std::string& path);

// One value line: name=data.
std::string ValueLine(const std::string& name, DWORD type, const std::vector<BYTE>& data);

// One change an import makes.
struct Change {
    enum Kind { CreateKey, DeleteTree, SetValue, DeleteValue };
    Kind kind;
    HKEY root;
    std::string path;
    std::string name;       // SetValue, DeleteValue
    DWORD type = REG_NONE;  // SetValue
    std::vector<BYTE> data; // SetValue
    int line;               // where it stands in the file
};

// Parses a whole file into its changes. On a mistake: false, with *error
// "line N: what is wrong", and no changes. Keys more than kMaxKeyDepth names
// deep are a mistake. Takes time in proportion to the file's size.
bool Parse(const std::string& contents, std::vector<Change>* changes, std::string* error);

} // namespace regtext
