// The transfer threads of one connection, between a client and a server that
// the test plays itself over loopback. The relay's two sockets adopt
// connections the test made, so no name look-up is involved.
#include "relay/XferThread.h"
#include "relay/CAcceptedSocket.h"
#include "relay/CConnectingSocket.h"
#include "relay/CommandTracker.h"
#include "res/StringIds.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/RecordingRouter.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>

namespace {

using Event = RecordingRouter::Event;

// The same seed gives the same bytes, so a failure can be repeated. Each byte is the low part of
// one generator value, so zeros and line feeds can occur anywhere and the data cannot be treated
// as text.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

// One connection relayed by a primary transfer thread: client <-> relay <-> server.
class Transfer : public testing::Test {
protected:
    void SetUp() override {
        baseThreads = loopback::BaselineThreads();
        std::uint16_t clientPort = 0;
        std::uint16_t serverPort = 0;
        const int clientSide = loopback::Listen("127.0.0.1", clientPort);
        const int serverSide = loopback::Listen("127.0.0.1", serverPort);
        ASSERT_GE(clientSide, 0);
        ASSERT_GE(serverSide, 0);
        client = loopback::Connect(nullptr, "127.0.0.1", clientPort);
        const int relayClient = loopback::Accept(clientSide);
        const int relayServer = loopback::Connect(nullptr, "127.0.0.1", serverPort);
        server = loopback::Accept(serverSide);
        close(clientSide);
        close(serverSide);
        ASSERT_GE(client, 0);
        ASSERT_GE(relayClient, 0);
        ASSERT_GE(relayServer, 0);
        ASSERT_GE(server, 0);
        clientSocket = std::make_unique<CAcceptedSocket>(static_cast<SOCKET>(relayClient),
                                                         "localhost", "127.0.0.1");
        serverSocket = std::make_unique<CConnectingSocket>();
        serverSocket->Attach(static_cast<SOCKET>(relayServer));
    }

    void TearDown() override {
        // A test that closes an end itself sets it to -1. Without that, this would close the
        // number a second time, perhaps after the system had given it to another descriptor.
        if (client >= 0)
            close(client);
        if (server >= 0)
            close(server);
    }

    // tracked: as a connection the relay set up itself, with the greeting owed.
    void StartPrimary(bool tracked = false) {
        ASSERT_NE(CreateXferThread(&router, clientSocket, serverSocket,
                                   tracked ? std::make_unique<CommandTracker>(false, 1) : nullptr),
                  nullptr);
        EXPECT_EQ(clientSocket, nullptr) << "the running primary owns the client's socket";
        EXPECT_EQ(serverSocket, nullptr) << "the running primary owns the server's socket";
    }

    // The client leaves; the server sees the end of the stream and leaves too,
    // which ends the connection with its four notifications.
    void EndFromTheClient() {
        close(client);
        client = -1;
        bool eof = false;
        // Waiting for the end of the stream here shows that the relay passed the client's close on
        // before the server closes its own side.
        loopback::ReadAll(server, eof);
        EXPECT_TRUE(eof);
        close(server);
        server = -1;
        ExpectConnectionEnded(4);
    }

    // Both threads have left the set, and every thread they ran on has ended.
    void ExpectConnectionEnded(int notifications) {
        // The count must match exactly: with 4 expected, a fifth notification makes the wait fail
        // just as a missing one does. The set of transfers must be empty as well.
        EXPECT_TRUE(router.WaitUntil([notifications](const RecordingRouter& r) {
            int n = 0;
            for (const Event& e : r.LogUnlocked())
                n += e.kind == Event::Notify;
            return n == notifications && r.TransfersUnlocked() == 0;
        })) << router.Notifications()
            << " notifications, " << router.Transfers() << " transfers";
        // A thread leaves the router's set while it is still running, so its real end has to be
        // polled for. Threads that a test starts itself must be joined before this point, or they
        // would be counted too.
        EXPECT_TRUE(loopback::Eventually([&] { return loopback::CountThreads() == baseThreads; }))
            << loopback::CountThreads() - baseThreads << " threads left";
    }

