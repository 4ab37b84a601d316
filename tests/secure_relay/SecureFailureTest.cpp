// A secure connection that the provider's server breaks after the set-up: the
// relay's listener in this process, relaying to tls_server.py (or, for a server
// that asks to renegotiate, renegotiating_server.py) over SSL/TLS, records the
// connection as "tls failed" with the reason; a session that ends with
// close_notify, or goes on after its renegotiation was refused, is relayed as
// ever.
#include "providers/Provider.h"
#include "relay/ConnectionRecord.h"
#include "res/StringIds.h"
#include "tests/secure_relay/SecureRelayFixtures.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(SecureFailure, AServerThatBreaksTheSessionAfterTheSetUpIsRecordedWithTheReason) {
    constexpr const char* kRenegotiating = "tests/secure_relay/renegotiating_server.py";
    // What the mail program sends, a line at a time, each echoed by the server
    // before the next; the renegotiating server asks after its first echo.
    const char* const lines[] = {"EHLO client.test\r\n", "MAIL FROM:<a@example.com>\r\n"};
    const struct {
        const char* mode;       // the script's
        const char* script;     // the server's, from the source tree's top
        int exchanges;          // lines of the above sent and echoed
        bool mailerEnds;        // the mail program then ends its side (the server waits for it)
        const char* serverSays; // the server's line after its port, or nullptr
        const char* rest;       // what the mail program gets after the echoes, up to the end
        ConnectionOutcome outcome;
        UINT stringId;
    } cases[] = {
        {"echo", tlstest::Server::kScript, 1, true, nullptr, "", ConnectionOutcome::Relayed, 0},
        {"drop", tlstest::Server::kScript, 0, false, nullptr, "", ConnectionOutcome::TlsFailed,
         IDS_TLS_LOST_TRUNCATED},
        {"garbage", tlstest::Server::kScript, 0, false, nullptr, "", ConnectionOutcome::TlsFailed,
         IDS_TLS_LOST_DAMAGED},
        {"overflow", tlstest::Server::kScript, 0, false, nullptr, "", ConnectionOutcome::TlsFailed,
         IDS_TLS_LOST_OVERFLOW},
        // The refusal is a warning alert; the server ends the session over it
        // with a fatal alert or with close_notify, or reads on.
        {"fatal", kRenegotiating, 1, false, "refused", "", ConnectionOutcome::TlsFailed,
         IDS_TLS_LOST_RENEGOTIATION},
        {"crossed", kRenegotiating, 1, false, "refused", "250 crossed\r\n",
         ConnectionOutcome::TlsFailed, IDS_TLS_LOST_RENEGOTIATION},
        {"bye", kRenegotiating, 1, false, "refused", "", ConnectionOutcome::TlsFailed,
         IDS_TLS_LOST_RENEGOTIATION},
        {"tolerate", kRenegotiating, 2, true, "refused", "", ConnectionOutcome::Relayed, 0},
    };
    const tlstest::Certificates* certificates = tlstest::MakeCertificates();
    ASSERT_NE(certificates, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        tlstest::Server server(c.mode, certificates->good, c.script);
        ASSERT_NE(server.Port(), 0);
        securetest::Relay relay;
        ASSERT_TRUE(relay.Start());
        relay.Route("127.0.0.1", server.Port(), kSecuritySslTls);
        const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
        ASSERT_GE(client, 0);
        for (int i = 0; i < c.exchanges; ++i) {
            ASSERT_TRUE(loopback::SendAll(client, lines[i]));
            EXPECT_EQ(loopback::ReadLine(client), lines[i]);
        }
        if (c.mailerEnds)
            ::shutdown(client, SHUT_WR); // passed on as close_notify, which the server answers
        bool eof = false;
        EXPECT_EQ(loopback::ReadAll(client, eof, 30s), c.rest);
        EXPECT_TRUE(eof);
        ::close(client);
        if (c.serverSays) {
            EXPECT_EQ(server.ReadLine(), c.serverSays);
        }
        ASSERT_TRUE(relay.router.WaitUntil(
            [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; }));
        const ConnectionRecord record = relay.router.Records().front();
        EXPECT_EQ(OutcomeWord(record.outcome), std::string(OutcomeWord(c.outcome)));
        EXPECT_EQ(record.stringId, c.stringId);
    }
}

} // namespace
