// PKCE values over OpenSSL's random source and SHA-256 (see Pkce.h).
#include "platform/oauth/Pkce.h"

#include "platform/core/Base64.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace oauth {

// Encoding lengthens the result: 32 bytes give 43 characters, all of which Escape leaves
// unchanged.
std::string RandomToken(std::size_t bytes) {
    std::string raw(bytes, '\0');
    // RAND_bytes reports failure as 0 or -1, so only 1 may pass.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        return std::string();
    return base64::Encode(raw, base64::Alphabet::Url);
}

std::string S256Challenge(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    // The length is given explicitly because a raw digest may contain zero bytes.
    return base64::Encode(std::string(reinterpret_cast<const char*>(digest), sizeof digest),
                          base64::Alphabet::Url);
}

} // namespace oauth
