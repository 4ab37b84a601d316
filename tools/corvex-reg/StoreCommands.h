// The commands of corvex-reg on the store. Each returns the process exit code
// (0 done, 1 failed) and writes its one-line error to standard error.
#pragma once

#include <cstdio>
#include <string>

namespace storecmd {

// Prints the key's values in the export format, then one line per subkey: its
// name followed by '\'.
int Query(const std::string& key, std::FILE* out);
// Creates the key where needed and sets the value.
int AddDword(const std::string& key, const std::string& name, const std::string& number);
int AddText(const std::string& key, const std::string& name, const std::string& text);
// Deletes one value, or (without a name) the key, which must have no subkeys.
int Delete(const std::string& key, const std::string* name);
// Writes the key and everything below it in the export format.
int Export(const std::string& key, std::FILE* out);
// Applies a file in the export format ("-" is standard input) as one
// transaction per store file: a file with a mistake, one that is not a regular
// file or is over 64 MiB, and a change the store refuses all change nothing.
int Import(const std::string& file);

} // namespace storecmd
