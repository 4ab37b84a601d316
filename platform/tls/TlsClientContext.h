// The parts of the TLS client that are shared by every session of the process:
// the client context (protocol floor, verification, trust store), made once,
// and the reading of a failed handshake into an outcome. Internal to
// platform/tls; the only header besides the sources that names OpenSSL types.
#pragma once

#include "platform/tls/TlsSession.h"

#include <openssl/ssl.h>

namespace tls::detail {

// The process's client context, made on first use (thread-safe): TLS 1.2 or
// later, the peer's certificate verified against the system's default trust
// store (SSL_CERT_FILE and SSL_CERT_DIR as read at that moment), renegotiation
// refused. nullptr when it cannot be made; later calls then try again.
SSL_CTX* ClientContext();

// The session cache (TlsSessionCache.cpp). Tie makes the key (which must stay
// in place while ssl lives) ssl's resumption key and offers the session kept
// under it, if any; the context's new-session call keeps what the handshake
// agrees under the key of the SSL it belongs to.
void TieToKey(SSL* ssl, const std::string* key);
void EnableSessionCache(SSL_CTX* context);

// The outcome of a handshake that failed inside the TLS machinery (not at the
// transport): the verification result first, then the reason on the calling
// thread's error queue. Leaves the error queue empty.
Outcome ClassifyFailure(const SSL* ssl);

} // namespace tls::detail
