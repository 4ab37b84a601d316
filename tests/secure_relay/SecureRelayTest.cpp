// Mail through the relay to a provider whose server is reached securely: swaks
// (plain SMTP to the relay, with a login) to an aiosmtpd server over SSL/TLS and
// over STARTTLS, the message stored byte for byte and the relay's side of the
// wire holding nothing in the clear after the handshake; a mail program's own
// STARTTLS, which the relay answers itself; and a server that lists STARTTLS
// again over TLS, which the mail program never sees.
#include "tests/relay/support/PrivateHosts.h"
#include "tests/secure_relay/SecureRelayFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace securetest;

// The relay's bytes on the server's wire, plain text first: for SSL/TLS none,
// for STARTTLS the EHLO with the mail program's argument and STARTTLS. After
// that comes the handshake, and nothing in the clear.
void ExpectEncryptedAfter(const std::string& captured, const std::string& plainPart) {
    ASSERT_GE(captured.size(), plainPart.size() + 2) << captured;
    EXPECT_EQ(captured.substr(0, plainPart.size()), plainPart);
    const std::string rest = captured.substr(plainPart.size());
    EXPECT_EQ(rest.substr(0, 2), std::string("\x16\x03", 2))
        << "no TLS handshake record where the plain text ends";
    EXPECT_EQ(FirstClearText(rest), "") << "sent in the clear after the handshake";
}

// The end of a good secure connection: the server's wire was encrypted after
// plainPart, the relay's transfers have ended, and nobody was shown a box.
void ExpectCleanSecureEnd(Server& server, Relay& relay, const std::string& plainPart) {
    ASSERT_TRUE(server.Closed(1));
    ExpectEncryptedAfter(server.Captured(1), plainPart);
    EXPECT_TRUE(relay.router.WaitUntil(
        [](const RecordingRouter& r) { return r.TransfersUnlocked() == 0; }));
    EXPECT_TRUE(relay.router.Boxes().empty());
}

struct DeliveryCase {
    const char* name;
    const char* mode; // how secure_server.py serves
    DWORD security;
    const char* plainPart; // what the relay sends the server before the handshake
};

const DeliveryCase kDeliveries[] = {
    {"SslTls", "implicit", kSecuritySslTls, ""},
    {"StartTls", "starttls", kSecurityStartTls, "EHLO client.test\r\nSTARTTLS\r\n"},
};

void PrintTo(const DeliveryCase& c, std::ostream* out) {
    *out << c.name;
}

class SecureDelivery : public testing::TestWithParam<DeliveryCase> {};

TEST_P(SecureDelivery, ALoggedInMailArrivesByteForByteAndTheWireHoldsNoPlainText) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    const DeliveryCase& c = GetParam();
    Server server(c.mode, kGood);
    ASSERT_NE(server.Port(), 0);
    Relay relay;
    relay.Route("mail.test", server.Port(), c.security);
    ASSERT_TRUE(relay.Start());

    const std::string message = LongMessage();
    const Sent sent = Swaks(relay.localPort, WriteMessage("long.eml", message), true);
    EXPECT_EQ(sent.status, 0) << sent.transcript;
    // The mail program logs in as the server offers, and never learns of STARTTLS.
    EXPECT_NE(sent.transcript.find("AUTH LOGIN PLAIN"), std::string::npos) << sent.transcript;
    EXPECT_EQ(sent.transcript.find("STARTTLS"), std::string::npos) << sent.transcript;

    ASSERT_TRUE(server.Stored(1)) << sent.transcript;
    EXPECT_TRUE(server.Message(1) == message + "\r\n") << "the message was changed";
    EXPECT_EQ(server.Envelope(1), "a@example.com\nb@example.org\n");
    EXPECT_EQ(server.Login(1), kUser);
    const std::string protocol = server.Protocol(1);
    EXPECT_TRUE(protocol == "TLSv1.3" || protocol == "TLSv1.2") << protocol;

    ExpectCleanSecureEnd(server, relay, c.plainPart);
    EXPECT_FALSE(server.Connected(2));
}

INSTANTIATE_TEST_SUITE_P(Security, SecureDelivery, testing::ValuesIn(kDeliveries),
                         [](const auto& row) { return std::string(row.param.name); });

struct DialogueCase {
    const char* name;
    std::vector<Step> steps;
};

constexpr const char* kTlsNotAvailable = "454 4.7.0 TLS not available\r\n";
constexpr const char* kBody = "Subject: plain to the relay\r\n\r\nbody line\r\n..dotted\r\n.\r\n";

