// Overwriting a secret that is no longer needed (see SecretWipe.h).
#include "platform/core/SecretWipe.h"

#include <string.h>

void WipeSecret(std::string& secret) {
    ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}
