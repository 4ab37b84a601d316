// The relay's login at the provider's server, and the local answers to the mail
// program's own (see ServerSignIn.h).
#include "relay/ServerSignIn.h"

#include "platform/core/Base64.h"
#include "relay/CSimpleSocket.h"
#include "relay/OAuthLogin.h"
#include "relay/SmtpLines.h"

#include <atomic>
#include <vector>

namespace {

bool Send(CSimpleSocket& socket, const std::string& text) {
    return socket.SendChunk(text.data(), static_cast<int>(text.size()), false);
}

// Sends one step of a login and reads the server's answer to it.
bool Step(LineReader& fromServer, CSimpleSocket& server, const std::string& line,
          std::string& reply) {
    return Send(server, line + "\r\n") && fromServer.ReadReply(reply);
}

SignInOutcome Refused(const std::string& reply) {
    return SignInOutcome{SignInOutcome::Refused, ReplyLine(reply)};
}

const SignInOutcome kClosed{SignInOutcome::Closed,
                            {}}; // not constexpr: clang 14 has no constant strings

// The challenge a CRAM-MD5 login starts with; what comes back is not checked.
std::string CramChallenge() {
    static std::atomic<unsigned> serial{0};
    std::string text = "<";
    text += std::to_string(++serial);
    text += ".corvex@localhost>";
    return base64::Encode(text);
}

// The token login: the mechanism's initial response, and for a token the
// server does not take, its error challenge answered and read.
SignInOutcome SignInWithToken(LineReader& fromServer, CSimpleSocket& server,
                              const std::string& ehloReply, const Login& login) {
    std::string command;
    if (OffersMechanism(ehloReply, "XOAUTH2"))
        command = "AUTH XOAUTH2 " + Xoauth2InitialResponse(login.user, login.password);
    else if (OffersMechanism(ehloReply, "OAUTHBEARER"))
        command = "AUTH OAUTHBEARER " +
                  OAuthBearerInitialResponse(login.user, login.password, login.host, login.port);
    else
        return SignInOutcome{SignInOutcome::NoMechanism, {}};
    std::string reply;
    if (!Step(fromServer, server, command, reply))
        return kClosed;
    bool invalidToken = false;
    if (ReplyCode(reply) == 334) {
        invalidToken = ReadBearerChallenge(CommandArgument(ReplyLine(reply))).invalidToken;
        if (!Step(fromServer, server, "", reply))
            return kClosed;
    }
    if (ReplyCode(reply) / 100 == 2)
        return SignInOutcome{SignInOutcome::SignedIn, {}};
    SignInOutcome refused = Refused(reply);
    refused.invalidToken = invalidToken;
    return refused;
}

} // namespace

SignInOutcome SignInToServer(LineReader& fromServer, CSimpleSocket& server,
                             const std::string& ehloReply, const Login& login) {
    if (login.kind == Login::OAuth)
        return SignInWithToken(fromServer, server, ehloReply, login);
    std::string reply;
    if (OffersMechanism(ehloReply, "PLAIN")) {
        const std::string response = std::string(1, '\0') + login.user + '\0' + login.password;
        if (!Step(fromServer, server, "AUTH PLAIN " + base64::Encode(response), reply))
            return kClosed;
    } else if (OffersMechanism(ehloReply, "LOGIN")) {
        if (!Step(fromServer, server, "AUTH LOGIN", reply))
            return kClosed;
        if (ReplyCode(reply) != 334)
            return Refused(reply);
        if (!Step(fromServer, server, base64::Encode(login.user), reply))
            return kClosed;
        if (ReplyCode(reply) != 334)
            return Refused(reply);
        if (!Step(fromServer, server, base64::Encode(login.password), reply))
            return kClosed;
    } else {
        return SignInOutcome{SignInOutcome::NoMechanism, {}};
    }
    if (ReplyCode(reply) / 100 != 2)
        return Refused(reply);
    return SignInOutcome{SignInOutcome::SignedIn, {}};
}

bool AnswerOwnLogin(LineReader& fromClient, CSimpleSocket& client, const std::string& line) {
    const std::string argument = CommandArgument(line);
    const std::size_t space = argument.find(' ');
    const std::string mechanism = CommandVerb(argument);
    const bool initial = space != std::string::npos;
    if (mechanism.empty())
        return Send(client, "501 5.5.4 Syntax: AUTH mechanism\r\n");

    std::vector<std::string> challenges;
    if (mechanism == "LOGIN") {
        if (!initial)
            challenges.push_back("334 VXNlcm5hbWU6"); // "Username:"
        challenges.push_back("334 UGFzc3dvcmQ6");     // "Password:"
    } else if (mechanism == "CRAM-MD5") {
        challenges.push_back("334 " + CramChallenge());
    } else if (!initial) {
        challenges.push_back("334 ");
    }
    for (const std::string& challenge : challenges) {
        std::string answer;
        if (!Send(client, challenge + "\r\n") ||
            fromClient.ReadLine(answer) != LineReader::Result::Line)
            return false;
        if (CommandVerb(answer) == "*")
            return Send(client, "501 5.7.0 Authentication cancelled\r\n");
    }
    return Send(client, "235 2.7.0 Authentication successful\r\n");
}