    RecordingRouter router;
    int client = -1;
    int server = -1;
    // Closed (after the test's own ends) and deleted when the test ends, unless
    // a primary took them over.
    std::unique_ptr<CSimpleSocket> clientSocket;
    std::unique_ptr<CSimpleSocket> serverSocket;
    int baseThreads = 0;
};

TEST_F(Transfer, TheGreetingReachesTheClientFirstAndAClosingReplyEndsBothThreads) {
    StartPrimary();
    // The server speaks first, before the client has sent anything, so the relay must not wait for
    // the client's first bytes.
    ASSERT_TRUE(loopback::SendAll(server, "220 ready\r\n"));
    EXPECT_EQ(loopback::ReadLine(client), "220 ready\r\n");
    ASSERT_TRUE(loopback::SendAll(client, "QUIT\r\n"));
    EXPECT_EQ(loopback::ReadLine(server), "QUIT\r\n");
    ASSERT_TRUE(loopback::SendAll(server, "221 bye\r\n"));
    // The close follows directly on the reply, so the relay has to deliver "221 bye" before it
    // passes on the end of the stream.
    close(server);
    server = -1;

    bool eof = false;
    EXPECT_EQ(loopback::ReadAll(client, eof), "221 bye\r\n");
    EXPECT_TRUE(eof);
    close(client);
    client = -1;
    ExpectConnectionEnded(4); // one at the start and one at the end of each thread
    EXPECT_EQ(router.TransfersEverAdded(), 2);
    EXPECT_TRUE(router.Boxes().empty());
}

// The pumps' behaviour holds for a tracked connection too; the random bytes
// soon make its tracker stand aside.
class TrackedOrNot : public Transfer, public testing::WithParamInterface<bool> {};

TEST_P(TrackedOrNot, BytesCrossIntactInBothDirectionsAtOnce) {
    const std::string up = RandomBytes(1 << 20 | 7, 1);
    const std::string down = RandomBytes(3 * 1024 * 1024 + 1023, 2);
    StartPrimary(GetParam());
    std::string atServer;
    std::thread serverSide([&] {
        std::thread sender([&] { loopback::SendAll(server, down); });
        atServer = loopback::ReadAtLeast(server, up.size(), std::chrono::seconds(60));
        sender.join();
    });
    std::thread clientSender([&] { loopback::SendAll(client, up); });
    const std::string atClient =
        loopback::ReadAtLeast(client, down.size(), std::chrono::seconds(60));
    clientSender.join();
    serverSide.join();
    EXPECT_TRUE(atClient == down) << "client got " << atClient.size() << " bytes";
    EXPECT_TRUE(atServer == up) << "server got " << atServer.size() << " bytes";
    EndFromTheClient();
}

TEST_F(Transfer, AClientThatLeavesMidTransferEndsTheConnectionAndLateServerDataIsDrained) {
    StartPrimary();
    const std::string bulk = RandomBytes(4 * 1024 * 1024, 3);
    std::atomic<bool> serverSawEnd{false};
    std::thread serverSide([&] {
        loopback::SendAll(server, bulk); // the relay drains what the client no longer takes
        bool eof = false;
        loopback::ReadAll(server, eof, std::chrono::seconds(60));
        serverSawEnd = eof;
        // The thread closes the descriptor and clears the member itself; the join below makes that
        // visible before TearDown looks at it.
        close(server);
        server = -1;
    });
    // Receiving 5000 bytes first proves that the transfer is under way when the reset comes.
    // ReadAtLeast can return more than was asked for, hence the substr.
    EXPECT_EQ(loopback::ReadAtLeast(client, 5000).substr(0, 5000), bulk.substr(0, 5000));
    loopback::Reset(client);
    client = -1;
    serverSide.join();
    EXPECT_TRUE(serverSawEnd);
    ExpectConnectionEnded(4);
}

TEST_P(TrackedOrNot, AClientThatHalfClosesStillGetsTheAnswerTheServerSendsAfterward) {
    StartPrimary(GetParam());
    ASSERT_TRUE(loopback::SendAll(client, "the whole request"));
    ASSERT_EQ(shutdown(client, SHUT_WR), 0);
    bool eof = false;
    EXPECT_EQ(loopback::ReadAll(server, eof), "the whole request");
    ASSERT_TRUE(eof) << "the client's end of stream was not passed on";
    ASSERT_TRUE(loopback::SendAll(server, "the answer"));
    close(server);
    server = -1;
    EXPECT_EQ(loopback::ReadAll(client, eof), "the answer");
    EXPECT_TRUE(eof);
    close(client);
    client = -1;
    ExpectConnectionEnded(4);
}

TEST_P(TrackedOrNot, AServerThatEndsItsStreamWhileTheClientStillSendsLosesNoByteOnTheWay) {
    const std::string down = RandomBytes(3 * 1024 * 1024, 4);
    const std::string up = RandomBytes(2 * 1024 * 1024 + 5, 5);
    StartPrimary(GetParam());
    std::string atServer;
    std::thread serverSide([&] {
        loopback::SendAll(server, down);
        shutdown(server, SHUT_WR); // done sending; still reading what the client sends
        bool eof = false;
        atServer = loopback::ReadAll(server, eof, std::chrono::seconds(60));
        close(server);
        server = -1;
    });
    std::thread clientSender([&] { loopback::SendAll(client, up); });
    bool eof = false;
    const std::string atClient = loopback::ReadAll(client, eof, std::chrono::seconds(60));
    clientSender.join();
    EXPECT_TRUE(eof);
    EXPECT_TRUE(atClient == down) << "client got " << atClient.size() << " of " << down.size();
    close(client);
    client = -1;
    serverSide.join();
    EXPECT_TRUE(atServer == up) << "server got " << atServer.size() << " of " << up.size();
    ExpectConnectionEnded(4);
}

INSTANTIATE_TEST_SUITE_P(Connections, TrackedOrNot, testing::Bool(),
                         [](const auto& row) { return row.param ? "Tracked" : "Untracked"; });

// What a tracked connection held back (a line that may still become STARTTLS,
// the start of an EHLO reply) goes on before the end of its stream does.
TEST_F(Transfer, ATrackedConnectionPassesWhatItHeldBeforeEachEnd) {
    StartPrimary(true);
    ASSERT_TRUE(loopback::SendAll(client, "EHLO x\r\nSTARTT"));
    ASSERT_EQ(shutdown(client, SHUT_WR), 0);
    bool eof = false;
    EXPECT_EQ(loopback::ReadAll(server, eof), "EHLO x\r\nSTARTT");
    ASSERT_TRUE(eof) << "the client's end of stream was not passed on";
    const std::string replies = "220 ready\r\n250-mail.test\r\n250-STARTTLS\r\n";
    ASSERT_TRUE(loopback::SendAll(server, replies));
    close(server);
    server = -1;
    EXPECT_EQ(loopback::ReadAll(client, eof), replies);
    EXPECT_TRUE(eof);
    close(client);
    client = -1;
    ExpectConnectionEnded(4);
}

// The primary answers STARTTLS itself when no reply is owed, the secondary
// after the reply it follows: either way the answers keep the commands' order.
TEST_F(Transfer, ATrackedConnectionsAnswersKeepTheOrderOfThePipelinedCommands) {
    constexpr int kRounds = 2000;
    const std::string notAvailable = "454 4.7.0 TLS not available\r\n";
    StartPrimary(true);
    std::string group;
    std::string expected = "220 ready\r\n";
    for (int i = 0; i < kRounds; ++i) {
        group += "NOOP\r\nSTARTTLS\r\n";
        expected += "250 " + std::to_string(i) + "\r\n" + notAvailable;
    }
    std::thread serverSide([&] {
        loopback::SendAll(server, "220 ready\r\n");
        for (int i = 0; i < kRounds; ++i) {
            if (loopback::ReadLine(server) != "NOOP\r\n")
                return;
            loopback::SendAll(server, "250 " + std::to_string(i) + "\r\n");
        }
    });
    std::thread clientSender([&] { loopback::SendAll(client, group); });
    const std::string atClient = loopback::ReadAtLeast(client, expected.size());
    clientSender.join();
    serverSide.join();
    EXPECT_TRUE(atClient == expected) << "the client got\n" << atClient.substr(0, 2000);
    EndFromTheClient();
}

// A server that refuses the mail while the client is still sending it answers
// and goes; the bytes still coming make its system reset the connection. Its
// last reply reaches the client all the same, which then sees the end of the
// stream, in every round (the reset races the reply through the relay).
// Tracked or not.
class ResettingServer : public Transfer,
                        public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(ResettingServer, ItsLastReplyReachesTheClientThatIsStillSending) {
    StartPrimary(std::get<1>(GetParam()));
    const std::string reply = "554 5.7.1 Message refused\r\n";
    const std::string mail =
        RandomBytes(8 * 1024 * 1024, static_cast<unsigned>(std::get<0>(GetParam())));
    std::thread clientSender([&] { loopback::SendAll(client, mail); });
    EXPECT_FALSE(loopback::ReadAtLeast(server, 4096).empty());
    ASSERT_TRUE(loopback::SendAll(server, reply));
    close(server); // with the client's bytes unread: a reset
    server = -1;
    bool eof = false;
    const std::string atClient = loopback::ReadAll(client, eof, std::chrono::seconds(30));
    EXPECT_EQ(atClient, reply);
    EXPECT_TRUE(eof);
    clientSender.join();
    close(client);
    client = -1;
    ExpectConnectionEnded(4);
}

INSTANTIATE_TEST_SUITE_P(Rounds, ResettingServer,
                         testing::Combine(testing::Range(0, 20), testing::Bool()));

// A client that resets: the server gets what the client sent and the end of
// the stream; a server that then neither sends nor closes does not keep the
// connection beyond the relay's delivery limit.
TEST_F(Transfer, AClientThatResetsEndsTheConnectionThoughTheServerNeverCloses) {
    StartPrimary();
    ASSERT_TRUE(loopback::SendAll(client, "MAIL FROM:<a@example.com>\r\n"));
    EXPECT_EQ(loopback::ReadLine(server), "MAIL FROM:<a@example.com>\r\n");
    loopback::Reset(client);
    client = -1;
    bool eof = false;
    EXPECT_EQ(loopback::ReadAll(server, eof, std::chrono::seconds(20)), "");
    EXPECT_TRUE(eof);
    ExpectConnectionEnded(4); // the server's socket stays open meanwhile
}

TEST_F(Transfer, ARepliesLastBytesArriveWithoutWaitingForMoreWhateverItsLength) {
    // Whole chunks are sent as "more to follow"; the last of them must still go
    // out when nothing follows, while both sides keep the connection open.
    StartPrimary();
    unsigned seed = 10;
    // The sizes lie below, on and beyond multiples of 1024: 1024, 2048 and 65536 divide evenly,
    // while 5000 leaves 904 after four times 1024.
    for (const std::size_t size : {1u, 1023u, 1024u, 2048u, 5000u, 64u * 1024u}) {
        SCOPED_TRACE(size);
        // Every message has its own seed, so bytes left over from an earlier round would not pass
        // for this one.
        const std::string reply = RandomBytes(size, seed++);
        ASSERT_TRUE(loopback::SendAll(server, reply));
        EXPECT_TRUE(loopback::ReadAtLeast(client, size) == reply);
        const std::string request = RandomBytes(size, seed++);
        ASSERT_TRUE(loopback::SendAll(client, request));
        EXPECT_TRUE(loopback::ReadAtLeast(server, size) == request);
    }
    EndFromTheClient();
}

TEST_F(Transfer, APrimaryThatCannotBeStartedLeavesBothSocketsOpenWithTheCaller) {
    KyThread::Launcher previous =
        KyThread::SetLauncher([](std::function<void()>) { return false; });
    EXPECT_EQ(CreateXferThread(&router, clientSocket, serverSocket), nullptr);
    KyThread::SetLauncher(previous);
    ASSERT_NE(clientSocket, nullptr);
    ASSERT_NE(serverSocket, nullptr);
    EXPECT_FALSE(clientSocket->IsClosed());
    EXPECT_FALSE(serverSocket->IsClosed());
    // Still the caller's to use: what it sends arrives.
    clientSocket->WriteText("421 no thread\r\n");
    EXPECT_EQ(loopback::ReadLine(client), "421 no thread\r\n");
    EXPECT_EQ(router.Notifications(), 0);
    EXPECT_EQ(router.Transfers(), 0);
}

TEST_F(Transfer, WithoutASecondaryThreadMessage118IsShownAndNothingIsRelayed) {
    int launches = 0;
    KyThread::Launcher previous = KyThread::SetLauncher([&](std::function<void()> body) {
        if (++launches == 2)
            return false; // the secondary
        std::thread(std::move(body)).detach();
        return true;
    });
    // The box stays up until the client has seen its connection end: the
    // transfer must not wait for it.
    std::mutex lock;
    std::condition_variable changed;
    bool clientDone = false;
    bool boxOpenAtTheEnd = false;
    router.SetMessageHook([&](UINT) {
        std::unique_lock<std::mutex> hold(lock);
        boxOpenAtTheEnd =
            changed.wait_for(hold, std::chrono::seconds(20), [&] { return clientDone; });
        return IDOK;
    });
    ASSERT_TRUE(loopback::SendAll(server, "220 ready\r\n"));
    StartPrimary();
    bool eof = false;
    EXPECT_EQ(loopback::ReadAll(client, eof), "");
    EXPECT_TRUE(eof);
    {
        std::lock_guard<std::mutex> hold(lock);
        clientDone = true;
        changed.notify_all();
    }
    router.AnswerAllBoxes();
    EXPECT_TRUE(boxOpenAtTheEnd) << "the connection ended only after the box was answered";
    KyThread::SetLauncher(previous);

    const std::vector<Event> boxes = router.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].id, IDS_THREAD_START_FAILED);
    EXPECT_EQ(boxes[0].style, MB_ICONSTOP);
    close(client);
    client = -1;
    EXPECT_EQ(loopback::ReadAll(server, eof), "");
    EXPECT_TRUE(eof);
    close(server);
    server = -1;
    ExpectConnectionEnded(2); // the primary's own two
}

} // namespace
