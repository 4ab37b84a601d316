// Routing of accepted connections: every outcome of the accept handler, seen
// from a real client on loopback, with the machine's names and addresses taken
// from a private /etc/hosts (own addresses 127.0.0.1 and 127.0.1.5; 127.0.0.2 is
// a loopback address that is not one of them and has no reverse name). Each
// connection is routed on its own thread: a box nobody answers, a refused peer
// that never lets go, or many of them, hold up no other mail program.
#include "General/KyThread.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/relay/support/EchoServer.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/relay/support/RecordingRouter.h"
#include "tests/relay/support/RelayUnderTest.h"
#include "tests/relay/support/TestListener.h"
#include "tests/support/ProviderRecords.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using Event = RecordingRouter::Event;
using testproviders::ProviderRecord;
using namespace std::chrono_literals;

constexpr const char* kHosts = "127.0.0.1 localhost\n127.0.1.5 corvex-host\n";
constexpr const char* kRejected =
    "551 Connection from non-local address rejected.  Do not retry.\r\n";
constexpr const char* kTryLater = "421 Server temporarily unavailable.  Try again later.\r\n";

// The relay, plus a second upstream server on the machine's other own address.
class Routing : public RelayUnderTest {
public:
    Routing() { providerSet = true; } // each test sets the provider it routes to
    // The client goes first: the second server ends only once its relayed
    // connection has ended.
    ~Routing() {
        if (client >= 0)
            close(client);
        client = -1;
    }
    EchoServer ownUpstream{"127.0.1.5"};
};

// A box that nobody answers until the test says so; shows whether the relay
// went on meanwhile.
class BoxLeftOpen {
public:
    explicit BoxLeftOpen(RecordingRouter& router) : m_router(router) {
        router.SetMessageHook([this](UINT) {
            std::unique_lock<std::mutex> hold(m_lock);
            ++m_shown;
            m_changed.notify_all();
            // Bounded, so that a relay that does wait for the box fails the test
            // instead of hanging it.
            m_changed.wait_for(hold, std::chrono::seconds(20), [this] { return m_answer; });
            m_answered = true;
            return IDOK;
        });
    }
    ~BoxLeftOpen() {
        Answer();
        m_router.AnswerAllBoxes();
    }

    // Waits until n boxes are up.
    bool WaitShown(int n = 1) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return m_shown >= n; });
    }
    bool Answered() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_answered;
    }
    void Answer() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_answer = true;
        m_changed.notify_all();
    }

private:
    RecordingRouter& m_router;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_shown = 0;         // boxes that came up
    bool m_answer = false;   // the test lets the boxes be answered
    bool m_answered = false; // a box was answered
};

enum class ServerPort { None, Local, Upstream, OwnUpstream, Closed };

struct Row {
    const char* name;
    const char* source;        // the client's address
    const char* server;        // the current provider's server
    ServerPort port;           // and its port
    bool failThreads;          // no transfer thread can be started
    UINT box;                  // the box shown, 0 for none
    UINT style;                // its style
    const char* reply;         // what the client gets before the close; nullptr: relayed
    ConnectionOutcome outcome; // what the connection's record says
    UINT cause = 0; // the server cannot be reached: the cause its reply, box and record name
};

