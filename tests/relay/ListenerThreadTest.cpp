// The listener thread: how it stops on request, on a port it cannot open, on a
// failed accept and on running out of descriptors, that a connection still
// being routed does not hold up a stop, and that the window may discard it from
// inside its final notification.
#include "relay/ListenerThread.h"
#include "res/StringIds.h"
#include "tests/relay/support/EchoServer.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/RecordingRouter.h"
#include "tests/relay/support/SocketCallWatch.h"
#include "tests/relay/support/TestListener.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace {

using Event = RecordingRouter::Event;

bool LogHas(const RecordingRouter& router, std::size_t events) {
    return router.WaitUntil(
        [events](const RecordingRouter& r) { return r.LogUnlocked().size() >= events; });
}

TEST(ListenerThread, AStopWhileWaitingEndsWithoutAMessageAndTheFinalNotificationSeesItStopped) {
    SocketCallWatch calls;
    RecordingRouter router;
    TestListener* listener = StartListener(router);
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(calls.WaitUntilBlockedIn(SocketCallWatch::Call::Accept));

    router.StopRelay(false);
    ASSERT_TRUE(LogHas(router, 3)); // start, the stop request, the end
    const std::vector<Event> log = router.Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].kind, Event::StopRelay);
    EXPECT_EQ(log[2].kind, Event::Notify);
    EXPECT_FALSE(log[2].listenerRunning); // already finished when the window hears of it
    EXPECT_TRUE(loopback::Eventually([&] { return !listener->IsRunning(); }));
    EXPECT_TRUE(listener->RanCleanly());
    EXPECT_FALSE(listener->Listening()) << "the listening socket is still open";
    listener->StopAndDelete();
}

// A listener that the router knows before its thread runs, so that every
// notification records its state.
class AnnouncedListener : public ListenerThread {
public:
    explicit AnnouncedListener(RecordingRouter& router) : ListenerThread(&router) {
        router.SetListener(this);
    }
};

TEST(ListenerThread, APortThatCannotBeOpenedGivesMessage119AndAFinalNotificationThatSeesItStopped) {
    std::uint16_t busyPort = 0;
    const int holder = loopback::Listen("127.0.0.1", busyPort);
    ASSERT_GE(holder, 0);
    const struct {
        const char* name;
        UINT port;
    } cases[] = {{"port in use", busyPort}, {"port 0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRouter router;
        router.SetLocalPort(c.port);
        ListenerThread* listener = StartNewThread<AnnouncedListener>(false, router);
        ASSERT_NE(listener, nullptr);
        // The window's exit check runs only on a notification: without the last
        // one, an exit asked for after the box came up would wait for ever.
        ASSERT_TRUE(LogHas(router, 3));
        const std::vector<Event> log = router.Log();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0].kind, Event::Notify);
        EXPECT_EQ(log[1].kind, Event::Box);
        EXPECT_EQ(log[1].id, IDS_LOCAL_SERVER_FAILED);
        EXPECT_EQ(log[1].style, MB_ICONEXCLAMATION);
        EXPECT_EQ(log[2].kind, Event::Notify);
        EXPECT_FALSE(log[2].listenerRunning);
        router.SetListener(nullptr);
        listener->StopAndDelete();
    }
    close(holder);
}

// A listener that tells when it is destroyed.
class ObservedListener : public TestListener {
public:
    ObservedListener(RelayRouter* router, std::atomic<bool>& destroyed)
        : TestListener(router), m_destroyed(destroyed) {}
    ~ObservedListener() override { m_destroyed = true; }

private:
    std::atomic<bool>& m_destroyed;
};

TEST(ListenerThread, TheWindowMayDiscardItWhileHandlingItsFinalNotification) {
    RecordingRouter router;
    std::atomic<bool> destroyed{false};
    std::atomic<TestListener*> discard{nullptr};
    router.SetNotifyHook([&](const Event& e) {
        TestListener* listener = discard;
        if (listener && !e.listenerRunning) {
            listener->StopAndDelete(); // what the window does when it restarts the relay
            EXPECT_FALSE(destroyed) << "freed while its thread still runs";
        }
    });
    TestListener* listener =
        StartListener(router, [&](RelayRouter* r) { return new ObservedListener(r, destroyed); });
    ASSERT_NE(listener, nullptr);
    destroyed = false; // a listener of an attempt on a taken port may have gone
    discard = listener;
    listener->RequestStop();
    EXPECT_TRUE(loopback::Eventually([&] { return destroyed.load(); }));
    router.SetListener(nullptr);
    EXPECT_EQ(router.Notifications(), 2);
}

