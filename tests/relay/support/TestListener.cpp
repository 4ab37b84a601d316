// Starting the tests' listener on a port nobody else took meanwhile.
#include "tests/relay/support/TestListener.h"

#include "relay/RoutingThread.h"
#include "tests/relay/support/Loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The descriptor listens on port (and not merely holds a socket being set up).
bool ListensOn(int fd, std::uint16_t port) {
    int accepting = 0;
    socklen_t size = sizeof accepting;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) == 0 &&
           accepting && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           ntohs(address.sin_port) == port;
}

} // namespace

TestListener* StartListener(RecordingRouter& router,
                            const std::function<TestListener*(RelayRouter*)>& make) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::uint16_t port = loopback::FreePort();
        router.SetLocalPort(port);
        TestListener* listener = make(&router);
        router.SetListener(listener);
        if (!listener->Start(false)) {
            delete listener;
            return nullptr;
        }
        const auto listening = [&] {
            return listener->Listening() && ListensOn(listener->Descriptor(), port);
        };
        loopback::Eventually([&] { return listening() || !listener->IsRunning(); });
        if (listening())
            return listener;
        // Someone took the port first: message 119, and the listener has ended.
        loopback::Eventually([&] { return !listener->IsRunning(); });
        router.SetListener(nullptr);
        listener->StopAndDelete();
        router.ClearLog();
    }
    return nullptr;
}

void EndRelayUnderTest(TestListener*& listener, int baseThreads) {
    if (listener)
        listener->RequestStop();
    // Every connection's thread has made its last use of the router (and of the
    // listener, which its notifications look at).
    EXPECT_TRUE(RoutingThread::WaitUntilNoneInFlight(std::chrono::seconds(30)))
        << RoutingThread::InFlight() << " connections still in flight";
    EXPECT_TRUE(loopback::Eventually([&] { return loopback::CountThreads() == baseThreads; }))
        << loopback::CountThreads() - baseThreads << " relay threads left";
    // Only now: the transfers' notifications still look at the listener.
    if (listener)
        listener->StopAndDelete();
    listener = nullptr;
}