const Row rows[] = {
    {"NonLocalPeer", "127.0.0.2", "127.0.0.1", ServerPort::Upstream, false, 0, 0, kRejected,
     ConnectionOutcome::RefusedNonLocal},
    {"NoProvider", "127.0.0.1", "", ServerPort::None, false, IDS_NO_PROVIDER_SELECTED,
     MB_ICONEXCLAMATION, kTryLater, ConnectionOutcome::NoProvider},
    {"SelfByLoopbackAddress", "127.0.0.1", "127.0.0.1", ServerPort::Local, false,
     IDS_PROVIDER_IS_SELF, MB_ICONEXCLAMATION, kTryLater, ConnectionOutcome::SelfConnection},
    {"SelfByOwnName", "127.0.0.1", "corvex-host", ServerPort::Local, false, IDS_PROVIDER_IS_SELF,
     MB_ICONEXCLAMATION, kTryLater, ConnectionOutcome::SelfConnection},
    // Every way of writing an address of this machine counts, not only the text
    // of one of its own addresses.
    {"SelfByOtherLoopbackForm", "127.0.0.1", "127.1", ServerPort::Local, false,
     IDS_PROVIDER_IS_SELF, MB_ICONEXCLAMATION, kTryLater, ConnectionOutcome::SelfConnection},
    {"SelfByOtherLoopbackAddress", "127.0.0.1", "127.0.0.2", ServerPort::Local, false,
     IDS_PROVIDER_IS_SELF, MB_ICONEXCLAMATION, kTryLater, ConnectionOutcome::SelfConnection},
    {"SelfByAnyAddress", "127.0.0.1", "0.0.0.0", ServerPort::Local, false, IDS_PROVIDER_IS_SELF,
     MB_ICONEXCLAMATION, kTryLater, ConnectionOutcome::SelfConnection},
    {"OwnAddressOtherPort", "127.0.0.1", "127.0.0.1", ServerPort::Upstream, false, 0, 0, nullptr,
     ConnectionOutcome::Relayed},
    {"OwnNameOtherPort", "127.0.1.5", "corvex-host", ServerPort::OwnUpstream, false, 0, 0, nullptr,
     ConnectionOutcome::Relayed},
    {"UnresolvableServer", "127.0.0.1", "no-such-host.invalid", ServerPort::Upstream, false,
     IDS_CONNECT_FAILED, MB_ICONEXCLAMATION, "", ConnectionOutcome::ConnectFailed,
     IDS_CAUSE_NAME_UNKNOWN},
    {"ServerRefuses", "127.0.0.1", "127.0.0.1", ServerPort::Closed, false, IDS_CONNECT_FAILED,
     MB_ICONEXCLAMATION, "", ConnectionOutcome::ConnectFailed, IDS_CAUSE_REFUSED},
    {"NoTransferThread", "127.0.0.1", "127.0.0.1", ServerPort::Upstream, true,
     IDS_THREAD_START_FAILED, MB_ICONSTOP, "", ConnectionOutcome::ThreadFailed},
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class AcceptOutcome : public testing::TestWithParam<Row> {};

TEST_P(AcceptOutcome, ClientAndUserSeeWhatTheRowSays) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    const Row& row = GetParam();
    Routing routing;
    ASSERT_TRUE(routing.Start());
    UINT port = 0;
    switch (row.port) {
    case ServerPort::None:
        port = 0;
        break;
    case ServerPort::Local:
        port = routing.localPort;
        break;
    case ServerPort::Upstream:
        port = routing.upstream.Port();
        break;
    case ServerPort::OwnUpstream:
        port = routing.ownUpstream.Port();
        break;
    case ServerPort::Closed:
        port = loopback::FreePort();
        break;
    }
    routing.router.SetCurrent({"Provider", row.server, port});
    // A box stays up, unanswered, until the client has had its answer: the relay
    // must answer without waiting for anyone to dismiss it.
    BoxLeftOpen box(routing.router);

    KyThread::Launcher previous;
    if (row.failThreads)
        previous = KyThread::SetLauncher([](std::function<void()>) { return false; });
    ASSERT_TRUE(routing.Connect(row.source));

    // The server as entered, its port and the cause: the reply and the box say it.
    const std::string unreachable =
        row.cause ? FormatResourceString(IDS_PROVIDER_UNREACHABLE,
                                         std::string(row.server) + ":" + std::to_string(port),
                                         LoadResourceString(row.cause))
                  : "";
    if (row.cause) {
        EXPECT_EQ(routing.ReadToEnd(), "421 4.4.1 " + unreachable + "\r\n");
    } else if (row.reply) {
        EXPECT_EQ(routing.ReadToEnd(), row.reply);
    } else {
        routing.ExpectRelayed();
    }
    if (row.failThreads)
        KyThread::SetLauncher(previous);

    if (row.box) {
        ASSERT_TRUE(box.WaitShown());
        EXPECT_FALSE(box.Answered()) << "the client had to wait for the box";
        box.Answer();
        const std::vector<Event> boxes = routing.router.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].id, row.box);
        EXPECT_EQ(boxes[0].style, row.style);
        EXPECT_EQ(boxes[0].subject, unreachable);
    } else {
        box.Answer();
        EXPECT_TRUE(routing.router.Boxes().empty());
    }
    EXPECT_TRUE(routing.listener->IsRunning()) << "the listener stopped";

    // Once the connection has ended, one record says what became of it.
    if (routing.client >= 0)
        close(routing.client);
    routing.client = -1;
    ASSERT_TRUE(routing.router.WaitUntil(
        [](const RecordingRouter& r) { return !r.RecordsUnlocked().empty(); }));
    ASSERT_TRUE(routing.router.WaitUntil(
        [](const RecordingRouter& r) { return r.TransfersUnlocked() == 0; }));
    const std::vector<ConnectionRecord> records = routing.router.Records();
    ASSERT_EQ(records.size(), 1u);
    const ConnectionRecord& record = records[0];
    EXPECT_EQ(record.outcome, row.outcome);
    const UINT id =
        row.outcome == ConnectionOutcome::RefusedNonLocal ? IDS_REPLY_NONLOCAL_REJECTED : row.box;
    EXPECT_EQ(record.stringId, id);
    EXPECT_EQ(record.reason, row.cause ? LoadResourceString(row.cause) : "");
    EXPECT_EQ(record.peerAddress, row.source);
    EXPECT_EQ(record.localPort, routing.localPort);
    const bool routed = row.outcome != ConnectionOutcome::RefusedNonLocal &&
                        row.outcome != ConnectionOutcome::NoProvider &&
                        row.outcome != ConnectionOutcome::ThreadFailed;
    EXPECT_EQ(record.provider, routed ? "Provider" : "");
    EXPECT_EQ(record.server, routed ? row.server : "");
    EXPECT_EQ(record.serverPort, routed ? port : 0u);
    EXPECT_EQ(record.why, routed                                         ? "fixed"
                          : row.outcome == ConnectionOutcome::NoProvider ? "none"
                                                                         : "");
    const bool relayed = row.outcome == ConnectionOutcome::Relayed;
    EXPECT_EQ(record.bytesFromClient > 0, relayed);
    EXPECT_EQ(record.bytesToClient > 0, relayed);
    if (row.outcome != ConnectionOutcome::ThreadFailed) {
        EXPECT_EQ(routing.router.AcceptedIds(), std::vector<std::uint64_t>{record.id})
            << "told of the accept first, under the same number";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, AcceptOutcome, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& row) { return row.param.name; });

