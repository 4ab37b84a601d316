// The secrets file: the fallback for a machine where no Secret Service answers,
// used only when the user chose it (the file exists). The file is
// $XDG_CONFIG_HOME/corvex/secrets, mode 0600 in a folder of mode 0700, both the
// user's own. A link in place of the file or of the corvex folder is never
// followed, and a file or folder that another user owns, or that others may
// read, is refused: the call fails with a detail naming the path and why.
//
// One line a secret: list ("user" or "shared"), provider, kind and secret,
// separated by tabs, each escaped as secrets::text::Escape does; lines that
// begin with '#' are comments. Every change writes a new file beside the old
// one and renames it into place, so a reader sees the old file or the new,
// never a part.
#pragma once

#include "platform/keyring/Secrets.h"

#include <functional>
#include <string>
#include <vector>

namespace secrets::file {

struct Entry {
    SecretKey key;
    std::string secret;
};

// Whether the file exists (a link there counts: using it is refused later).
bool Chosen();

// Makes the folder and an empty file when they are missing; Ok also when the
// file was chosen before. Failed, with the reason, for a link, a file or folder
// of another user, or one that others may read.
Result Choose();

// Every entry of the file: Ok with none when the file is not chosen.
Result Read(std::vector<Entry>& entries);

// Reads the entries, lets change alter them and writes the result back as one
// replacement of the whole file, while other changes (of this process or
// another) wait. Nothing is written when change returns false. NoService when
// the file is not chosen.
Result Update(const std::function<bool(std::vector<Entry>&)>& change);

} // namespace secrets::file
