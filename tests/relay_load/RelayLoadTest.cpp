// The relay under load: some hundreds of connections open at the same time,
// each carrying random data of a random size in both directions, ended by the
// client or by the server, gracefully or by a reset. Every byte must arrive
// where it belongs and nowhere else, and once all is over no descriptor and no
// thread of the relay may be left.
//
// Each connection: the client sends a header (its number, both sizes, how it
// ends, a seed); the server acknowledges with one byte; once every connection
// is acknowledged (so all are open at once) the client says go, and both sides
// stream at the same time.
// Each stream is a function of the seed and the offset, so a byte that crossed
// into another connection, or came out of order, is caught where it lands.
#include "relay/HostAddress.h"
#include "relay/OwnHost.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/relay/support/RecordingRouter.h"
#include "tests/relay/support/TestListener.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Event = RecordingRouter::Event;

constexpr const char* kHosts = "127.0.0.1 localhost\n127.0.1.5 corvex-host\n";
constexpr int kConnections = 240;
constexpr std::uint32_t kMaxBytes = 160 * 1024;

enum class Ending : std::uint32_t {
    ClientCloses, // both streams complete, then the client closes
    ServerCloses, // both streams complete, then the server closes
    ClientResets, // the client resets after part of its stream
    ServerResets, // the server resets after part of its stream
};

struct Plan {
    std::uint32_t id;
    std::uint32_t clientBytes;
    std::uint32_t serverBytes;
    Ending ending;
    std::uint32_t seed;
    std::uint32_t cut; // how much the resetting side sends first
};

// Byte number offset of a stream.
char StreamByte(std::uint64_t seed, std::uint64_t offset) {
    std::uint64_t z = (seed << 32 ^ offset / 8) + 0x9E3779B97F4A7C15ull;
    z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ z >> 27) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<char>(z >> (offset % 8 * 8));
}

std::uint64_t ClientSeed(const Plan& p) {
    return p.seed;
}
std::uint64_t ServerSeed(const Plan& p) {
    return p.seed ^ 0xA5A5A5A5u;
}

// What one side saw of its connection.
struct Seen {
    std::uint64_t received = 0;
    bool mismatch = false;           // a received byte was not the expected one, or one too many
    std::uint64_t firstMismatch = 0; // where the first such byte arrived
    int firstMismatchByte = 0;
    bool timedOut = false;
};

