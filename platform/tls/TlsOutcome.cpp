// The sentences that tell the user why an encrypted connection was not made.
#include "platform/tls/TlsSession.h"

namespace tls {

// Turns a handshake outcome into text to show the user, with hostName put in exactly as the caller
// gave it. The text starts in lower case and has no full stop, so it can follow other words.
std::string Describe(Outcome outcome, const std::string& hostName) {
    switch (outcome) {
    case Outcome::Established:
        return "";
    case Outcome::CertificateUntrusted:
        return "the certificate of " + hostName + " is not from a trusted issuer";
    case Outcome::CertificateExpired:
        return "the certificate of " + hostName + " has expired or is not yet valid";
    case Outcome::HostMismatch:
        return "the certificate is not valid for " + hostName;
    case Outcome::ProtocolTooOld:
        return hostName + " offers no encryption of TLS 1.2 or later";
    case Outcome::HandshakeFailed:
        return "the encrypted connection to " + hostName + " could not be set up";
    case Outcome::ConnectionClosed:
        return hostName + " closed the connection before it was encrypted";
    }
    // Reached only when outcome holds none of the listed values; it reads like HandshakeFailed.
    return "the encrypted connection to " + hostName + " could not be set up";
}

} // namespace tls
