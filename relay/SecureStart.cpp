// Setting up the leg to the provider's server (see SecureStart.h).
#include "relay/SecureStart.h"

#include "providers/Provider.h"
#include "relay/CAcceptedSocket.h"
#include "relay/COnwardSocket.h"
#include "relay/ServerSignIn.h"
#include "relay/SmtpLines.h"
#include "relay/SocketEntryTable.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <chrono>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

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

bool Greets(const std::string& verb) {
    return verb == "EHLO" || verb == "HELO";
}

// One connection's set-up exchange.
class SetUp {
public:
    SetUp(CAcceptedSocket& client, COnwardSocket& server, const std::string& serverName, WORD port,
          DWORD security, Login* login)
        : m_client(client), m_server(server), m_serverName(serverName), m_port(port),
          m_security(security), m_login(login), m_fromClient(client),
          m_serverDeadline(Clock::now() + std::chrono::milliseconds(kSecureAnswerLimitMs)) {}

    SecureStart Run();

private:
    SecureStart Result(SecureStart::Kind kind, UINT refusal = 0, std::string detail = {}) const {
        return SecureStart{kind, refusal, std::move(detail), m_fromClient.Received(), m_toClient,
                           {},   0};
    }
    // A mail program that has gone is not told, and nobody is shown a box for it.
    SecureStart Refuse(UINT id) const {
        return m_client.HasEnded() ? Ended() : Result(SecureStart::Refused, id);
    }
    SecureStart Ended() const { return Result(SecureStart::Ended); }
    SecureStart Ready() const { return Result(SecureStart::Ready); }

    bool ToClient(const std::string& text);
    bool ToServer(const std::string& text);
    // A reader of the server's side; a new one after the handshake, so that
    // nothing received before it counts as encrypted.
    LineReader& NewServerReader();
    tls::Outcome Handshake();
    // Reads the mail program's next command, answering during the set-up what
    // it must not pass on: its own STARTTLS (454, for as long as it sends it)
    // and an EHLO or HELO with a bare control in its argument (501). Line: the
    // command (empty for a line over the limit, whose bytes stay in the
    // reader). False when the mail program left.
    bool NextCommand(std::string& line);
    // The server's greeting, read for the STARTTLS exchange. 0, or the reason
    // to refuse: a server that speaks TLS at once, or (on the SSL/TLS port
    // 465) stays silent, expects SSL/TLS from the first byte.
    UINT ReadGreeting(std::string& greeting);
    // Sends EHLO name to the server and reads its reply; false when it closed.
    bool Hello(const std::string& name, std::string& reply);
    // Hands the mail program's command, with whatever followed it, to the pumps:
    // the set-up is over.
    SecureStart Relay(const std::string& command);
    // Gives the mail program its EHLO reply (offered; its first line alone for
    // a HELO) and answers its commands until the first that goes to the server.
    SecureStart AnswerUntilRelayed(const std::string& offered, bool helo);

    CAcceptedSocket& m_client;
    COnwardSocket& m_server;
    const std::string& m_serverName;
    const WORD m_port; // the server's
    const DWORD m_security;
    Login* const m_login; // the relay's own login; nullptr: the mail program's
    LineReader m_fromClient;
    std::optional<LineReader> m_fromServer;
    Clock::time_point m_serverDeadline; // the server's answers must all come before it
    std::uint64_t m_toClient = 0;       // bytes sent to the mail program
};

bool SetUp::ToClient(const std::string& text) {
    if (!m_client.SendChunk(text.data(), static_cast<int>(text.size()), false))
        return false;
    m_toClient += text.size();
    return true;
}

bool SetUp::ToServer(const std::string& text) {
    return m_server.SendChunk(text.data(), static_cast<int>(text.size()), false);
}

LineReader& SetUp::NewServerReader() {
    m_fromServer.emplace(m_server);
    m_fromServer->SetDeadline(m_serverDeadline);
    return *m_fromServer;
}

tls::Outcome SetUp::Handshake() {
    if (!m_server.SetReceiveLimitUntil(m_serverDeadline))
        return tls::Outcome::ConnectionClosed;
    return m_server.StartTls(m_serverName);
}

