// Override variables read only in a process that runs with the user's own
// privileges (see Environment.h).
#include "platform/core/Environment.h"

#include <cstdlib>
#include <string_view>
#include <sys/auxv.h>

extern char** environ;

namespace environment {

bool Elevated() {
    return getauxval(AT_SECURE) != 0;
}

std::string Override(const char* name) {
    // secure_getenv answers nullptr in a secure start whatever the variable holds.
    const char* value = secure_getenv(name);
    return value ? std::string(value) : std::string();
}

namespace {

bool IsLoaderVariable(std::string_view name) {
    if (name == "QT_QPA_PLATFORM")
        return false;
    for (const std::string_view prefix : {"QT_", "QML", "GTK_", "GIO_", "FONTCONFIG_", "LD_"})
        if (name.starts_with(prefix))
            return true;
    return name.starts_with("XDG_") && name.ends_with("_DIRS");
}

} // namespace

std::vector<std::string> ClearLoaderVariables() {
    std::vector<std::string> names;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (IsLoaderVariable(name))
            names.emplace_back(name);
    }
    for (const std::string& name : names)
        ::unsetenv(name.c_str());
    return names;
}

} // namespace environment
