// The process's TLS client context and the reading of handshake failures.
#include "platform/tls/TlsClientContext.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <mutex>

namespace tls::detail {

namespace {

std::mutex g_contextLock;     // guards the making of the context below
SSL_CTX* g_context = nullptr; // made once, kept until the process ends

SSL_CTX* MakeContext() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return nullptr;
    const bool ready = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
                       SSL_CTX_set_default_verify_paths(context) == 1;
    if (!ready) {
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // A renegotiation would make a write wait for the server's bytes, which only
    // the receiving thread reads; TLS 1.3 has none, and a TLS 1.2 server asking
    // for one is refused.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    EnableSessionCache(context);
    return context;
}

// A reason on the error queue that says the server speaks only older versions.
bool IsVersionReason(unsigned long error) {
    if (ERR_GET_LIB(error) != ERR_LIB_SSL)
        return false;
    switch (ERR_GET_REASON(error)) {
    case SSL_R_UNSUPPORTED_PROTOCOL:         // the server chose a version below the floor
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION: // the server found no version in common
    case SSL_R_VERSION_TOO_LOW:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
        return true;
    default:
        return false;
    }
}

} // namespace

SSL_CTX* ClientContext() {
    std::lock_guard<std::mutex> lock(g_contextLock);
    if (!g_context)
        g_context = MakeContext();
    ERR_clear_error();
    return g_context;
}

Outcome ClassifyFailure(const SSL* ssl) {
    Outcome outcome = Outcome::HandshakeFailed;
    switch (SSL_get_verify_result(ssl)) {
    case X509_V_OK:
        for (unsigned long error = ERR_get_error(); error != 0; error = ERR_get_error())
            if (IsVersionReason(error))
                outcome = Outcome::ProtocolTooOld;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        outcome = Outcome::CertificateExpired;
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        outcome = Outcome::HostMismatch;
        break;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
    case X509_V_ERR_INVALID_CA:
        outcome = Outcome::CertificateUntrusted;
        break;
    default:
        break; // a damaged certificate, a bad signature, a wrong purpose ...
    }
    ERR_clear_error();
    return outcome;
}

} // namespace tls::detail
