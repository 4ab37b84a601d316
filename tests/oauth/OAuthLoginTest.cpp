// The relay's OAuth 2.0 login texts: the exact initial responses of XOAUTH2
// and OAUTHBEARER, the reading of a server's error challenge, base64 both
// ways, the profiles' endpoints and our texts for each problem; then both
// mechanisms against a real SMTP server that takes only the current token.
#include "relay/OAuthLogin.h"
#include "platform/core/Base64.h"
#include "providers/OAuthProfiles.h"
#include "tests/oauth/OAuthFixtures.h"
#include "tests/relay/support/Loopback.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <unistd.h>

namespace {

// Most tests here are tables: each row holds an input and the exact result, and the row's name or
// text is printed when it fails. They cover the pure functions first, from login texts and
// challenges through base64 to profiles and problem texts. The fixture at the end then sends the
// same login texts over a socket and feeds the server's challenge to ReadBearerChallenge, so both
// directions are also tried against another implementation. This helper decodes a response, so
// that a failure shows readable text.
std::string Decoded(const std::string& text) {
    std::string bytes;
    EXPECT_TRUE(base64::Decode(text, bytes)) << text;
    return bytes;
}

TEST(OAuthLogin, InitialResponsesAreExact) {
    struct Case {
        const char* name;
        std::string encoded;
        std::string expected;
    };
    // The literals break after \x01 because a hex escape takes in every hex digit that follows:
    // "\x01auth" would begin with the byte 0x1A and go on with "uth". The last row shows that an
    // empty host and port 0 leave their fields out, and that "," and "=" in the user name become
    // "=2C" and "=3D", since a bare comma would end the name.
    const Case cases[] = {
        {"xoauth2", Xoauth2InitialResponse("ann@example.com", "ya29.tok"),
         std::string("user=ann@example.com\x01"
                     "auth=Bearer ya29.tok\x01\x01")},
        {"oauthbearer",
         OAuthBearerInitialResponse("ann@example.com", "tok", "smtp.example.com", 587),
         std::string("n,a=ann@example.com,\x01"
                     "host=smtp.example.com\x01"
                     "port=587\x01"
                     "auth=Bearer tok\x01\x01")},
        {"oauthbearer escapes , and =", OAuthBearerInitialResponse("a,b=c", "t", "", 0),
         std::string("n,a=a=2Cb=3Dc,\x01"
                     "auth=Bearer t\x01\x01")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decoded(c.encoded), c.expected) << c.name;
    // The whole line, as RFC 7628's own example sends it.
    EXPECT_EQ(
        OAuthBearerInitialResponse("user@example.com", "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==",
                                   "server.example.com", 143),
        "bixhPXVzZXJAZXhhbXBsZS5jb20sAWhvc3Q9c2VydmVyLmV4YW1wbGUuY29tAXBvcnQ9MTQzAWF1dGg9QmVhcmVyI"
        "HZGOWRmdDRxbVRjMk52YjNSbGNrQmhiSFJoZG1semRHRXVZMjl0Q2c9PQEB");
}

TEST(OAuthLogin, ChallengesSayWhetherTheTokenIsInvalid) {
    struct Case {
        const char* name;
        std::string challenge;
        bool readable;
        const char* status;
        bool invalidToken;
    };
    // invalidToken is true for 401, as text or as a number, and for invalid_token. A 400 or
    // insufficient_scope is readable but does not blame the token. A line end after the base64 is
    // accepted. Raw JSON is unreadable even when it names 401, and so is JSON that is not an
    // object.
    const Case cases[] = {
        {"xoauth2 401",
         base64::Encode(
             R"({"status":"401","schemes":"bearer","scope":"https://mail.google.com/"})"),
         true, "401", true},
        {"oauthbearer invalid_token",
         base64::Encode(R"({"status":"invalid_token","scope":"x"})") + "\r\n", true,
         "invalid_token", true},
        {"insufficient scope", base64::Encode(R"({"status":"insufficient_scope"})"), true,
         "insufficient_scope", false},
        {"400 bad request", base64::Encode(R"({"status":"400"})"), true, "400", false},
        {"numeric status", base64::Encode(R"({"status":401})"), true, "401", true},
        {"no status", base64::Encode(R"({"schemes":"bearer"})"), true, "", false},
        {"not json", base64::Encode("go away"), false, "", false},
        {"json array", base64::Encode(R"(["401"])"), false, "", false},
        {"not base64", "{\"status\":\"401\"}", false, "", false},
        {"empty", "", false, "", false},
    };
    for (const Case& c : cases) {
        const BearerChallenge read = ReadBearerChallenge(c.challenge);
        EXPECT_EQ(read.readable, c.readable) << c.name;
        // A challenge that cannot be read has an empty status, just like an object without one, so
        // only readable tells the two apart.
        EXPECT_EQ(read.status, c.status) << c.name;
        EXPECT_EQ(read.invalidToken, c.invalidToken) << c.name;
    }
}

TEST(Base64, EncodesAndDecodesBothAlphabets) {
    struct Case {
        std::string bytes;
        const char* standard;
        const char* url;
    };
    // The last two rows reach what plain letters do not. The bytes FB FF BF split into the 6-bit
    // values 62, 63, 62, 63, the two places where the alphabets differ. The row with a zero byte
    // gives its length, as the string would otherwise end at that byte and be empty. The Url form
    // carries no padding.
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/", "-_-_"},
        {std::string("\0\x01", 2), "AAE=", "AAE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64::Encode(c.bytes), c.standard);
        EXPECT_EQ(base64::Encode(c.bytes, base64::Alphabet::Url), c.url);
        std::string back;
        EXPECT_TRUE(base64::Decode(c.standard, back));
        EXPECT_EQ(back, c.bytes) << c.standard;
        EXPECT_TRUE(base64::Decode(c.url, back, base64::Alphabet::Url));
        EXPECT_EQ(back, c.bytes) << c.url;
    }
    // Each row breaks one rule: padding too short, missing, needless, inside a group or too long,
    // a space, a line end, or the other alphabet's characters. "Zh==" has the right shape, but "h"
    // is 33, binary 100001, and its low four bits fall outside the single byte. They must be zero,
    // as in "Zg==".
    for (const char* bad :
         {"Zg=", "Z", "Zm9v=", "Zm=9", "Zm 9v", "Zm9v\n", "Zh==", "-_-_", "Zg==="}) {
        // Filled beforehand to show that a failed decode empties the output and leaves no old or
        // partial bytes.
        std::string back = "left";
        EXPECT_FALSE(base64::Decode(bad, back)) << bad;
        EXPECT_EQ(back, "") << bad;
    }
    std::string back;
    // The standard characters are refused by the Url alphabet in turn.
    EXPECT_FALSE(base64::Decode("+/+/", back, base64::Alphabet::Url));
}

TEST(OAuthProfiles, FillTheEndpointsAndScopeAndKeepTheClientId) {
    struct Case {
        const char* name;
        const char* authorization;
        const char* token;
        const char* device;
        const char* scope;
    };
    const Case cases[] = {
        {"Microsoft 365", "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
         "https://login.microsoftonline.com/common/oauth2/v2.0/token",
         "https://login.microsoftonline.com/common/oauth2/v2.0/devicecode",
         "https://outlook.office.com/SMTP.Send offline_access"},
        {"Google", "https://accounts.google.com/o/oauth2/v2/auth",
         "https://oauth2.googleapis.com/token", "https://oauth2.googleapis.com/device/code",
         "https://mail.google.com/"},
        {"Custom", "", "", "", ""},
    };
    for (const Case& c : cases) {
        Provider provider;
        provider.clientId = "mine";
        // Set beforehand so that the Custom row proves something: a profile overwrites the
        // endpoints even with empty ones. The client id is the user's own and survives.
        provider.tokenUrl = "https://before.test/token";
        ASSERT_TRUE(ApplyOAuthProfile(provider, c.name)) << c.name;
        EXPECT_EQ(provider.oauthProfile, c.name);
        EXPECT_EQ(provider.authorizationUrl, c.authorization);
        EXPECT_EQ(provider.tokenUrl, c.token);
        EXPECT_EQ(provider.deviceUrl, c.device);
        EXPECT_EQ(provider.oauthScope, c.scope);
        EXPECT_EQ(provider.clientId, "mine");
    }
    Provider provider;
    provider.tokenUrl = "https://kept.test/token";
    // Names match by exact case. An unknown one returns false and changes nothing, neither the
    // endpoint nor the profile's name.
    EXPECT_FALSE(ApplyOAuthProfile(provider, "google"));
    EXPECT_EQ(provider.tokenUrl, "https://kept.test/token");
    EXPECT_EQ(provider.oauthProfile, "");
}

TEST(OAuthLogin, ProblemTexts) {
    struct Case {
        oauth::Problem problem;
        const char* text;
    };
    // The values run in the order reason, server's error code, its description, our own detail,
    // keyring status, and rows that stop early take the default for the rest. With a server error
    // the text is code and description joined by a colon, or the code alone. Otherwise it is our
    // own sentence, with the detail worked in where there is one.
    const Case cases[] = {
        {{oauth::Reason::ServerError, "invalid_grant", "AADSTS50173: The grant has expired.", ""},
         "invalid_grant: AADSTS50173: The grant has expired."},
        {{oauth::Reason::ServerError, "invalid_grant", "", ""}, "invalid_grant"},
        {{oauth::Reason::NoRefreshToken, "", "", ""}, "Corvex keeps no sign-in for this provider"},
        {{oauth::Reason::Transfer, "", "", "Could not resolve host: login.example.test"},
         "the sign-in server cannot be reached (Could not resolve host: login.example.test)"},
        {{oauth::Reason::InsecureEndpoint, "", "", "http://a.test/token"},
         "the sign-in address http://a.test/token is not an https address"},
        {{oauth::Reason::KeyringFailed, "", "", "", secrets::Status::Locked},
         "the keyring is locked"},
        {{oauth::Reason::KeyringFailed, "", "", "", secrets::Status::NoService},
         "no keyring is available to keep the sign-in"},
        {{oauth::Reason::KeyringFailed, "", "", "the bus went away", secrets::Status::Failed},
         "the keyring cannot give or keep the sign-in (the bus went away)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OAuthProblemText(c.problem), c.text);
}

TEST(OAuthLogin, ClientOfAProviderNamesItsListAndRegistration) {
    Provider provider;
    provider.name = "Office";
    // Here scope is the number that picks the list, 0 for the shared one and 1 for the user's. The
    // OAuth scope is the separate oauthScope.
    provider.scope = 0;
    provider.userName = "ann@example.com";
    ASSERT_TRUE(ApplyOAuthProfile(provider, "Microsoft 365"));
    provider.clientId = "1234";
    const oauth::Client client = OAuthClientOf(provider);
    EXPECT_EQ(client.list, secrets::List::Shared);
    EXPECT_EQ(client.provider, "Office");
    EXPECT_EQ(client.tokenUrl, provider.tokenUrl);
    EXPECT_EQ(client.scope, provider.oauthScope);
    EXPECT_EQ(client.clientId, "1234");
    EXPECT_EQ(client.userName, "ann@example.com");
    // Only the number changes, so the same provider now names a secret in the other list.
    provider.scope = 1;
    EXPECT_EQ(OAuthClientOf(provider).list, secrets::List::User);
}

// The SMTP server of oauth_smtp_server.py with a state file of our own making
// that names the one token it takes.
class OAuthSmtpServer : public testing::Test {
protected:
    // The state file must be complete before the server starts. The unnamed stream is closed at
    // the end of its statement, which sees to that. The token expires 3600 s ahead, so it stays
    // current for the whole test.
    void SetUp() override {
        m_folder = testenv::PathIn("smtp/auth.log");
        m_folder = m_folder.substr(0, m_folder.rfind('/'));
        m_state = testenv::PathIn("smtp-state");
        std::ofstream(m_state) << "access_token good-token\naccess_expires "
                               << std::time(nullptr) + 3600 << "\n";
        m_server = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/python3", testenv::SourceDir() + "/tests/oauth/oauth_smtp_server.py", m_state,
            m_folder, "--user", "ann@example.com"});
        m_port = static_cast<std::uint16_t>(std::atoi(m_server->ReadLine().c_str()));
        // A fatal failure in SetUp makes gtest skip the test's body, so nothing connects to port
        // 0.
        ASSERT_NE(m_port, 0);
    }

    // Connects and says EHLO; the reply's lines.
    std::string Connect() {
        m_fd = loopback::Connect(nullptr, "127.0.0.1", m_port);
        EXPECT_GE(m_fd, 0);
        // The greeting comes first. Left unread, it would be taken for the reply to EHLO, and each
        // later reply would be off by one.
        Line();
        Send("EHLO client.test");
        std::string reply, line;
        // In a reply of several lines "250-" means that more follow and "250 " marks the last. A
        // line of three characters or fewer also ends the loop, so an empty read cannot keep it
        // going.
        do {
            line = Line();
            reply += line;
        } while (line.size() > 3 && line[3] == '-');
        return reply;
    }
    // ASSERT_TRUE returns from Send only: the test is marked as failed but goes on to its next
    // line.
    void Send(const std::string& line) { ASSERT_TRUE(loopback::SendAll(m_fd, line + "\r\n")); }
    std::string Line() { return loopback::ReadLine(m_fd); }
    // Runs after a fatal failure in the test too, and then closes the socket that was left open.
    void TearDown() override {
        if (m_fd >= 0)
            close(m_fd);
    }

    std::string m_folder, m_state;
    std::unique_ptr<ChildProcess> m_server;
    std::uint16_t m_port = 0;
    int m_fd = -1;
};

TEST_F(OAuthSmtpServer, TakesTheCurrentTokenByEitherMechanismAndChallengesAnOldOne) {
    struct Case {
        const char* mechanism;
        std::string good;
        std::string bad;
    };
    const Case cases[] = {
        {"XOAUTH2", Xoauth2InitialResponse("ann@example.com", "good-token"),
         Xoauth2InitialResponse("ann@example.com", "old-token")},
        {"OAUTHBEARER",
         OAuthBearerInitialResponse("ann@example.com", "good-token", "mail.test", 25),
         OAuthBearerInitialResponse("ann@example.com", "old-token", "mail.test", 25)},
    };
    // Each mechanism gets its own connection, because SMTP allows no further AUTH after a
    // successful one. The old token therefore goes first, and the good one follows on the same
    // connection.
    for (const Case& c : cases) {
        const std::string ehlo = Connect();
        EXPECT_NE(ehlo.find("250-AUTH OAUTHBEARER XOAUTH2"), std::string::npos) << ehlo;
        Send(std::string("AUTH ") + c.mechanism + " " + c.bad);
        const std::string challenge = Line();
        ASSERT_EQ(challenge.rfind("334 ", 0), 0u) << c.mechanism << ": " << challenge;
        // Drops "334 ", which leaves only the base64.
        const BearerChallenge read = ReadBearerChallenge(challenge.substr(4));
        EXPECT_TRUE(read.readable) << c.mechanism;
        EXPECT_TRUE(read.invalidToken) << c.mechanism;
        // The refusal takes two steps: the server holds back its 535 until the client has answered
        // the challenge, here with an empty line. Without it the next read would wait for a reply
        // that is not coming.
        Send("");
        EXPECT_EQ(Line().substr(0, 4), "535 ") << c.mechanism;
        Send(std::string("AUTH ") + c.mechanism + " " + c.good);
        EXPECT_EQ(Line().substr(0, 4), "235 ") << c.mechanism;
        close(m_fd);
        // Tells TearDown that there is nothing to close. The number may by then belong to another
        // open file.
        m_fd = -1;
    }
    // Two lines for each mechanism, refused before ok, in the order of the table. Reordering the
    // rows or the two attempts changes this text.
    EXPECT_EQ(testfiles::Read(m_folder + "/auth.log"),
              "XOAUTH2 refused ann@example.com\nXOAUTH2 ok ann@example.com\n"
              "OAUTHBEARER refused ann@example.com\nOAUTHBEARER ok ann@example.com\n");
}

} // namespace
