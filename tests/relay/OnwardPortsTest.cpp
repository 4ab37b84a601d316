// The onward connection's own ports: the system chooses each in the connect
// call, so connections to different servers share ports and the relay never
// runs out of them for binding; each is on the list of onward ports while its
// connection is open, and off it afterwards. In a private namespace whose
// range of ports for connections is four ports wide.
#include "relay/COnwardSocket.h"
#include "relay/SocketEntryTable.h"
#include "tests/relay/support/EchoServer.h"
#include "tests/relay/support/PrivateHosts.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

TEST(OnwardPorts, ConnectionsToTwoServersShareTheFewPortsThereAreAndAreListedWhileOpen) {
    CORVEX_WITH_PRIVATE_HOSTS("127.0.0.1 localhost\n", "corvex-host");
    EchoServer first;
    EchoServer second;
    ASSERT_EQ(std::system("sysctl -qw net.ipv4.ip_local_port_range='40000 40003'"), 0);
    std::vector<std::unique_ptr<COnwardSocket>> onward;
    std::vector<WORD> ports;
    // Six connections over four ports: a port taken for binding each would
    // leave the last two without one.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        auto socket = std::make_unique<COnwardSocket>();
        ASSERT_TRUE(socket->ConnectTo("127.0.0.1", i % 2 == 0 ? first.Port() : second.Port()))
            << socket->GetError();
        sockaddr_in own{};
        socklen_t length = sizeof own;
        ASSERT_EQ(getsockname(static_cast<int>(socket->GetHandle()),
                              reinterpret_cast<sockaddr*>(&own), &length),
                  0);
        const WORD port = ntohs(own.sin_port);
        EXPECT_GE(port, 40000);
        EXPECT_LE(port, 40003);
        EXPECT_TRUE(COnwardSocket::IsOnwardPort(port));
        ports.push_back(port);
        onward.push_back(std::move(socket));
    }
    onward.clear();
    for (const WORD port : ports)
        EXPECT_FALSE(COnwardSocket::IsOnwardPort(port)) << port;
}

} // namespace
