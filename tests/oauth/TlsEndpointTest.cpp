// Endpoints over HTTPS: the server's certificate is verified, name included,
// against the system's trust store or the test CA named by CORVEX_OAUTH_CA_FILE;
// a certificate that fails is no answer at all (Unreachable), and plain http
// is refused for any host but 127.0.0.1 before anything is sent.
#include "platform/oauth/DeviceSignIn.h"
#include "platform/oauth/HttpPost.h"
#include "tests/oauth/OAuthFixtures.h"
#include "tests/tls/TlsFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using oauth::Reason;
using oauth::Status;

TEST(TlsEndpoint, TheCertificateIsVerified) {
    // All rows share this one set of certificates. A null result ends the test here, since the
    // table below reads through the pointer.
    const tlstest::Certificates* certificates = tlstest::MakeCertificates();
    ASSERT_NE(certificates, nullptr);
    struct Case {
        const char* name;
        std::string certificate;
        bool testCa;      // CORVEX_OAUTH_CA_FILE names the test CA
        const char* host; // in the endpoint's address
        Status status;
    };
    // Rows one, two and five present the same good certificate. Only the trust setting or the host
    // differs between them, so row two fails for its trust store and row five for the name alone.
    const Case cases[] = {
        {"from the test CA", certificates->good, true, "127.0.0.1", Status::Ok},
        {"not in the system's store", certificates->good, false, "127.0.0.1", Status::Unreachable},
        {"expired", certificates->expired, true, "127.0.0.1", Status::Unreachable},
        {"self-signed", certificates->selfSigned, true, "127.0.0.1", Status::Unreachable},
        {"for another name", certificates->good, true, "localhost", Status::Unreachable},
    };
    for (const Case& c : cases) {
        oauthtest::AuthServer server(c.certificate, certificates->key);
        // The environment belongs to the whole process and outlives a row, so each row sets or
        // removes the variable. Without the removal, row two would still see row one's CA and
        // succeed.
        if (c.testCa)
            setenv("CORVEX_OAUTH_CA_FILE", certificates->authority.c_str(), 1);
        else
            unsetenv("CORVEX_OAUTH_CA_FILE");
        oauth::Client client = server.MakeClient();
        client.deviceUrl =
            std::string("https://") + c.host + ":" + std::to_string(server.Port()) + "/device";
        const oauth::DeviceAuthorization answer = oauth::StartDeviceSignIn(client, false);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.problem.detail;
        // Unreachable alone does not tell a failed connection from a server that answered badly:
        // an HTTP 503 gives the same status with Reason::BadAnswer. Transfer shows that no HTTP
        // answer was received.
        if (c.status != Status::Ok) {
            EXPECT_EQ(answer.problem.reason, Reason::Transfer) << c.name;
        }
        // The server's own count shows that a refused certificate stops the exchange before the
        // request is handled: 1 call for the Ok row, 0 for the others.
        EXPECT_EQ(server.Count("device_calls"), c.status == Status::Ok ? 1 : 0) << c.name;
    }
    // Later tests in this process must not inherit the test CA.
    unsetenv("CORVEX_OAUTH_CA_FILE");
}

TEST(TlsEndpoint, PlainHttpOnlyToTheLoopbackAddress) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://login.example.test/token", true}, {"https://127.0.0.1:8443/token", true},
        {"http://127.0.0.1:8080/token", true},      {"http://localhost:8080/token", false},
        {"http://127.0.0.2/token", false},          {"http://[::1]:8080/token", false},
        {"http://login.example.test/token", false}, {"ftp://127.0.0.1/token", false},
        {"login.example.test/token", false},        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oauth::EndpointAllowed(c.url), c.allowed) << c.url;
    const oauth::HttpReply refused = oauth::PostForm("http://login.example.test/token", {});
    EXPECT_FALSE(refused.answered);
}

} // namespace
