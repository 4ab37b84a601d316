// SecureStart: the set-up of a routed connection's leg to the provider's server,
// before its bytes are relayed: its encryption and, for a provider with a
// sign-in, the relay's own login. The mail program talks plain SMTP to the relay
// on this machine; the leg that crosses the network is encrypted and the
// server's certificate verified for the server's name as entered.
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
//   sign-in    with either security, the relay reads the greeting itself and
//              passes it on; on the mail program's EHLO (or HELO) it sends EHLO,
//              secures the leg as above, sends EHLO again over it and signs in
//              (AUTH PLAIN when offered, else LOGIN) before anything else is
//              sent. The mail program then gets the server's last EHLO reply
//              with its AUTH and STARTTLS lines replaced by "AUTH PLAIN LOGIN";
//              its own AUTH is answered locally with 235 and dropped, and a
//              further EHLO is answered locally the same way.
//
// A server that answers STARTTLS's plain greeting with TLS, or says nothing for
// kSilenceLimitMs on port 465, expects SSL/TLS from the first byte; one that
// greets in plain text where SSL/TLS was chosen wants STARTTLS: each is
// refused at once with a text that says which to choose.
// The set-up ends at a command boundary: the mail program's first command that
// goes to the server, and what came behind it, are handed to the pumps, which
// send them on. From then on they keep the mail program's STARTTLS from the
// server and edit every later EHLO reply as above (see CommandTracker.h); a
// mail program's AUTH after the set-up goes to the server, which has had the
// relay's login.
// A mail program that sends STARTTLS itself during the set-up gets the 454 line
// and may go on; an EHLO or HELO whose argument holds a CR, LF or NUL gets 501.
// A first line that is an HTTP request ends the connection with nothing passed
// on. Nothing is sent to the server in the clear after its answer to STARTTLS,
// and nothing that came before the handshake is taken as part of the encrypted
// conversation. The server's answers and the handshakes during the whole
// set-up share one limit (kSecureAnswerLimitMs from the connect on, not counting
// the time the relay waits for the mail program), and a mail program that
// closes while the relay waits for the server ends the set-up at once.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <string>

class CAcceptedSocket;
class COnwardSocket;
struct Login;

// How long, in all, the server may take over its answers and the handshake
// while the connection is set up.
constexpr std::uint32_t kSecureAnswerLimitMs = 60000;
// How long a server on port 465 may stay silent before its greeting when
// STARTTLS was chosen: a server there that says nothing waits for a handshake.
constexpr std::uint32_t kSilenceLimitMs = 10000;
// How long the mail program may take over its first command, and over each one
// after it during the set-up.
constexpr std::uint32_t kClientCommandLimitMs = 300000;

struct SecureStart {
    enum Kind {
        Ready,         // the connection is set up: relay its bytes
        Refused,       // it could not be secured: refusal is the string id of the reason
        Ended,         // the mail program left, or the server turned the connection away itself
        NotSmtp,       // the mail program's first line was an HTTP request: nothing went on
        SignInRefused, // the relay's login failed: refusal is the text's id, detail the
                       // server's reply line when it gave one
    } kind = Ready;
    UINT refusal = 0;
    std::string detail;
    std::uint64_t fromClient = 0; // bytes the mail program sent during the set-up
    std::uint64_t toClient = 0;   // bytes it was sent during the set-up
    // Ready: the mail program's first command for the server and whatever it
    // sent behind it (counted in fromClient), for the pumps to send on; and the
    // replies the server owes besides those to it (1: its greeting, which goes
    // through the relay). The pumps' tracker starts from here.
    std::string pending;
    int owed = 0;
};

// Sets up the connection to the server known as serverName, connected as
// server, for client, in the way security says: kSecuritySslTls or
// kSecurityStartTls (the caller refuses any other value before it connects),
// signing in as login when one is given (else the mail program's own login
// passes through). Blocks in the sockets' calls.
// Either socket may be closed or used up afterwards only when the result is not
// Ready; the caller then closes both.
SecureStart StartSecurely(CAcceptedSocket& client, COnwardSocket& server,
                          const std::string& serverName, WORD port, DWORD security,
                          Login* login = nullptr);
