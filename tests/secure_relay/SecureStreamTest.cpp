// A relayed stream over SSL/TLS in full flow: the chunks the relay gathers into
// whole records all arrive, in order, also when the stream ends right after a
// full chunk, and the end of the mail program's stream reaches the server.
#include "providers/Provider.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/RelayUnderTest.h"
#include "tests/tls/TlsFixtures.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>

namespace {

TEST(SecureStream, EveryByteComesBackThroughAnEncryptedEcho) {
    const tlstest::Certificates* certificates = tlstest::MakeCertificates();
    ASSERT_NE(certificates, nullptr);
    // A whole number of chunks that is no whole number of records (the end
    // comes right after a full chunk, with bytes still gathered), one byte
    // more, and a long stream that ends the same way.
    for (const std::size_t size : {std::size_t{5 * 1024}, std::size_t{5 * 1024 + 1},
                                   std::size_t{3 * 1024 * 1024 + 7 * 1024}}) {
        SCOPED_TRACE(size);
        tlstest::Server echo("echo", certificates->good);
        ASSERT_NE(echo.Port(), 0);
        RelayUnderTest relay;
        relay.providerSet = true;
        relay.router.SetCurrent({"Secure", "127.0.0.1", echo.Port(), kSecuritySslTls});
        ASSERT_TRUE(relay.Start());
        ASSERT_TRUE(relay.Connect(nullptr));

        std::mt19937 generator(static_cast<unsigned>(size));
        std::string data(size, '\0');
        for (char& c : data)
            c = static_cast<char>(generator());
        ASSERT_TRUE(loopback::SendAll(relay.client, data));
        shutdown(relay.client, SHUT_WR);
        bool eof = false;
        const std::string back = loopback::ReadAll(relay.client, eof, std::chrono::seconds(60));
        EXPECT_TRUE(eof) << "the server's end did not come back";
        EXPECT_EQ(back.size(), data.size());
        EXPECT_TRUE(back == data) << "the stream was changed";
        EXPECT_TRUE(relay.router.Boxes().empty());
    }
}

} // namespace