TEST(ListenerThread, AStopRequestedRightAfterTheStartIsNeverMissed) {
    // However the request falls against the opening of the port and the accept
    // loop, the listener stops and tells the window.
    for (int round = 0; round < 20; ++round) {
        RecordingRouter router;
        router.SetLocalPort(loopback::FreePort());
        ListenerThread* listener = CreateListenerThread(&router);
        ASSERT_NE(listener, nullptr);
        router.SetListener(listener);
        if (round % 2)
            usleep(static_cast<useconds_t>(round * 100));
        listener->RequestStop();
        ASSERT_TRUE(LogHas(router, 2)) << "round " << round;
        EXPECT_TRUE(loopback::Eventually([&] { return !listener->IsRunning(); }));
        const std::vector<Event> log = router.Log();
        listener->StopAndDelete();
        if (log[1].kind == Event::Box && log[1].id == IDS_LOCAL_SERVER_FAILED)
            continue; // another test took the port meanwhile: this round shows nothing
        ASSERT_EQ(log.size(), 2u) << "round " << round;
        EXPECT_EQ(log[1].kind, Event::Notify) << "round " << round;
        EXPECT_FALSE(log[1].listenerRunning);
    }
}

TEST(ListenerThread, AFailedAcceptStopsTheRelayWithoutRestartThenShowsMessage120) {
    SocketCallWatch calls;
    RecordingRouter router;
    TestListener* listener = StartListener(router);
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(calls.WaitUntilBlockedIn(SocketCallWatch::Call::Accept));

    // The socket fails under the waiting accept, as when the network goes away;
    // no stop was requested.
    ASSERT_EQ(shutdown(listener->Descriptor(), SHUT_RDWR), 0);
    ASSERT_TRUE(LogHas(router, 4));
    EXPECT_TRUE(loopback::Eventually([&] { return !listener->IsRunning(); }));

    std::vector<Event> log = router.Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, Event::Notify);
    EXPECT_EQ(log[1].kind, Event::StopRelay);
    EXPECT_FALSE(log[1].restart);
    EXPECT_EQ(log[2].kind, Event::Box);
    EXPECT_EQ(log[2].id, IDS_NETWORK_ERROR);
    EXPECT_EQ(log[2].style, MB_ICONEXCLAMATION);
    EXPECT_EQ(log[3].kind, Event::Notify);
    EXPECT_FALSE(log[3].listenerRunning);
    EXPECT_TRUE(listener->IsStopRequested()); // through the window's StopRelay
    EXPECT_FALSE(listener->Listening());
    listener->StopAndDelete();
}

bool HasBox(const RecordingRouter& router, UINT id) {
    return router.WaitUntil([id](const RecordingRouter& r) {
        for (const Event& e : r.LogUnlocked())
            if (e.kind == Event::Box && e.id == id)
                return true;
        return false;
    });
}