bool SetUp::NextCommand(std::string& line) {
    // The server's time does not run while the relay waits for the mail program.
    const Clock::time_point waitStarted = Clock::now();
    struct Resume {
        SetUp& setUp;
        Clock::time_point started;
        ~Resume() {
            setUp.m_serverDeadline += Clock::now() - started;
            if (setUp.m_fromServer)
                setUp.m_fromServer->SetDeadline(setUp.m_serverDeadline);
            setUp.m_server.WatchDuringSetUp(&setUp.m_client, setUp.m_serverDeadline);
        }
    } resume{*this, waitStarted};
    for (;;) {
        const LineReader::Result got = m_fromClient.ReadLine(line);
        if (got == LineReader::Result::Ended)
            return false;
        if (got == LineReader::Result::TooLong)
            return true;
        const std::string verb = CommandVerb(line);
        if (verb == "STARTTLS") {
            if (!ToClient(LoadResourceString(IDS_REPLY_TLS_NOT_AVAILABLE) + "\r\n"))
                return false;
        } else if (Greets(verb) && HasBareControl(line)) {
            if (!ToClient("501 5.5.4 Invalid character in the " + verb + " argument\r\n"))
                return false;
        } else {
            return true;
        }
    }
}

UINT SetUp::ReadGreeting(std::string& greeting) {
    // A server that waits for a handshake says nothing; on the port of SSL/TLS
    // that silence is not waited out.
    constexpr WORD kSslTlsPort = 465;
    const Clock::time_point silenceEnd = Clock::now() + std::chrono::milliseconds(kSilenceLimitMs);
    if (m_port == kSslTlsPort && silenceEnd < m_serverDeadline)
        m_fromServer->SetDeadline(silenceEnd);
    const bool spoke = m_fromServer->ReceiveMore();
    m_fromServer->SetDeadline(m_serverDeadline);
    if (!spoke)
        return m_port == kSslTlsPort && Clock::now() >= silenceEnd ? IDS_SECURE_EXPECTS_TLS
                                                                   : IDS_SECURE_CLOSED;
    // The first byte of a TLS record is its type: 20 to 23.
    const unsigned char first = static_cast<unsigned char>(m_fromServer->Peek()[0]);
    if (first >= 20 && first <= 23)
        return IDS_SECURE_EXPECTS_TLS;
    return m_fromServer->ReadReply(greeting) ? 0 : IDS_SECURE_CLOSED;
}

bool SetUp::Hello(const std::string& name, std::string& reply) {
    return ToServer("EHLO " + name + "\r\n") && m_fromServer->ReadReply(reply);
}

