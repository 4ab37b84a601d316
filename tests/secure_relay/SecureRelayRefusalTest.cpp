// The relay's refusals when a provider's server cannot be reached securely, one
// table: a certificate for another name, expired or self-signed, a server
// without STARTTLS or refusing it, a server that speaks TLS 1.1 only, one that
// closes during the handshake, and a kind of security this version does not
// know. Each gives the mail program the 421 line with the reason and the
// server's name, and the window one box; nothing goes to the server in the
// clear after a failed handshake; and the relay serves the next mail.
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/secure_relay/SecureRelayFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace securetest;
using Event = RecordingRouter::Event;

// What the relay may have sent the provider's server before it gave up.
enum class Wire {
    NotConnected,    // it never connected
    Handshake,       // (after EHLO and STARTTLS) a handshake, nothing in the clear
    EhloOnly,        // EHLO, and then at most QUIT
    StartTlsRefused, // EHLO and STARTTLS, and then at most QUIT
};

struct RefusalCase {
    const char* name;
    const char* mode;        // how secure_server.py serves
    Certificate certificate; // what it presents; nullptr without TLS
    const char* server;      // the provider's server as entered
    DWORD security;
    UINT id; // the reason: the text after "421 4.7.0 ", and the box
    Wire wire;
};

constexpr DWORD kUnknownSecurity = 7;