TEST(Accept, APeerWithoutReverseNameIsAnsweredAndTheListenerGoesOn) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    Routing routing;
    routing.router.SetCurrent({"Provider", "127.0.0.1", routing.upstream.Port()});
    ASSERT_TRUE(routing.Start());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(routing.Connect("127.0.0.2"));
        EXPECT_EQ(routing.ReadToEnd(), kRejected);
        close(routing.client);
    }
    ASSERT_TRUE(routing.Connect("127.0.0.1"));
    routing.ExpectRelayed();
    EXPECT_TRUE(routing.router.Boxes().empty());
    EXPECT_EQ(routing.upstream.Connections(), 1);
}

// How a refused peer may try to hold on to the relay.
enum class Hold { KeepsOpen, TricklesBytes };

struct HoldRow {
    const char* name;
    const char* source; // the peer's address
    bool provider;      // a current provider is set (else the local peer gets 125)
    Hold hold;
    const char* reply;
};

const HoldRow holdRows[] = {
    {"NonLocalKeepsOpen", "127.0.0.2", true, Hold::KeepsOpen, kRejected},
    {"NonLocalTrickles", "127.0.0.2", true, Hold::TricklesBytes, kRejected},
    {"LocalWithoutProviderKeepsOpen", "127.0.0.1", false, Hold::KeepsOpen, kTryLater},
    {"LocalWithoutProviderTrickles", "127.0.0.1", false, Hold::TricklesBytes, kTryLater},
};

void PrintTo(const HoldRow& row, std::ostream* out) {
    *out << row.name;
}

class RefusedPeer : public testing::TestWithParam<HoldRow> {};

