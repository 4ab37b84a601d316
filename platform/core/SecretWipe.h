// SecretWipe: overwriting a secret (a password, a token) that is no longer
// needed, so that no copy lingers in memory given back. A plain overwrite of
// memory about to be freed may be left out by the compiler; this one is not.
#pragma once

#include <string>

// Overwrites every byte of secret with zeros, then empties it.
void WipeSecret(std::string& secret);
