// SecureStart: the encryption of a routed connection's leg to the provider's
// server, before its bytes are relayed. The mail program talks plain SMTP to
// the relay on this machine; the leg that crosses the network is encrypted and
// the server's certificate verified for the server's name as entered.
//
//   SSL/TLS    the handshake comes first; the mail program then gets the
//              server's greeting through it.
//   STARTTLS   the server's greeting goes to the mail program; on its EHLO (or
//              HELO) the relay sends EHLO with the same argument in the clear,
//              requires STARTTLS among the extensions, sends STARTTLS, makes
//              the handshake, sends the mail program's line again, now
//              encrypted, and hands that reply to the mail program without
//              STARTTLS in it. A first command other than EHLO or HELO starts
//              the same with this machine's name, and then goes to the server.
//
// A mail program that sends STARTTLS itself, before its EHLO or as the command
// after it, gets the 454 line and may go on. Nothing is sent to the server in
// the clear after its answer to STARTTLS, and nothing that came before the
// handshake is taken as part of the encrypted conversation.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <string>

class CAcceptedSocket;
class COnwardSocket;

// How long the server may take over each answer and the handshake while the
// connection is secured.
constexpr std::uint32_t kSecureAnswerLimitMs = 60000;
// How long the mail program may take over its first command, and over the one
// after its EHLO reply.
constexpr std::uint32_t kClientCommandLimitMs = 300000;

struct SecureStart {
    enum Kind {
        Ready,   // the connection is encrypted: relay its bytes
        Refused, // it could not be: refusal is the string id of the reason
        Ended,   // the mail program left, or the server turned the connection away itself
    } kind = Ready;
    UINT refusal = 0;
};

// Secures the connection to the server known as serverName, connected as
// server, for client, in the way security says: kSecuritySslTls or
// kSecurityStartTls (the caller refuses any other value before it connects).
// Blocks in the sockets' calls.
// Either socket may be closed or used up afterwards only when the result is not
// Ready; the caller then closes both.
SecureStart StartSecurely(CAcceptedSocket& client, COnwardSocket& server,
                          const std::string& serverName, DWORD security);
