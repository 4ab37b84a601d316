// tls::Session's handshake against a real TLS server on 127.0.0.1: which
// certificates and servers it accepts, the outcome and sentence of each
// refusal, and the server name it sends.
#include "platform/tls/TlsSession.h"
#include "tests/tls/TlsFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

namespace {

using tls::Outcome;

std::string tlstest::Certificates::*const kGood = &tlstest::Certificates::good;
std::string tlstest::Certificates::*const kExpired = &tlstest::Certificates::expired;
std::string tlstest::Certificates::*const kSelfSigned = &tlstest::Certificates::selfSigned;

struct HandshakeCase {
    const char* name;
    const char* mode;                                // how the server serves the connection
    std::string tlstest::Certificates::*certificate; // what the server presents
    const char* hostName;                            // what the client connects to
    Outcome expected;
    const char* sentence;   // Describe's text for the outcome
    const char* serverName; // the name the server was sent ("-" none); only when established
};

const HandshakeCase kCases[] = {
    {"GoodCertificateByName", "echo", kGood, "mail.test", Outcome::Established, "", "mail.test"},
    {"GoodCertificateByAddress", "echo", kGood, "127.0.0.1", Outcome::Established, "", "-"},
    {"OtherName", "echo", kGood, "other.test", Outcome::HostMismatch,
     "the certificate is not valid for other.test", nullptr},
    {"OtherAddress", "echo", kGood, "127.0.0.2", Outcome::HostMismatch,
     "the certificate is not valid for 127.0.0.2", nullptr},
    {"Expired", "echo", kExpired, "mail.test", Outcome::CertificateExpired,
     "the certificate of mail.test has expired or is not yet valid", nullptr},
    {"SelfSigned", "echo", kSelfSigned, "mail.test", Outcome::CertificateUntrusted,
     "the certificate of mail.test is not from a trusted issuer", nullptr},
    {"OnlyTls11", "tls11", kGood, "mail.test", Outcome::ProtocolTooOld,
     "mail.test offers no encryption of TLS 1.2 or later", nullptr},
    {"ClosedDuringHandshake", "close", kGood, "mail.test", Outcome::ConnectionClosed,
     "mail.test closed the connection before it was encrypted", nullptr},
};

void PrintTo(const HandshakeCase& c, std::ostream* out) {
    *out << c.name;
}

class HandshakeTest : public testing::TestWithParam<HandshakeCase> {};

TEST_P(HandshakeTest, OutcomeAndSentence) {
    const HandshakeCase& c = GetParam();
    const tlstest::Certificates* certificates = tlstest::MakeCertificates();
    ASSERT_NE(certificates, nullptr);
    tlstest::Server server(c.mode, certificates->*c.certificate);
    ASSERT_NE(server.Port(), 0);
    tlstest::Connection connection(server.Port());
    ASSERT_TRUE(connection.Connected());
    tls::Session session(connection.Transport());

    const Outcome outcome = session.Start(c.hostName);
    EXPECT_EQ(outcome, c.expected);
    EXPECT_EQ(tls::Describe(outcome, c.hostName), c.sentence);
    char buffer[64];
    if (c.expected != Outcome::Established) {
        // A refused session carries nothing, in either direction.
        EXPECT_FALSE(session.Send("x", 1));
        EXPECT_EQ(session.Receive(buffer, sizeof buffer), -1);
        EXPECT_EQ(session.Protocol(), "");
        return;
    }
    EXPECT_EQ(server.ReadLine(), std::string("server name ") + c.serverName);
    EXPECT_TRUE(session.Protocol() == "TLSv1.3" || session.Protocol() == "TLSv1.2")
        << session.Protocol();
    const std::string line = "EHLO corvex.test\r\n";
    ASSERT_TRUE(session.Send(line.data(), static_cast<int>(line.size())));
    std::string echoed;
    while (echoed.size() < line.size()) {
        const int received = session.Receive(buffer, sizeof buffer);
        ASSERT_GT(received, 0);
        echoed.append(buffer, static_cast<std::size_t>(received));
    }
    EXPECT_EQ(echoed, line);
    // Our close_notify, then the server's: the end of the stream.
    session.Shutdown();
    EXPECT_EQ(session.Receive(buffer, sizeof buffer), 0);
    EXPECT_FALSE(session.Send("x", 1)); // nothing goes after close_notify
}

INSTANTIATE_TEST_SUITE_P(Servers, HandshakeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HandshakeCase>& row) {
                             return std::string(row.param.name);
                         });

// An established session that the server breaks ends in a failure, each with
// its reason: a connection dropped without close_notify is no clean end (what
// came last may be cut off), bytes that are not TLS and a record longer than
// TLS allows are damage.
TEST(SessionEnd, AServerThatBreaksTheSessionGivesAFailureWithItsReason) {
    const struct {
        const char* mode;
        tls::Failure failure;
    } cases[] = {
        {"drop", tls::Failure::Truncated},
        {"garbage", tls::Failure::Damaged},
        {"overflow", tls::Failure::RecordOverflow},
    };
    const tlstest::Certificates* certificates = tlstest::MakeCertificates();
    ASSERT_NE(certificates, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        tlstest::Server server(c.mode, certificates->good);
        ASSERT_NE(server.Port(), 0);
        tlstest::Connection connection(server.Port());
        ASSERT_TRUE(connection.Connected());
        tls::Session session(connection.Transport());
        ASSERT_EQ(session.Start("mail.test"), Outcome::Established);
        EXPECT_EQ(session.LastFailure(), tls::Failure::None);
        char buffer[64];
        EXPECT_EQ(session.Receive(buffer, sizeof buffer), -1);
        EXPECT_EQ(session.LastFailure(), c.failure);
    }
}

// A server that trickles its handshake (a byte every 0.2 s) holds Start only
// until its deadline, which bounds the whole handshake and not each wait; the
// default deadline keeps waiting as before (the server ends after 30 s).
TEST(SessionStart, ADeadlineBoundsAHandshakeThatTrickles) {
    using Clock = std::chrono::steady_clock;
    tlstest::Server server("trickle", "");
    ASSERT_NE(server.Port(), 0);
    tlstest::Connection connection(server.Port());
    ASSERT_TRUE(connection.Connected());
    tls::Session session(connection.Transport());
    const auto started = Clock::now();
    EXPECT_EQ(session.Start("mail.test", started + std::chrono::seconds(1)),
              Outcome::ConnectionClosed);
    const auto took = Clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(10)) << "the deadline did not bound the handshake";
}

// The session is made for one handshake; the calls that need one refuse without it.
TEST(SessionUse, CallsOutOfOrderAreRefused) {
    const tlstest::Certificates* certificates = tlstest::MakeCertificates();
    ASSERT_NE(certificates, nullptr);
    tlstest::Server server("echo", certificates->good);
    ASSERT_NE(server.Port(), 0);
    tlstest::Connection connection(server.Port());
    ASSERT_TRUE(connection.Connected());
    tls::Session session(connection.Transport());
    char buffer[16];
    EXPECT_FALSE(session.Send("x", 1));
    EXPECT_EQ(session.Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(session.Start(""), Outcome::HandshakeFailed);
    EXPECT_EQ(session.Start("mail.test"), Outcome::HandshakeFailed); // the one attempt was made
}

} // namespace
