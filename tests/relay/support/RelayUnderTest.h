// RelayUnderTest: the listener on a free port with a recording router, an
// upstream echo server as the current provider's server, and one client
// connection, for the tests that route connections end to end. Its end waits
// until every relay thread has ended, so the router outlives them.
#pragma once

#include "tests/relay/support/EchoServer.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/RecordingRouter.h"
#include "tests/relay/support/TestListener.h"

#include <cstdint>
#include <string>

class RelayUnderTest {
public:
    // Ends the client, the listener and every transfer before the router goes.
    ~RelayUnderTest();

    // Starts the listener; false when it does not come up. The current provider
    // is the upstream server unless the test set one before.
    bool Start();

    // Connects the client from source (nullptr: any) to address at the local port.
    bool Connect(const char* source, const char* address = "127.0.0.1");

    // The client's part of a relayed session: the upstream greeting, an echo.
    void ExpectRelayed();

    // Everything the client gets until the relay closes the connection.
    std::string ReadToEnd();

    EchoServer upstream;
    RecordingRouter router;
    std::uint16_t localPort = 0;
    TestListener* listener = nullptr;
    int client = -1;
    int baseThreads = loopback::BaselineThreads();
    bool providerSet = false; // the test chose the current provider itself
};