SecureStart SetUp::Run() {
    // Every wait for the server ends at the deadline, or at once when the mail
    // program gives up.
    m_server.WatchDuringSetUp(&m_client, m_serverDeadline);
    if (m_security == kSecuritySslTls) {
        const tls::Outcome outcome = Handshake();
        if (outcome != tls::Outcome::Established) {
            // A greeting in the clear where a handshake should be: the port
            // wants STARTTLS.
            const std::string& start = m_server.HandshakeStart();
            if (start.size() >= 3 && ReplyCode(start) >= 0)
                return Refuse(IDS_SECURE_ANSWERED_PLAIN);
            return Refuse(ReasonOf(outcome));
        }
        if (!m_login) {
            SecureStart ready = Ready(); // the greeting goes through the relay
            ready.owed = 1;
            return ready;
        }
    }
    NewServerReader();
    std::string greeting;
    if (m_security == kSecuritySslTls) {
        if (!m_fromServer->ReadReply(greeting))
            return Refuse(IDS_SECURE_CLOSED);
    } else if (const UINT refusal = ReadGreeting(greeting)) {
        return Refuse(refusal);
    }
    if (!ToClient(greeting))
        return Ended();
    if (ReplyCode(greeting) != 220)
        return Ended(); // the server turned the connection away; the mail program has its word

    m_client.SetReceiveLimit(kClientCommandLimitMs);
    std::string first;
    if (!NextCommand(first))
        return Ended();
    if (IsHttpRequestLine(first))
        return Result(SecureStart::NotSmtp);
    const std::string verb = CommandVerb(first);
    const bool greets = Greets(verb);
    // A mail program's EHLO without a name gets this machine's, as any other
    // first command does.
    std::string name = greets ? CommandArgument(first) : std::string();
    if (name.empty())
        name = OwnName();

    std::string reply;
    if (!Hello(name, reply))
        return Refuse(IDS_SECURE_CLOSED);
    if (m_security == kSecurityStartTls) {
        if (ReplyCode(reply) != 250 || !OffersExtension(reply, "STARTTLS"))
            return Refuse(IDS_SECURE_NOT_OFFERED);
        if (!ToServer("STARTTLS\r\n") || !m_fromServer->ReadReply(reply))
            return Refuse(IDS_SECURE_CLOSED);
        if (ReplyCode(reply) != 220)
            return Refuse(IDS_SECURE_REFUSED);
        // Bytes that came with the answer were sent before the handshake, in
        // the clear: whoever sent them, they must not pass for the server's.
        if (m_fromServer->HasRest())
            return Refuse(IDS_SECURE_HANDSHAKE_FAILED);
        const tls::Outcome outcome = Handshake();
        if (outcome != tls::Outcome::Established)
            return Refuse(ReasonOf(outcome));
        // From here on the server socket encrypts everything.
        NewServerReader();
        if (!m_login) {
            if (!greets)
                return Relay(first); // its answer goes through the relay
            if (!ToServer(first) || !m_fromServer->ReadReply(reply))
                return Refuse(IDS_SECURE_CLOSED);
            return AnswerUntilRelayed(
                WithoutExtension(reply, "STARTTLS") + m_fromServer->TakeRest(), false);
        }
        if (!Hello(name, reply))
            return Refuse(IDS_SECURE_CLOSED);
    }

    // Signing in: nothing of the mail program's reaches the server before.
    if (ReplyCode(reply) != 250)
        return Result(SecureStart::SignInRefused, IDS_SIGNIN_REFUSED, ReplyLine(reply));
    SignInOutcome signedIn = SignInToServer(*m_fromServer, m_server, reply, *m_login);
    // A password from the relay's memory that the server refuses may have been
    // replaced in the keyring meanwhile, and a token the server calls invalid
    // may be refreshed: the newer one gets its try.
    const bool another = m_login->kind == Login::Password || signedIn.invalidToken;
    if (signedIn.kind == SignInOutcome::Refused && another && m_login->readAgain &&
        m_login->readAgain(m_login->password))
        signedIn = SignInToServer(*m_fromServer, m_server, reply, *m_login);
    switch (signedIn.kind) {
    case SignInOutcome::SignedIn:
        break;
    case SignInOutcome::Refused:
        return Result(SecureStart::SignInRefused,
                      m_login->kind == Login::OAuth ? IDS_RELAY_OAUTH_REFUSED : IDS_SIGNIN_REFUSED,
                      signedIn.reply);
    case SignInOutcome::NoMechanism:
        return Result(SecureStart::SignInRefused, m_login->kind == Login::OAuth
                                                      ? IDS_RELAY_OAUTH_NO_MECHANISM
                                                      : IDS_SIGNIN_NO_MECHANISM);
    case SignInOutcome::Closed:
        return Refuse(IDS_SECURE_CLOSED);
    }
    if (!greets)
        return Relay(first);
    return AnswerUntilRelayed(WithSignInOffered(reply), verb == "HELO");
}

SecureStart SetUp::Relay(const std::string& command) {
    // Whatever the server sent beyond what the set-up read is the mail program's.
    if (m_fromServer && m_fromServer->HasRest() && !ToClient(m_fromServer->TakeRest()))
        return Ended();
    SecureStart ready = Ready();
    ready.pending = command + m_fromClient.TakeRest();
    return ready;
}

SecureStart SetUp::AnswerUntilRelayed(const std::string& offered, bool helo) {
    std::string answer = helo ? FirstLineOnly(offered) : offered;
    for (;;) {
        if (!answer.empty() && !ToClient(answer))
            return Ended();
        std::string next;
        if (!NextCommand(next))
            return Ended();
        const std::string verb = CommandVerb(next);
        if (m_login && verb == "AUTH") {
            if (!AnswerOwnLogin(m_fromClient, m_client, next))
                return Ended();
            answer.clear(); // it has had its answer
            continue;
        }
        if (!Greets(verb))
            return Relay(next);
        if (m_login) {
            answer = verb == "HELO" ? FirstLineOnly(offered) : offered;
            continue;
        }
        // Without a login of the relay's own, a further EHLO goes to the
        // server; its reply, too, never offers STARTTLS.
        std::string reply;
        if (!ToServer(next) || !m_fromServer->ReadReply(reply))
            return Refuse(IDS_SECURE_CLOSED);
        answer = WithoutExtension(reply, "STARTTLS") + m_fromServer->TakeRest();
    }
}

} // namespace

SecureStart StartSecurely(CAcceptedSocket& client, COnwardSocket& server,
                          const std::string& serverName, WORD port, DWORD security, Login* login) {
    SecureStart result = SetUp(client, server, serverName, port, security, login).Run();
    server.WatchDuringSetUp(nullptr, {});
    if (result.kind == SecureStart::Ready) {
        // Relayed connections wait as long as their peers do.
        server.SetReceiveLimit(0);
        client.SetReceiveLimit(0);
    }
    return result;
}