const RefusalCase kRefusals[] = {
    {"SslTlsOtherName", "implicit", kGood, "other.test", kSecuritySslTls, IDS_SECURE_HOST_MISMATCH,
     Wire::Handshake},
    {"StartTlsOtherName", "starttls", kGood, "other.test", kSecurityStartTls,
     IDS_SECURE_HOST_MISMATCH, Wire::Handshake},
    {"SslTlsExpired", "implicit", kExpired, "mail.test", kSecuritySslTls, IDS_SECURE_EXPIRED,
     Wire::Handshake},
    {"StartTlsExpired", "starttls", kExpired, "mail.test", kSecurityStartTls, IDS_SECURE_EXPIRED,
     Wire::Handshake},
    {"SslTlsSelfSigned", "implicit", kSelfSigned, "mail.test", kSecuritySslTls,
     IDS_SECURE_UNTRUSTED, Wire::Handshake},
    {"StartTlsSelfSigned", "starttls", kSelfSigned, "mail.test", kSecurityStartTls,
     IDS_SECURE_UNTRUSTED, Wire::Handshake},
    {"ServerWithoutStartTls", "plain", nullptr, "mail.test", kSecurityStartTls,
     IDS_SECURE_NOT_OFFERED, Wire::EhloOnly},
    {"StartTlsAnsweredWith454", "starttls-refused", nullptr, "mail.test", kSecurityStartTls,
     IDS_SECURE_REFUSED, Wire::StartTlsRefused},
    // Bytes behind the 220 to STARTTLS came in the clear, from anyone on the way.
    {"StartTlsAnswerWithBytesBehindIt", "starttls-injected", nullptr, "mail.test",
     kSecurityStartTls, IDS_SECURE_HANDSHAKE_FAILED, Wire::StartTlsRefused},
    {"SslTlsOnlyTls11", "implicit-tls11", kGood, "mail.test", kSecuritySslTls,
     IDS_SECURE_PROTOCOL_TOO_OLD, Wire::Handshake},
    {"StartTlsOnlyTls11", "starttls-tls11", kGood, "mail.test", kSecurityStartTls,
     IDS_SECURE_PROTOCOL_TOO_OLD, Wire::Handshake},
    {"SslTlsClosedDuringHandshake", "implicit-close", nullptr, "mail.test", kSecuritySslTls,
     IDS_SECURE_CLOSED, Wire::Handshake},
    {"StartTlsClosedDuringHandshake", "starttls-close", nullptr, "mail.test", kSecurityStartTls,
     IDS_SECURE_CLOSED, Wire::Handshake},
    {"UnknownSecurity", "plain", nullptr, "mail.test", kUnknownSecurity, IDS_SECURE_UNKNOWN_KIND,
     Wire::NotConnected},
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

// Checks what the relay sent on the refused connection.
void ExpectWire(const RefusalCase& c, const Server& server) {
    if (c.wire == Wire::NotConnected) {
        EXPECT_FALSE(server.Connected(1)) << "the relay connected for an unknown security";
        return;
    }
    ASSERT_TRUE(server.Closed(1)) << "the relay kept the server's connection open";
    const std::string captured = server.Captured(1);
    std::string plainPart;
    if (c.security == kSecurityStartTls)
        plainPart =
            c.wire == Wire::EhloOnly ? "EHLO client.test\r\n" : "EHLO client.test\r\nSTARTTLS\r\n";
    EXPECT_EQ(captured.substr(0, plainPart.size()), plainPart);
    const std::string rest = captured.substr(std::min(plainPart.size(), captured.size()));
    if (c.wire == Wire::Handshake) {
        EXPECT_EQ(rest.substr(0, 2), std::string("\x16\x03", 2))
            << "no TLS handshake record where the plain text ends";
        EXPECT_EQ(FirstClearText(rest), "") << "sent in the clear after the failed handshake";
    } else {
        EXPECT_TRUE(rest.empty() || rest == "QUIT\r\n") << rest;
    }
}

class SecureRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SecureRefusal, TheMailProgramAndTheWindowAreToldAndTheNextMailGoesThrough) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    const RefusalCase& c = GetParam();
    Server server(c.mode, c.certificate);
    ASSERT_NE(server.Port(), 0);
    Relay relay;
    relay.Route(c.server, server.Port(), c.security);
    ASSERT_TRUE(relay.Start());

    const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(client, 0);
    if (c.security == kSecurityStartTls) {
        // The server's greeting comes through; the set-up starts with EHLO.
        EXPECT_EQ(Reply(client).rfind("220 mail.test", 0), 0u);
        EXPECT_TRUE(loopback::SendAll(client, "EHLO client.test\r\n"));
    }
    bool eof = false;
    const std::string reason = FormatResourceString(c.id, c.server);
    EXPECT_NE(reason.find(c.server), std::string::npos) << reason;
    EXPECT_EQ(loopback::ReadAll(client, eof), "421 4.7.0 " + reason + "\r\n");
    EXPECT_TRUE(eof) << "the relay did not close the mail program's connection";
    close(client);

    ASSERT_TRUE(relay.router.WaitUntil([](const RecordingRouter& r) {
        for (const Event& e : r.LogUnlocked())
            if (e.kind == Event::Box)
                return true;
        return false;
    })) << "no box";
    ExpectWire(c, server);

    // The next mail, to a server that is set up right, goes through.
    const bool secure = c.security == kSecuritySslTls || c.security == kSecurityStartTls;
    const char* nextMode = c.security == kSecuritySslTls     ? "implicit"
                           : c.security == kSecurityStartTls ? "starttls"
                                                             : "plain";
    Server next(nextMode, secure ? kGood : nullptr);
    ASSERT_NE(next.Port(), 0);
    relay.Route("mail.test", next.Port(), secure ? c.security : kSecurityNone);
    const Sent sent = Swaks(
        relay.localPort, WriteMessage("next.eml", "Subject: the next mail\r\n\r\nthrough"), secure);
    EXPECT_EQ(sent.status, 0) << sent.transcript;
    ASSERT_TRUE(next.Stored(1)) << sent.transcript;
    EXPECT_EQ(next.Message(1), "Subject: the next mail\r\n\r\nthrough\r\n");
    EXPECT_EQ(next.Protocol(1).rfind(secure ? "TLSv1." : "plain", 0), 0u) << next.Protocol(1);

    EXPECT_TRUE(relay.router.WaitUntil(
        [](const RecordingRouter& r) { return r.TransfersUnlocked() == 0; }));
    const std::vector<Event> boxes = relay.router.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].id, c.id);
    EXPECT_EQ(boxes[0].style, MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[0].subject, c.server);
}

INSTANTIATE_TEST_SUITE_P(Refusals, SecureRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
