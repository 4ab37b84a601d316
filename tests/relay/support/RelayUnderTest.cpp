// The tests' relay with its upstream server and client (see RelayUnderTest.h).
#include "tests/relay/support/RelayUnderTest.h"

#include "relay/RoutingThread.h"

#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

// Runs one client connection through a listener to the echo server. Start must come before
// Connect, because it finds the local port; ExpectRelayed and ReadToEnd then read from that one
// client socket, each going on where the last read stopped. The destructor closes the client
// before it waits for the relay's threads to end.
RelayUnderTest::~RelayUnderTest() {
    if (client >= 0)
        close(client);
    EndRelayUnderTest(listener, baseThreads);
}

bool RelayUnderTest::Start() {
    if (!providerSet)
        router.SetCurrent({"Provider", "127.0.0.1", upstream.Port()});
    listener = StartListener(router);
    // StartListener may have gone through several ports, so the one in use is read back from the
    // router.
    localPort = static_cast<std::uint16_t>(router.GetLocalPort());
    return listener != nullptr;
}

bool RelayUnderTest::Connect(const char* source, const char* address) {
    client = loopback::Connect(source, address, localPort);
    return client >= 0;
}

void RelayUnderTest::ExpectRelayed() {
    EXPECT_EQ(loopback::ReadLine(client), EchoServer::kGreeting);
    ASSERT_TRUE(loopback::SendAll(client, "NOOP\r\n"));
    EXPECT_EQ(loopback::ReadLine(client), "NOOP\r\n");
}

std::string RelayUnderTest::ReadToEnd() {
    bool eof = false;
    const std::string text = loopback::ReadAll(client, eof);
    EXPECT_TRUE(eof) << "the relay did not close the connection";
    return text;
}
