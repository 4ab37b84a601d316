// Override variables read only in a process that runs with the user's own
// privileges (see Environment.h).
#include "platform/core/Environment.h"

#include <cstdlib>
#include <sys/auxv.h>

namespace environment {

bool Elevated() {
    return getauxval(AT_SECURE) != 0;
}

std::string Override(const char* name) {
    // secure_getenv answers nullptr in a secure start whatever the variable holds.
    const char* value = secure_getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace environment