// One side of a connection: streams sendCount bytes of sendSeed while receiving
// and checking expectCount bytes of expectSeed. resetAfter: reset the connection
// once that many bytes are sent (nullptr: never). closeWhenDone: close as soon as
// both streams are complete; otherwise wait for the peer to end first. Any end
// of the peer (end of stream, reset, failed send) ends this side too.
Seen Exchange(int fd, std::uint64_t sendSeed, std::uint64_t sendCount, std::uint64_t expectSeed,
              std::uint64_t expectCount, const std::uint32_t* resetAfter, bool closeWhenDone) {
    Seen seen;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::uint64_t limit =
        resetAfter ? std::min<std::uint64_t>(*resetAfter, sendCount) : sendCount;
    std::uint64_t sent = 0;
    char out[8192];
    char in[8192];
    for (;;) {
        if (resetAfter && sent >= limit) {
            loopback::Reset(fd);
            return seen;
        }
        if (closeWhenDone && sent == sendCount && seen.received == expectCount)
            break;
        pollfd p{fd, POLLIN, 0};
        if (sent < limit)
            p.events |= POLLOUT;
        const int ready = poll(&p, 1, 120'000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            seen.timedOut = true;
            break;
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = recv(fd, in, sizeof in, 0);
            if (n > 0) {
                for (ssize_t i = 0; i < n; ++i) {
                    const std::uint64_t at = seen.received + static_cast<std::uint64_t>(i);
                    if ((at >= expectCount || in[i] != StreamByte(expectSeed, at)) &&
                        !seen.mismatch) {
                        seen.mismatch = true;
                        seen.firstMismatch = at;
                        seen.firstMismatchByte = static_cast<unsigned char>(in[i]);
                    }
                }
                seen.received += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break; // the peer has ended
        }
        if ((p.revents & POLLOUT) && sent < limit) {
            const std::uint64_t chunk = std::min<std::uint64_t>(sizeof out, limit - sent);
            for (std::uint64_t i = 0; i < chunk; ++i)
                out[i] = StreamByte(sendSeed, sent + i);
            const ssize_t n = send(fd, out, chunk, MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<std::uint64_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break; // the peer has gone
        }
    }
    close(fd);
    return seen;
}

// Reads exactly size bytes, and not one more (the peer's stream may follow).
std::string ReadExactly(int fd, std::size_t size) {
    std::string text;
    char c;
    while (text.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 120'000) <= 0 || recv(fd, &c, 1, 0) != 1)
            break;
        text.push_back(c);
    }
    return text;
}

bool Graceful(const Plan& plan) {
    return plan.ending == Ending::ClientCloses || plan.ending == Ending::ServerCloses;
}

// Collects what went wrong, from every thread.
class Failures {
public:
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_list.push_back(what);
    }
    // One side's view of a finished connection.
    void Check(const Plan& plan, const char* side, const Seen& seen, std::uint64_t expected) {
        const std::string who = std::string(side) + " of connection " + std::to_string(plan.id);
        if (seen.mismatch)
            Add(who + ": received bytes that are not its peer's, from byte " +
                std::to_string(seen.firstMismatch) + " value " +
                std::to_string(seen.firstMismatchByte));
        if (seen.timedOut)
            Add(who + ": timed out");
        if (Graceful(plan) && seen.received != expected)
            Add(who + ": received " + std::to_string(seen.received) + " of " +
                std::to_string(expected) + " bytes");
    }
    std::vector<std::string> List() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_list;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_list;
};

// The provider's server: one thread per connection, joined when it goes.
class LoadServer {
public:
    explicit LoadServer(Failures& failures) : m_failures(failures) {
        m_listener = loopback::Listen("127.0.0.1", m_port, 512);
        m_acceptor = std::thread([this] { AcceptAll(); });
    }
    ~LoadServer() {
        m_acceptor.join();
        close(m_listener);
    }
    std::uint16_t Port() const { return m_port; }

private:
    void AcceptAll() {
        std::vector<std::thread> sessions;
        for (int i = 0; i < kConnections; ++i) {
            const int fd = loopback::Accept(m_listener, std::chrono::seconds(120));
            if (fd < 0) {
                m_failures.Add("the server got only " + std::to_string(i) + " connections");
                break;
            }
            sessions.emplace_back([this, fd] { Serve(fd); });
        }
        for (std::thread& s : sessions)
            s.join();
    }

    void Serve(int fd) {
        Plan plan{};
        const std::string header = ReadExactly(fd, sizeof plan);
        if (header.size() != sizeof plan || !loopback::SendAll(fd, "!") ||
            ReadExactly(fd, 1) != "G") {
            m_failures.Add("a connection reached the server without its header");
            close(fd);
            return;
        }
        std::memcpy(&plan, header.data(), sizeof plan);
        const Seen seen =
            Exchange(fd, ServerSeed(plan), plan.serverBytes, ClientSeed(plan), plan.clientBytes,
                     plan.ending == Ending::ServerResets ? &plan.cut : nullptr,
                     plan.ending == Ending::ServerCloses);
        m_failures.Check(plan, "server", seen, plan.clientBytes);
    }

    Failures& m_failures;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_acceptor;
};

std::vector<Plan> MakePlans() {
    std::mt19937 generator(20261218);
    const auto size = [&]() -> std::uint32_t {
        switch (generator() % 8) {
        case 0:
            return 0u;
        case 1:
            return 1u + generator() % 3;
        case 2:
            return 1024u * (1 + generator() % 64); // whole chunks
        default:
            return generator() % kMaxBytes;
        }
    };
    std::vector<Plan> plans;
    for (std::uint32_t id = 0; id < kConnections; ++id) {
        Plan p{};
        p.id = id;
        p.clientBytes = size();
        p.serverBytes = size();
        const std::uint32_t pick = generator() % 10;
        p.ending = pick < 4   ? Ending::ClientCloses
                   : pick < 8 ? Ending::ServerCloses
                   : pick < 9 ? Ending::ClientResets
                              : Ending::ServerResets;
        p.seed = generator();
        const std::uint32_t resetter =
            p.ending == Ending::ClientResets ? p.clientBytes : p.serverBytes;
        p.cut = resetter ? generator() % resetter : 0;
        plans.push_back(p);
    }
    return plans;
}

TEST(RelayLoad, ManyConcurrentConnectionsKeepTheirBytesApartAndLeaveNothingBehind) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    Failures failures;
    std::vector<Plan> plans = MakePlans();
    // The name service's first look-ups open what the process keeps for good
    // (the look-up cache's notices of file and interface changes, and those
    // the snapshot of the machine's own names watches); count from after them.
    ToHostName("127.0.0.1");
    KySet<KyString> own;
    GetLocalAddresses(own);
    CurrentOwnHost();
    const int baseDescriptors = loopback::CountOpenDescriptors();
    const int baseThreads = loopback::BaselineThreads();
    {
        LoadServer server(failures); // its thread ends once all its connections have ended

        RecordingRouter router;
        router.SetCurrent({"Load", "127.0.0.1", server.Port()});
        TestListener* listener = StartListener(router);
        ASSERT_NE(listener, nullptr);
        const auto localPort = static_cast<std::uint16_t>(router.GetLocalPort());

        std::barrier allOpen(kConnections);
        std::vector<std::thread> clients;
        for (const Plan& plan : plans) {
            clients.emplace_back([&, plan] {
                usleep(plan.id * 2000); // spread the connects over the listening queue
                const int fd = loopback::Connect(nullptr, "127.0.0.1", localPort);
                const bool ready =
                    fd >= 0 &&
                    loopback::SendAll(
                        fd, std::string(reinterpret_cast<const char*>(&plan), sizeof plan)) &&
                    ReadExactly(fd, 1) == "!";
                if (!ready)
                    failures.Add("connection " + std::to_string(plan.id) + " did not get through");
                allOpen.arrive_and_wait(); // every connection is open through the relay now
                if (!ready || !loopback::SendAll(fd, "G")) {
                    if (fd >= 0)
                        close(fd);
                    return;
                }
                const Seen seen = Exchange(
                    fd, ClientSeed(plan), plan.clientBytes, ServerSeed(plan), plan.serverBytes,
                    plan.ending == Ending::ClientResets ? &plan.cut : nullptr,
                    plan.ending == Ending::ClientCloses);
                failures.Check(plan, "client", seen, plan.serverBytes);
            });
        }
        for (std::thread& c : clients)
            c.join();

        // Every transfer thread has come and gone: two notifications each.
        const std::size_t expected = 1 + 4 * static_cast<std::size_t>(kConnections);
        EXPECT_TRUE(router.WaitUntil(
            [&](const RecordingRouter& r) {
                return r.LogUnlocked().size() == expected && r.TransfersUnlocked() == 0;
            },
            std::chrono::seconds(120)))
            << router.Log().size() << " events, " << router.Transfers() << " transfers running";
        for (const RecordingRouter::Event& box : router.Boxes())
            ADD_FAILURE() << "box " << box.id << " about \"" << box.subject << "\"";

        router.StopRelay(false);
        EXPECT_TRUE(loopback::Eventually([&] { return loopback::CountThreads() == baseThreads; },
                                         std::chrono::seconds(60)))
            << loopback::CountThreads() - baseThreads << " threads left";
        listener->StopAndDelete();
    }
    EXPECT_EQ(loopback::CountOpenDescriptors(), baseDescriptors) << "descriptors left open";
    const std::vector<std::string> wrong = failures.List();
    for (std::size_t i = 0; i < wrong.size() && i < 20; ++i)
        ADD_FAILURE() << wrong[i];
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " faults in all";
}

} // namespace
