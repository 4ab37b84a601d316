// A secure connection that the provider's server breaks after the set-up: the
// relay's listener in this process, relaying to tls_server.py over SSL/TLS,
// records the connection as "tls failed" with the reason; a session that ends
// with close_notify is relayed as ever.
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
    const struct {
        const char* mode; // tls_server.py's
        ConnectionOutcome outcome;
        UINT stringId;
    } cases[] = {
        {"echo", ConnectionOutcome::Relayed, 0},
        {"drop", ConnectionOutcome::TlsFailed, IDS_TLS_LOST_TRUNCATED},
        {"garbage", ConnectionOutcome::TlsFailed, IDS_TLS_LOST_DAMAGED},
        {"overflow", ConnectionOutcome::TlsFailed, IDS_TLS_LOST_OVERFLOW},
    };
    const tlstest::Certificates* certificates = tlstest::MakeCertificates();
    ASSERT_NE(certificates, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        tlstest::Server server(c.mode, certificates->good);
        ASSERT_NE(server.Port(), 0);
        securetest::Relay relay;
        ASSERT_TRUE(relay.Start());
        relay.Route("127.0.0.1", server.Port(), kSecuritySslTls);
        const int client = loopback::Connect(nullptr, "127.0.0.1", relay.localPort);
        ASSERT_GE(client, 0);
        if (std::string(c.mode) == "echo") {
            ASSERT_TRUE(loopback::SendAll(client, "EHLO client.test\r\n"));
            EXPECT_EQ(loopback::ReadLine(client), "EHLO client.test\r\n");
            ::shutdown(client, SHUT_WR); // passed on as close_notify, which the server answers
        }
        bool eof = false;
        loopback::ReadAll(client, eof, 30s);
        EXPECT_TRUE(eof);
        ::close(client);
        ASSERT_TRUE(relay.router.WaitUntil(
            [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; }));
        const ConnectionRecord record = relay.router.Records().front();
        EXPECT_EQ(OutcomeWord(record.outcome), std::string(OutcomeWord(c.outcome)));
        EXPECT_EQ(record.stringId, c.stringId);
    }
}

} // namespace