// The relay lets go of a refused peer that does not let go itself, however it
// behaves, and serves other mail programs all the while.
TEST_P(RefusedPeer, IsLetGoAndHoldsUpNoOne) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    const HoldRow& row = GetParam();
    Routing routing;
    ASSERT_TRUE(routing.Start());
    EchoServer& upstream = routing.upstream;
    if (!row.provider)
        routing.router.SetCurrent({"", "", 0});

    const int peer = loopback::Connect(row.source, "127.0.0.1", routing.localPort);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(loopback::ReadLine(peer), row.reply);
    std::atomic<bool> stop{false};
    std::atomic<bool> sendFailed{false};
    std::thread trickler;
    if (row.hold == Hold::TricklesBytes) {
        trickler = std::thread([&] {
            while (!stop) {
                if (send(peer, "x", 1, MSG_NOSIGNAL) != 1) {
                    sendFailed = true;
                    return;
                }
                usleep(20'000);
            }
        });
    }

    routing.router.SetCurrent({"Provider", "127.0.0.1", upstream.Port()});
    ASSERT_TRUE(routing.Connect("127.0.0.1"));
    routing.ExpectRelayed();

    if (row.hold == Hold::TricklesBytes) {
        // Bounded: a relay that never lets go fails the test instead of hanging it.
        EXPECT_TRUE(loopback::Eventually([&] { return sendFailed.load(); }, 15s))
            << "the relay still takes the peer's bytes";
        stop = true;
        trickler.join();
    } else {
        bool eof = false;
        loopback::ReadAll(peer, eof, 15s);
        EXPECT_TRUE(eof) << "the relay still holds the connection";
    }
    close(peer);
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedPeer, testing::ValuesIn(holdRows),
                         [](const testing::TestParamInfo<HoldRow>& row) { return row.param.name; });

TEST(Accept, ManyRefusedPeersThatKeepTheirSideOpenDoNotHoldUpAMailProgram) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    Routing routing;
    routing.router.SetCurrent({"Provider", "127.0.0.1", routing.upstream.Port()});
    ASSERT_TRUE(routing.Start());
    std::vector<int> peers;
    for (int i = 0; i < 100; ++i) {
        const int peer = loopback::Connect("127.0.0.2", "127.0.0.1", routing.localPort);
        ASSERT_GE(peer, 0);
        peers.push_back(peer);
    }
    ASSERT_TRUE(routing.Connect("127.0.0.1"));
    routing.ExpectRelayed();
    for (const int peer : peers) {
        EXPECT_EQ(loopback::ReadLine(peer), kRejected);
        close(peer);
    }
}

TEST(Accept, UnroutableConnectionsAreAnsweredWhileTheFirstBoxIsUpAndOthersAreServedMeanwhile) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    Routing routing;
    routing.router.SetCurrent({"", "", 0});
    BoxLeftOpen box(routing.router);
    ASSERT_TRUE(routing.Start());
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(routing.Connect("127.0.0.1"));
        EXPECT_EQ(routing.ReadToEnd(), kTryLater) << "connection " << i;
        close(routing.client);
        routing.client = -1;
    }
    ASSERT_TRUE(box.WaitShown(1));
    EXPECT_FALSE(box.Answered());

    // The user has not answered yet; a mail program with a provider is served.
    routing.router.SetCurrent({"Provider", "127.0.0.1", routing.upstream.Port()});
    ASSERT_TRUE(routing.Connect("127.0.0.1"));
    routing.ExpectRelayed();
    EXPECT_FALSE(box.Answered());
    // A refusal asks for its box after its answer, and ends its record after
    // that: once all ten have ended, every box has been asked for.
    ASSERT_TRUE(routing.router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() >= 10; }));
    box.Answer();
    routing.router.AnswerAllBoxes();
    // Each refusal asks for its box; the window shows one while one is up.
    const std::vector<Event> boxes = routing.router.Boxes();
    EXPECT_EQ(boxes.size(), 10u);
    for (const Event& e : boxes)
        EXPECT_EQ(e.id, IDS_NO_PROVIDER_SELECTED);
}

