// What the socket tests share: a listening socket that keeps every accepted
// connection, a connected pair of sockets, a socket class that shows its
// aliases, and the private host table that the name-dependent tests run under.
#pragma once

#include "relay/CAcceptedSocket.h"
#include "relay/CConnectingSocket.h"
#include "relay/CListeningSocket.h"
#include "tests/relay/support/Loopback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

// Accepts into CAcceptedSocket objects and records what OnAccept was given.
class RecordingListener : public CListeningSocket {
public:
    struct Peer {
        std::string hostName;
        std::string address;
        std::unique_ptr<CAcceptedSocket> socket;
    };

    void OnAccept(SOCKET hSocket, const char* hostName, const char* address) override {
        peers.push_back(
            {hostName, address, std::make_unique<CAcceptedSocket>(hSocket, hostName, address)});
    }

    std::vector<Peer> peers;
};

// A connecting socket whose alias list can be read.
class InspectableConnectingSocket : public CConnectingSocket {
public:
    const std::vector<std::string>& Aliases() const { return m_aliases; }
};

// A POSIX listener on 127.0.0.1 and a connecting socket connected to it, with
// the accepted POSIX end as the peer.
struct ConnectedPair {
    std::uint16_t port = 0;
    int listener = -1;
    int peer = -1;
    CConnectingSocket socket;
    std::int32_t connectError = 0; // the code left by the connect (a port without service name)

    explicit ConnectedPair(const char* address = "127.0.0.1") {
        listener = loopback::Listen(address, port);
        EXPECT_GE(listener, 0);
        EXPECT_TRUE(socket.ConnectTo(address, port));
        connectError = socket.GetError();
        peer = loopback::Accept(listener);
        EXPECT_GE(peer, 0);
    }
    ~ConnectedPair() {
        ClosePeer();
        if (listener >= 0) {
            close(listener);
        }
    }
    void ClosePeer() {
        if (peer >= 0) {
            close(peer);
            peer = -1;
        }
    }
};

// Host names for the tests that run in a private name-service namespace. The
// machine is "corvex-test-host" at 10.0.0.5; 127.0.0.2 and 127.0.0.3 have no
// reverse name.
inline const char* kPrivateHosts = "127.0.0.1 localhost\n"
                                   "10.0.0.5 corvex-test-host corvex-alias\n"
                                   "192.0.2.10 multi.example.test\n"
                                   "192.0.2.11 multi.example.test\n";
inline const char* kPrivateHostName = "corvex-test-host";
