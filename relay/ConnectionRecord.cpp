// The words of a connection record (see ConnectionRecord.h).
#include "relay/ConnectionRecord.h"

#include "providers/Provider.h"

// Maps the two coded values of a connection record, its outcome and its kind of security, to short
// fixed words by plain switches that keep no state. An outcome's word is a string literal, so the
// pointer stays valid for the whole run and is not to be freed.
const char* OutcomeWord(ConnectionOutcome outcome) {
    switch (outcome) {
    case ConnectionOutcome::Relayed:
        return "relayed";
    case ConnectionOutcome::RefusedNonLocal:
        return "refused non-local";
    case ConnectionOutcome::NoProvider:
        return "no provider";
    case ConnectionOutcome::SelfConnection:
        return "self-connection";
    case ConnectionOutcome::ConnectFailed:
        return "connect failed";
    case ConnectionOutcome::ThreadFailed:
        return "thread failed";
    case ConnectionOutcome::TlsFailed:
        return "tls failed";
    case ConnectionOutcome::OtherUser:
        return "other user";
    case ConnectionOutcome::NotSmtp:
        return "not smtp";
    case ConnectionOutcome::SignInRefused:
        return "sign-in refused";
    case ConnectionOutcome::SignInFailed:
        return "sign-in failed";
    }
    // Reached only by a value that matches no case; with no default in the switch, a compiler can
    // warn when a new enumerator has no word here.
    return "unknown";
}

// Returns a string by value, not a literal, because the default case builds its text: a value N
// that is none of the three constants keeps its number in decimal, so the record still shows what
// was configured.
std::string SecurityWord(DWORD security) {
    switch (security) {
    case kSecurityNone:
        return "none";
    case kSecuritySslTls:
        return "SSL/TLS";
    case kSecurityStartTls:
        return "STARTTLS";
    default:
        return "unknown " + std::to_string(security);
    }
}