TEST(ListenerThread, RunningOutOfDescriptorsDelaysConnectionsAndSaysSoOnce) {
    SocketCallWatch calls;
    EchoServer upstream;
    const int baseThreads = loopback::BaselineThreads();
    RecordingRouter router;
    router.SetCurrent({"Provider", "127.0.0.1", upstream.Port()});
    TestListener* listener = StartListener(router);
    ASSERT_NE(listener, nullptr);
    // One connection relayed first, so that whatever the process sets up once
    // (the sanitizers' own bookkeeping included) is in place before it runs out.
    {
        const int warm = loopback::Connect(nullptr, "127.0.0.1",
                                           static_cast<std::uint16_t>(router.GetLocalPort()));
        EXPECT_EQ(loopback::ReadLine(warm), EchoServer::kGreeting);
        close(warm);
        // The listener's start, then two for each transfer thread.
        ASSERT_TRUE(router.WaitUntil([](const RecordingRouter& r) {
            return r.LogUnlocked().size() == 5 && r.TransfersUnlocked() == 0;
        }));
    }
    // And one whose server cannot be reached, the way the first connection
    // below goes: a sanitizer's check that runs for the first time while no
    // descriptor is left cannot make its own and reports nonsense.
    {
        router.SetCurrent({"Provider", "127.0.0.1", loopback::FreePort()});
        const int unreachable = loopback::Connect(
            nullptr, "127.0.0.1", static_cast<std::uint16_t>(router.GetLocalPort()));
        ASSERT_TRUE(HasBox(router, IDS_CONNECT_FAILED));
        ASSERT_TRUE(router.WaitUntil(
            [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 2; }));
        close(unreachable);
        router.SetCurrent({"Provider", "127.0.0.1", upstream.Port()});
    }

    // The clients' sockets exist before the process runs out, so only the relay
    // finds no descriptor left.
    const int first = socket(AF_INET, SOCK_STREAM, 0);
    const int second = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(loopback::CountOpenDescriptors() + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = dup(first)) >= 0;)
        fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(router.GetLocalPort()));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The accept already waiting holds the descriptor for one connection (whose
    // onward connection then finds none); the next one waits in the queue.
    ASSERT_EQ(connect(first, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    ASSERT_EQ(connect(second, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    EXPECT_TRUE(HasBox(router, IDS_CONNECTIONS_DELAYED));
    // Several more attempts of the listener meanwhile, each short of a descriptor.
    const int attempts = calls.Entered(SocketCallWatch::Call::Accept);
    EXPECT_TRUE(calls.WaitUntilEntered(SocketCallWatch::Call::Accept, attempts + 3));
    for (const int fd : fillers)
        close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_EQ(loopback::ReadLine(second), EchoServer::kGreeting);
    EXPECT_TRUE(listener->IsRunning()) << "the listener gave up";
    int shown = 0;
    for (const Event& e : router.Boxes())
        shown += e.id == IDS_CONNECTIONS_DELAYED;
    EXPECT_EQ(shown, 1);
    close(first);
    close(second);
    listener->RequestStop();
    router.SetListener(nullptr); // the transfers' notifications look at it
    listener->StopAndDelete();
    // Every connection's thread has ended before the router goes.
    EXPECT_TRUE(loopback::Eventually([&] { return loopback::CountThreads() == baseThreads; }));
}

TEST(ListenerThread, AStopDoesNotWaitForAConnectionThatIsStillBeingRouted) {
    // The relay's connect to this server stays unanswered.
    loopback::SilentServer silent;
    ASSERT_TRUE(silent.Ready());

    RecordingRouter router;
    router.SetCurrent({"Silent", "127.0.0.1", silent.Port()});
    TestListener* listener = StartListener(router);
    ASSERT_NE(listener, nullptr);
    const int baseThreads = loopback::CountThreads();
    const int client =
        loopback::Connect(nullptr, "127.0.0.1", static_cast<std::uint16_t>(router.GetLocalPort()));
    ASSERT_GE(client, 0);
    ASSERT_TRUE(loopback::Eventually([&] { return loopback::CountThreads() > baseThreads; }));

    router.StopRelay(false);
    ASSERT_TRUE(LogHas(router, 3)); // start, the stop request, the end
    EXPECT_FALSE(router.Log()[2].listenerRunning);
    EXPECT_TRUE(loopback::NothingYet(client)) << "the routing was cut short";
    router.SetListener(nullptr);
    listener->StopAndDelete();

    // Let the stuck connect fail (the port closes), so the routing thread ends.
    silent.Close();
    bool eof = false;
    const std::string reply = loopback::ReadAll(client, eof, std::chrono::seconds(20));
    EXPECT_EQ(reply.rfind("421 4.4.1 ", 0), 0u) << reply;
    EXPECT_TRUE(eof);
    EXPECT_TRUE(HasBox(router, IDS_CONNECT_FAILED));
    close(client);
    EXPECT_TRUE(loopback::Eventually([&] { return loopback::CountThreads() < baseThreads + 1; }));
}

} // namespace
