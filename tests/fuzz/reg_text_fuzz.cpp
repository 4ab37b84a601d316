// Fuzz target for the parser of registry export files, which corvex-reg runs
// for an administrator (as root, from the package's scripts too) on files that
// anyone may have written. The input is the file. A mistake must give no
// changes and an error that names its line; a file that parses gives keys of
// the two roots within the depth limit, and each value it sets parses back to
// the same value when written out again.
#include "tools/corvex-reg/RegText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The value written out under its key and parsed again.
void CheckRoundTrip(const regtext::Change& change) {
    const std::string text = std::string(regtext::kHeader) + "\r\n\r\n[" +
                             regtext::KeyName(change.root, change.path) + "]\r\n" +
                             regtext::ValueLine(change.name, change.type, change.data) + "\r\n";
    std::vector<regtext::Change> again;
    std::string error;
    Check(regtext::Parse(text, &again, &error));
    Check(again.size() == 2 && again[1].kind == regtext::Change::SetValue);
    Check(again[1].root == change.root && again[1].path == change.path);
    Check(again[1].name == change.name && again[1].type == change.type &&
          again[1].data == change.data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string contents(reinterpret_cast<const char*>(data), size);
    std::vector<regtext::Change> changes;
    std::string error;
    if (!regtext::Parse(contents, &changes, &error)) {
        Check(changes.empty());
        Check(error.rfind("line ", 0) == 0);
        return 0;
    }
    for (const regtext::Change& change : changes) {
        Check(change.root == HKEY_CURRENT_USER || change.root == HKEY_LOCAL_MACHINE);
        Check(regtext::KeyDepth(change.path) <= kMaxKeyDepth);
        Check(change.line >= 1);
        if (change.kind == regtext::Change::SetValue)
            CheckRoundTrip(change);
    }
    return 0;
}