TEST(Accept, LoopbackIsLocalEvenWhenTheMachinesNameDoesNotResolve) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-nowhere");
    Routing routing;
    routing.router.SetCurrent({"Provider", "127.0.0.1", routing.upstream.Port()});
    ASSERT_TRUE(routing.Start());
    ASSERT_TRUE(routing.Connect("127.0.0.1"));
    routing.ExpectRelayed();
    close(routing.client);
    ASSERT_TRUE(routing.Connect("127.0.0.2"));
    EXPECT_EQ(routing.ReadToEnd(), kRejected);
    EXPECT_TRUE(routing.router.Boxes().empty());
}

TEST(Accept, AutoSelectionWithNoMatchingRuleTellsTheWindowBeforeTheRefusal) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    Routing routing;
    routing.router.SetAutoSelect(1);
    routing.router.SetCurrent({"Chosen Earlier", "127.0.0.1", routing.upstream.Port()});
    ProviderList user;
    user.Add(ProviderRecord("Never").AutoSelType(1).Netblock("10.0.0.0", 8));
    routing.router.SetProviders(user, {});
    ASSERT_TRUE(routing.Start());
    ASSERT_TRUE(routing.Connect("127.0.0.1"));
    EXPECT_EQ(routing.ReadToEnd(), kTryLater);

    ASSERT_TRUE(routing.router.WaitUntil(
        [](const RecordingRouter& r) { return r.LogUnlocked().size() >= 3; }));
    const std::vector<Event> log = routing.router.Log();
    ASSERT_EQ(log.size(), 3u); // the listener's start, the selection, the box
    EXPECT_EQ(log[1].kind, Event::Notify);
    EXPECT_EQ(log[1].current.name, "<AutoDetect>");
    EXPECT_EQ(log[1].current.server, "<not found>");
    EXPECT_EQ(log[1].current.port, 0u);
    EXPECT_EQ(log[2].kind, Event::Box);
    // Not "select one": the box names the addresses the rules were tried on.
    EXPECT_EQ(log[2].id, IDS_AUTOSELECT_NO_MATCH);
    EXPECT_EQ(log[2].subject, "127.0.1.5");
}

TEST(Accept, AutoSelectionRoutesToTheChosenProvider) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    Routing routing;
    routing.router.SetAutoSelect(1);
    ProviderList shared;
    shared.Add(ProviderRecord("Home")
                   .Server("127.0.0.1")
                   .Port(routing.upstream.Port())
                   .AutoSelType(1)
                   .Netblock("127.0.1.0", 24));
    routing.router.SetProviders({}, shared);
    ASSERT_TRUE(routing.Start());
    ASSERT_TRUE(routing.Connect("127.0.0.1"));
    routing.ExpectRelayed();
    const CurrentProvider current = routing.router.GetCurrentProvider();
    EXPECT_EQ(current.name, "Home");
    EXPECT_EQ(current.port, routing.upstream.Port());
}

// When the system holds every port for closed connections, a port can no
// longer be bound on its own, though a connect may still use one towards
// another server: the onward connection goes out all the same.
TEST(Accept, WithEveryPortHeldForClosedConnectionsTheMailStillGoesThrough) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    RelayUnderTest relay;
    ASSERT_TRUE(relay.Start());
    std::uint16_t otherPort = 0;
    const int other = loopback::Listen("127.0.0.1", otherPort);
    ASSERT_GE(other, 0);

    // Four ports for the whole (private) network, each left waiting after a
    // connection that this side closed first.
    std::ofstream("/proc/sys/net/ipv4/ip_local_port_range") << "41000 41003\n";
    for (int i = 0; i < 4; ++i) {
        const int c = loopback::Connect(nullptr, "127.0.0.1", otherPort);
        ASSERT_GE(c, 0);
        const int accepted = loopback::Accept(other);
        close(c);
        close(accepted);
    }
    close(other);
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    const bool bindable = bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
    close(probe);
    if (bindable)
        GTEST_SKIP() << "this system still binds a port while all of them wait";

    ASSERT_TRUE(relay.Connect(nullptr));
    relay.ExpectRelayed();
    EXPECT_TRUE(relay.router.Boxes().empty());
}

} // namespace
