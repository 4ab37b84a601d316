// The values of HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run,
// kept as desktop entries in the autostart folder (locations::AutostartDir()),
// which the desktop reads at login.
//
// Value N with the program path P is the file N.desktop:
//   [Desktop Entry]
//   Type=Application
//   Name=N
//   Comment=Starts N at login
//   Icon=F              (F the file name of P, the name of its themed icon;
//                        no Icon line when P ends with "/")
//   Exec="P"            (P quoted and escaped as desktop entries require)
//   X-Corvex-Run=true   (marks the entries this store made)
// Reading N gives P back exactly, as a REG_SZ with its terminating zero;
// deleting N removes the file. Only entries carrying the mark are values:
// other programs' entries are neither shown nor changed nor removed. Names are
// matched without letter case, like every value name of the store.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/store/KeyBackend.h"
#include "platform/store/StatusCodes.h"

#include <memory>
#include <string>
#include <vector>

namespace autostart {

// The Run key as a backend of the registry functions (KeyBackend.h): one key,
// named by any KeyId, holding one value per entry (value name N, the entry's
// file N.desktop, the program as REG_SZ). Only REG_SZ is written; the text
// ends at the first zero byte; an entry of another program under that file
// name is refused (ERROR_ACCESS_DENIED); an entry file is replaced in one
// step; values are listed in the order of names without letter case. It has
// no subkeys: a path below it is not found, and cannot be made or deleted
// (ERROR_ACCESS_DENIED for making), and the key itself is not deleted
// (ERROR_ACCESS_DENIED). It may be written whenever its folder can be. The
// object lives as long as the process.
std::shared_ptr<KeyBackend> Backend();

// The desktop entry text for a value, and back: the name and program path of
// an entry that carries the mark (false for any other text).
std::string EntryText(const std::string& name, const std::string& program);
bool ParseEntry(const std::string& text, std::string* program);

} // namespace autostart
