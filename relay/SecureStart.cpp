// Securing the leg to the provider's server (see SecureStart.h).
#include "relay/SecureStart.h"

#include "providers/Provider.h"
#include "relay/CAcceptedSocket.h"
#include "relay/COnwardSocket.h"
#include "relay/SmtpLines.h"
#include "relay/SocketEntryTable.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

namespace {

SecureStart Refuse(UINT id) {
    return SecureStart{SecureStart::Refused, id};
}

constexpr SecureStart kEnded{SecureStart::Ended, 0};
constexpr SecureStart kReady{SecureStart::Ready, 0};

UINT ReasonOf(tls::Outcome outcome) {
    switch (outcome) {
    case tls::Outcome::CertificateUntrusted:
        return IDS_SECURE_UNTRUSTED;
    case tls::Outcome::CertificateExpired:
        return IDS_SECURE_EXPIRED;
    case tls::Outcome::HostMismatch:
        return IDS_SECURE_HOST_MISMATCH;
    case tls::Outcome::ProtocolTooOld:
        return IDS_SECURE_PROTOCOL_TOO_OLD;
    case tls::Outcome::ConnectionClosed:
        return IDS_SECURE_CLOSED;
    case tls::Outcome::Established:
    case tls::Outcome::HandshakeFailed:
        break;
    }
    return IDS_SECURE_HANDSHAKE_FAILED;
}

// The name this machine gives in EHLO when the mail program gave none.
std::string OwnName() {
    char name[256] = {};
    if (SocketEntries().gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

bool SendText(CSimpleSocket& socket, const std::string& text) {
    return socket.SendChunk(text.data(), static_cast<int>(text.size()), false);
}

// Reads the mail program's next command, answering its own STARTTLS with the
// 454 line for as long as it sends it. Line: the command (empty for a line over
// the limit, whose bytes stay in the reader). False when the mail program left.
bool NextCommand(LineReader& fromClient, CAcceptedSocket& client, std::string& line) {
    for (;;) {
        const LineReader::Result got = fromClient.ReadLine(line);
        if (got == LineReader::Result::Ended)
            return false;
        if (got == LineReader::Result::TooLong || CommandVerb(line) != "STARTTLS")
            return true;
        if (!SendText(client, LoadResourceString(IDS_REPLY_TLS_NOT_AVAILABLE) + "\r\n"))
            return false;
    }
}

SecureStart StartTlsExchange(CAcceptedSocket& client, COnwardSocket& server,
                             const std::string& serverName) {
    LineReader fromServer(server);
    LineReader fromClient(client);
    std::string greeting;
    if (!fromServer.ReadReply(greeting))
        return Refuse(IDS_SECURE_CLOSED);
    if (!SendText(client, greeting))
        return kEnded;
    if (ReplyCode(greeting) != 220)
        return kEnded; // the server turned the connection away; the mail program has its word

    client.SetReceiveLimit(kClientCommandLimitMs);
    std::string first;
    if (!NextCommand(fromClient, client, first))
        return kEnded;
    const std::string verb = CommandVerb(first);
    const bool greets = verb == "EHLO" || verb == "HELO";
    // A mail program's EHLO without a name gets this machine's, as any other
    // first command does.
    std::string name = greets ? CommandArgument(first) : std::string();
    if (name.empty())
        name = OwnName();

    std::string reply;
    if (!SendText(server, "EHLO " + name + "\r\n") || !fromServer.ReadReply(reply))
        return Refuse(IDS_SECURE_CLOSED);
    if (ReplyCode(reply) != 250 || !OffersExtension(reply, "STARTTLS"))
        return Refuse(IDS_SECURE_NOT_OFFERED);
    if (!SendText(server, "STARTTLS\r\n") || !fromServer.ReadReply(reply))
        return Refuse(IDS_SECURE_CLOSED);
    if (ReplyCode(reply) != 220)
        return Refuse(IDS_SECURE_REFUSED);
    // Bytes that came with the answer were sent before the handshake, in the
    // clear: whoever sent them, they must not pass for the server's.
    if (fromServer.HasRest())
        return Refuse(IDS_SECURE_HANDSHAKE_FAILED);

    const tls::Outcome outcome = server.StartTls(serverName);
    if (outcome != tls::Outcome::Established)
        return Refuse(ReasonOf(outcome));

    // From here on the server socket encrypts everything.
    LineReader fromSecureServer(server);
    if (!SendText(server, first + (greets ? std::string() : fromClient.TakeRest())) ||
        (greets && !fromSecureServer.ReadReply(reply)))
        return Refuse(IDS_SECURE_CLOSED);
    if (!greets)
        return kReady; // the server's answer to the command goes through the relay
    if (!SendText(client, WithoutExtension(reply, "STARTTLS") + fromSecureServer.TakeRest()))
        return kEnded;

    std::string next;
    if (!NextCommand(fromClient, client, next))
        return kEnded;
    if (!SendText(server, next + fromClient.TakeRest()))
        return Refuse(IDS_SECURE_CLOSED);
    return kReady;
}

} // namespace

SecureStart StartSecurely(CAcceptedSocket& client, COnwardSocket& server,
                          const std::string& serverName, DWORD security) {
    server.SetReceiveLimit(kSecureAnswerLimitMs);
    SecureStart result;
    if (security == kSecuritySslTls) {
        const tls::Outcome outcome = server.StartTls(serverName);
        result = outcome == tls::Outcome::Established ? kReady : Refuse(ReasonOf(outcome));
    } else {
        result = StartTlsExchange(client, server, serverName);
    }
    if (result.kind == SecureStart::Ready) {
        // Relayed connections wait as long as their peers do.
        server.SetReceiveLimit(0);
        client.SetReceiveLimit(0);
    }
    return result;
}
