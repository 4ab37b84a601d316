// The onward connection's own ports: each connect attempt binds a port of its
// own first, so that no mail program's connection to the relay can share it
// and be taken for one of the relay's own; each is on the list of onward ports
// while its connection is open, and off it afterwards. In a private namespace
// whose range of ports for connections is four ports wide.
#include "relay/COnwardSocket.h"
#include "relay/SocketEntryTable.h"
#include "tests/relay/support/EchoServer.h"
#include "tests/relay/support/PrivateHosts.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

namespace {

TEST(OnwardPorts, EachTakesAPortOfItsOwnListedWhileItIsOpen) {
    CORVEX_WITH_PRIVATE_HOSTS("127.0.0.1 localhost\n", "corvex-host");
    EchoServer first;
    EchoServer second;
    ASSERT_EQ(std::system("sysctl -qw net.ipv4.ip_local_port_range='40000 40003'"), 0);
    const auto portOf = [](const COnwardSocket& socket) {
        sockaddr_in own{};
        socklen_t length = sizeof own;
        EXPECT_EQ(getsockname(static_cast<int>(socket.GetHandle()),
                              reinterpret_cast<sockaddr*>(&own), &length),
                  0);
        return static_cast<WORD>(ntohs(own.sin_port));
    };
    // Four connections take the four ports, each one of its own, listed.
    std::vector<std::unique_ptr<COnwardSocket>> onward;
    std::set<WORD> listed;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto socket = std::make_unique<COnwardSocket>();
        ASSERT_TRUE(socket->ConnectTo("127.0.0.1", first.Port())) << socket->GetError();
        const WORD port = portOf(*socket);
        EXPECT_TRUE(COnwardSocket::IsOnwardPort(port)) << port;
        EXPECT_TRUE(listed.insert(port).second) << "port " << port << " taken twice";
        onward.push_back(std::move(socket));
    }
    onward.clear();
    for (const WORD port : listed)
        EXPECT_FALSE(COnwardSocket::IsOnwardPort(port)) << port;
}

} // namespace
