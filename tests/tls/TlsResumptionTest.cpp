// Session resumption against a real TLS server that serves connection after
// connection with one context and says, for each, whether the client resumed
// (the server's own session-reused flag): the second connection under a key
// resumes, another key (another provider at the same server and port) never
// does, and a forgotten or replaced key starts afresh. Rows for TLS 1.3
// tickets and TLS 1.2 sessions.
#include "platform/tls/TlsSession.h"
#include "tests/tls/TlsFixtures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Version {
    const char* name;
    const char* mode;
    const char* protocol;
};

const Version kVersions[] = {
    {"Tls13", "many-1.3", "TLSv1.3"},
    {"Tls12", "many-1.2", "TLSv1.2"},
};

void PrintTo(const Version& v, std::ostream* out) {
    *out << v.name;
}

class Resumption : public testing::TestWithParam<Version> {
protected:
    void SetUp() override {
        certificates = tlstest::MakeCertificates();
        ASSERT_NE(certificates, nullptr);
        server = std::make_unique<tlstest::Server>(GetParam().mode, certificates->good);
        ASSERT_NE(server->Port(), 0);
        tls::ForgetSessions();
    }
    void TearDown() override { tls::ForgetSessions(); }

    // One connection under key (none when empty) with an echo round trip,
    // which also takes in a ticket the server sends after the handshake, ended
    // with close_notify or (closeNotify false) by closing the connection, as
    // most relayed connections end. "yes"/"no" as the server saw it; the
    // client's own view must agree.
    std::string Connect(const std::string& key, bool closeNotify = true) {
        tlstest::Connection connection(server->Port());
        EXPECT_TRUE(connection.Connected());
        tls::Session session(connection.Transport());
        if (!key.empty())
            session.SetResumptionKey(key);
        EXPECT_EQ(session.Start("mail.test"), tls::Outcome::Established);
        EXPECT_EQ(session.Protocol(), GetParam().protocol);
        const std::string said = server->ReadLine();
        EXPECT_TRUE(session.Send("ping", 4));
        char echo[8] = {};
        EXPECT_EQ(session.Receive(echo, sizeof echo), 4);
        if (closeNotify)
            session.Shutdown();
        else
            connection.ShutDown();
        const std::string reused = said.substr(said.find(' ') + 1);
        EXPECT_EQ(session.Resumed(), reused == "yes");
        return reused;
    }

    const tlstest::Certificates* certificates = nullptr;
    std::unique_ptr<tlstest::Server> server;
};

TEST_P(Resumption, TheSecondConnectionUnderAKeyResumesAndNoOtherKeyDoes) {
    const std::string providerA = tls::ResumptionKey("Home", "mail.test\n465\n2");
    const std::string providerB = tls::ResumptionKey("Office", "mail.test\n465\n2");
    EXPECT_EQ(Connect(providerA, false), "no");
    EXPECT_EQ(Connect(providerA, false), "yes") << "a connection ended without close_notify "
                                                   "left nothing to resume";
    EXPECT_EQ(Connect(providerA), "yes");
    EXPECT_EQ(Connect(providerB), "no") << "a session was offered under another provider";
    EXPECT_EQ(Connect(providerB), "yes");
    EXPECT_EQ(Connect(providerA), "yes") << "the other provider's session replaced this one";
    EXPECT_EQ(Connect(""), "no") << "a connection without a key was offered a session";
}

TEST_P(Resumption, ForgottenOrChangedSettingsStartAfresh) {
    const std::string before = tls::ResumptionKey("Home", "mail.test\n465\n2");
    const std::string changed = tls::ResumptionKey("Home", "mail.test\n587\n1");
    const std::string other = tls::ResumptionKey("Office", "mail.test\n465\n2");
    EXPECT_EQ(Connect(before), "no");
    EXPECT_EQ(Connect(other), "no");
    tls::ForgetSessions("Home");
    EXPECT_EQ(Connect(before), "no") << "a forgotten session was resumed";
    EXPECT_EQ(Connect(other), "yes") << "forgetting one provider forgot another's";
    // The provider's settings changed: what was kept under the old ones goes.
    EXPECT_EQ(Connect(changed), "no");
    EXPECT_EQ(Connect(before), "no") << "a session made under the old settings was kept";
    tls::ForgetSessions();
    EXPECT_EQ(Connect(other), "no");
}

INSTANTIATE_TEST_SUITE_P(Versions, Resumption, testing::ValuesIn(kVersions),
                         [](const testing::TestParamInfo<Version>& row) { return row.param.name; });

} // namespace