const DialogueCase kDialogues[] = {
    {"OwnStartTlsBeforeEhlo",
     {{"STARTTLS\r\n", kTlsNotAvailable, true},
      {"EHLO client.test\r\n", "250-mail.test\r\n"},
      {"MAIL FROM:<a@example.com>\r\n", "250 "},
      {"RCPT TO:<b@example.org>\r\n", "250 "},
      {"DATA\r\n", "354 "},
      {kBody, "250 "}}},
    {"OwnStartTlsAfterEhlo",
     {{"EHLO client.test\r\n", "250-mail.test\r\n"},
      {"STARTTLS\r\n", kTlsNotAvailable, true},
      {"MAIL FROM:<a@example.com>\r\n", "250 "},
      {"RCPT TO:<b@example.org>\r\n", "250 "},
      {"DATA\r\n", "354 "},
      {kBody, "250 "}}},
    // What the mail program sends behind its EHLO, before the reply, goes to
    // the server after the handshake, encrypted.
    {"MailSentWithTheEhlo",
     {{"EHLO client.test\r\nMAIL FROM:<a@example.com>\r\n", "250-mail.test\r\n"},
      {"", "250 "},
      {"RCPT TO:<b@example.org>\r\n", "250 "},
      {"DATA\r\n", "354 "},
      {kBody, "250 "}}},
    // A second EHLO after the set-up goes to the server over TLS; its reply
    // does not offer STARTTLS either.
    {"SecondEhloAfterTheSetUp",
     {{"EHLO client.test\r\n", "250-mail.test\r\n"},
      {"EHLO again.test\r\n", "250-mail.test\r\n"},
      {"MAIL FROM:<a@example.com>\r\n", "250 "},
      {"RCPT TO:<b@example.org>\r\n", "250 "},
      {"DATA\r\n", "354 "},
      {kBody, "250 "}}},
    // An EHLO whose argument holds a bare CR would go to the server in the
    // clear as two things at once: it never leaves.
    {"EhloWithABareCarriageReturn",
     {{"EHLO client\r.test\r\n", "501 5.5.4 Invalid character in the EHLO argument\r\n", true},
      {"EHLO client.test\r\n", "250-mail.test\r\n"},
      {"MAIL FROM:<a@example.com>\r\n", "250 "},
      {"RCPT TO:<b@example.org>\r\n", "250 "},
      {"DATA\r\n", "354 "},
      {kBody, "250 "}}},
    {"HeloInsteadOfEhlo",
     {{"HELO client.test\r\n", "250 mail.test\r\n", true},
      {"MAIL FROM:<a@example.com>\r\n", "250 "},
      {"RCPT TO:<b@example.org>\r\n", "250 "},
      {"DATA\r\n", "354 "},
      {kBody, "250 "}}},
};

void PrintTo(const DialogueCase& c, std::ostream* out) {
    *out << c.name;
}

class StartTlsDialogue : public testing::TestWithParam<DialogueCase> {};

// The server refuses MAIL until the session is encrypted, so a stored message
// shows that the relay upgraded before it passed the mail program's commands on.
TEST_P(StartTlsDialogue, TheMailProgramSpeaksPlainSmtpAndTheServerGetsItEncrypted) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    const DialogueCase& c = GetParam();
    Server server("starttls", kGood);
    ASSERT_NE(server.Port(), 0);
    Relay relay;
    relay.Route("mail.test", server.Port(), kSecurityStartTls);
    ASSERT_TRUE(relay.Start());

    const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(client, 0);
    EXPECT_EQ(Reply(client).rfind("220 mail.test", 0), 0u) << "not the server's greeting";
    PlaySteps(client, c.steps);
    ASSERT_TRUE(loopback::SendAll(client, "QUIT\r\n"));
    EXPECT_EQ(Reply(client).rfind("221", 0), 0u);
    close(client);

    ASSERT_TRUE(server.Stored(1));
    EXPECT_EQ(server.Message(1), "Subject: plain to the relay\r\n\r\nbody line\r\n.dotted\r\n");
    EXPECT_EQ(server.Protocol(1).rfind("TLSv1.", 0), 0u) << server.Protocol(1);
    ExpectCleanSecureEnd(server, relay, "EHLO client.test\r\nSTARTTLS\r\n");
}

INSTANTIATE_TEST_SUITE_P(Dialogues, StartTlsDialogue, testing::ValuesIn(kDialogues),
                         [](const auto& row) { return std::string(row.param.name); });

// A server that lists STARTTLS again once the session is encrypted: the line
// is taken out all the same, and where it was the last one, the line before it
// becomes the last (else the mail program would wait for more).
struct ListedCase {
    const char* name;
    const char* mode; // how secure_server.py serves
};

const ListedCase kListed[] = {
    {"AsTheLastLine", "starttls-listed-last"},
    {"BetweenTwoLines", "starttls-listed-between"},
};

void PrintTo(const ListedCase& c, std::ostream* out) {
    *out << c.name;
}

class StartTlsListedAgain : public testing::TestWithParam<ListedCase> {};

TEST_P(StartTlsListedAgain, TheMailProgramGetsTheReplyWithoutIt) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, kHostName);
    Server server(GetParam().mode, kGood);
    ASSERT_NE(server.Port(), 0);
    Relay relay;
    relay.Route("mail.test", server.Port(), kSecurityStartTls);
    ASSERT_TRUE(relay.Start());

    const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
    ASSERT_GE(client, 0);
    EXPECT_EQ(Reply(client), "220 mail.test ESMTP ready\r\n");
    // While the connection is set up it counts as running: the window says "Active".
    EXPECT_EQ(relay.router.Transfers(), 1);
    ASSERT_TRUE(loopback::SendAll(client, "EHLO client.test\r\n"));
    EXPECT_EQ(Reply(client), "250-mail.test\r\n250 8BITMIME\r\n");
    ASSERT_TRUE(loopback::SendAll(client, "QUIT\r\n"));
    EXPECT_EQ(Reply(client), "221 bye\r\n");
    close(client);
    ExpectCleanSecureEnd(server, relay, "EHLO client.test\r\nSTARTTLS\r\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, StartTlsListedAgain, testing::ValuesIn(kListed),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
