// tls::Session used as the relay's two pumps use a connection: one thread
// receiving while another sends, a few MiB each way through a real TLS echo
// server; and a receive blocked in another thread that must end when the
// connection is closed.
#include "platform/tls/TlsSession.h"
#include "tests/tls/TlsFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kStreamSize = 4 * 1024 * 1024 + 517; // not a whole number of records

// An established session with the echo server.
class EchoSession : public testing::Test {
protected:
    void SetUp() override {
        const tlstest::Certificates* certificates = tlstest::MakeCertificates();
        ASSERT_NE(certificates, nullptr);
        server = std::make_unique<tlstest::Server>("echo", certificates->good);
        ASSERT_NE(server->Port(), 0);
        connection = std::make_unique<tlstest::Connection>(server->Port());
        ASSERT_TRUE(connection->Connected());
        session = std::make_unique<tls::Session>(connection->Transport());
        ASSERT_EQ(session->Start("mail.test"), tls::Outcome::Established);
        ASSERT_EQ(server->ReadLine(), "server name mail.test");
    }

    std::unique_ptr<tlstest::Server> server;
    std::unique_ptr<tlstest::Connection> connection;
    std::unique_ptr<tls::Session> session;
};

std::string Stream(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

TEST_F(EchoSession, SendsAndReceivesAtOnceFromTwoThreads) {
    const std::string stream = Stream(kStreamSize);
    bool sent = true;
    std::thread sender([&] {
        // Pieces of every size, from a byte to several records.
        std::mt19937 sizes(11);
        for (std::size_t done = 0; done < stream.size() && sent;) {
            const std::size_t piece =
                std::min<std::size_t>(1 + sizes() % 70000, stream.size() - done);
            sent = session->Send(stream.data() + done, static_cast<int>(piece));
            done += piece;
        }
        session->Shutdown();
    });
    std::string received;
    std::vector<char> buffer(50000);
    std::mt19937 capacities(13);
    int last = 0;
    for (;;) {
        const int capacity = static_cast<int>(1 + capacities() % buffer.size());
        last = session->Receive(buffer.data(), capacity);
        if (last <= 0 || last > capacity)
            break;
        received.append(buffer.data(), static_cast<std::size_t>(last));
    }
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(last, 0) << "the echo ends with the server's close_notify (" << last << ")";
    ASSERT_EQ(received.size(), stream.size());
    EXPECT_TRUE(received == stream) << "the echoed bytes differ from those sent";
}

struct CloseCase {
    const char* name;
    bool throughSession; // Session::Close, else the socket's owner shuts it down
};

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}

class BlockedReceive : public EchoSession, public testing::WithParamInterface<CloseCase> {};

TEST_P(BlockedReceive, EndsWhenTheConnectionIsClosed) {
    std::future<void> entered = connection->NextReceive();
    int result = 1;
    std::thread receiver([&] {
        char buffer[256];
        result = session->Receive(buffer, sizeof buffer);
    });
    entered.wait(); // the receiver is in the transport's receive (or about to be)
    if (GetParam().throughSession)
        session->Close();
    else
        connection->ShutDown();
    receiver.join();
    if (GetParam().throughSession) {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(session->IsClosed());
        EXPECT_FALSE(session->Send("x", 1));
    } else {
        // The system reports the end of the stream, or a reset when the
        // server's answer to our end arrived first: Receive passes either on.
        EXPECT_LE(result, 0);
        EXPECT_FALSE(session->IsClosed());
    }
}

const CloseCase kCloseCases[] = {
    {"BySessionClose", true},
    {"BySocketShutdown", false},
};

INSTANTIATE_TEST_SUITE_P(Closes, BlockedReceive, testing::ValuesIn(kCloseCases),
                         [](const testing::TestParamInfo<CloseCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
