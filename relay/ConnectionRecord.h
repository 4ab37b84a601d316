// ConnectionRecord: what the relay did with one connection, for the connection
// log and the Connections window. The connection's own thread fills it while it
// routes and relays and hands it to the router when the connection has ended
// (or was turned away). It never holds a byte of the mail or a login.
#pragma once

#include "platform/core/WinTypes.h"

#include <chrono>
#include <cstdint>
#include <string>

enum class ConnectionOutcome {
    Relayed,         // the bytes went both ways until both sides ended
    RefusedNonLocal, // the peer is not this machine
    NoProvider,      // no current provider, or auto-selection found none
    SelfConnection,  // the provider's server is this relay itself
    ConnectFailed,   // the provider's server could not be reached
    ThreadFailed,    // a thread for the connection could not be started
    TlsFailed,       // the server could not be reached securely
    OtherUser,       // the provider has a sign-in and the peer runs as another user
    NotSmtp,         // the mail program's first line was an HTTP request
    SignInRefused,   // the server refused the relay's login
    SignInFailed,    // the relay could not sign in: no login kept, no keyring, no mechanism
};

// The outcome's word in the log: "relayed", "refused non-local", "no provider",
// "self-connection", "connect failed", "thread failed", "tls failed", "other user",
// "not smtp", "sign-in refused", "sign-in failed".
const char* OutcomeWord(ConnectionOutcome outcome);

// The connection security's word: "none", "SSL/TLS", "STARTTLS", or "unknown N".
std::string SecurityWord(DWORD security);

struct ConnectionRecord {
    std::uint64_t id = 0; // the connection's number in this process, from 1
    std::chrono::system_clock::time_point accepted; // when the listener accepted it
    std::string peerAddress;                        // the mail program's address (HostAddress.h)
    WORD peerPort = 0;                              // and its port (host byte order)
    WORD localPort = 0;                             // the relay's port it came to
    std::string provider;                           // the provider routed to; empty when none
    std::string why;                   // why that provider: "fixed", connection "Home Wi-Fi",
                                       // network block 10.0.0.0/8 matched 10.1.2.3,
                                       // domain office.example.com matched pc17.office.example.com,
                                       // or "none"; empty when routing never got that far
    std::string server;                // the server connected to (as entered); empty when none
    std::string serverAddress;         // the server's address connected to; empty when none
    UINT serverPort = 0;               // and its port; 0 when none
    DWORD security = 0;                // the connection security used (Provider::security)
    std::uint64_t bytesFromClient = 0; // bytes relayed from the mail program to the server
    std::uint64_t bytesToClient = 0;   // bytes relayed from the server to the mail program
    std::chrono::milliseconds duration{0}; // from the accept to the end
    ConnectionOutcome outcome = ConnectionOutcome::Relayed;
    UINT stringId = 0;   // the text of the refusal (its box, else its reply); 0 when relayed
    std::string reason;  // why the server could not be reached: "the connection was refused"
                         // and the like (string-table causes); empty otherwise
    std::string program; // the mail program's command name; filled by the log, not the relay
};
