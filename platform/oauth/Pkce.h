// Proof Key for Code Exchange (S256) and the random values of a sign-in, from
// the system's cryptographic random source.
#pragma once

#include <string>

namespace oauth {

// bytes random bytes, base64url without padding. Empty when the random source
// fails (a sign-in must then not start).
std::string RandomToken(std::size_t bytes);

// The S256 challenge of a verifier: base64url (no padding) of its SHA-256.
std::string S256Challenge(const std::string& verifier);

} // namespace oauth
