// The socket classes across threads: a Close from another thread ends a
// blocked accept or receive at once; two closes release a descriptor exactly
// once; SendAll finishes partial sends; look-up records belong to their thread;
// socket objects made and destroyed on many threads start and stop the library
// under one guard.
#include "relay/CConnectingSocket.h"
#include "relay/SocketEntryTable.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/SocketCallWatch.h"
#include "tests/sockets/SocketFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A limit for calls that must return; it only guards against a hang.
constexpr auto kHangGuard = 20s;

// Waits for the call running in future; a call that never returns ends the
// test process (the blocked thread cannot be joined).
void ExpectReturns(std::future<void>& future, const char* what) {
    if (future.wait_for(kHangGuard) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not return";
        std::_Exit(1);
    }
    future.get();
}

bool IsOpenDescriptor(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return data;
}

} // namespace

TEST(SocketThreads, CloseEndsABlockedAccept) {
    SocketCallWatch calls;
    RecordingListener listener;
    ASSERT_TRUE(listener.Open(nullptr, loopback::FreePort()));
    std::future<void> accepting =
        std::async(std::launch::async, [&] { EXPECT_FALSE(listener.Accept()); });
    EXPECT_TRUE(calls.WaitUntilBlockedIn(SocketCallWatch::Call::Accept));
    std::future<void> closing = std::async(std::launch::async, [&] { listener.Close(); });
    ExpectReturns(closing, "Close");
    ExpectReturns(accepting, "Accept");
    EXPECT_TRUE(listener.IsClosed());
    EXPECT_TRUE(listener.peers.empty());
}

TEST(SocketThreads, CloseEndsABlockedReceiveWhileThePeerStaysSilent) {
    SocketCallWatch calls;
    ConnectedPair pair; // the peer neither sends nor closes
    std::future<void> receiving = std::async(std::launch::async, [&] {
        char buffer[64];
        EXPECT_EQ(pair.socket.Receive(buffer, sizeof(buffer)), 0);
    });
    EXPECT_TRUE(calls.WaitUntilBlockedIn(SocketCallWatch::Call::Receive));
    std::future<void> closing = std::async(std::launch::async, [&] { pair.socket.Close(); });
    ExpectReturns(closing, "Close");
    ExpectReturns(receiving, "Receive");
    EXPECT_TRUE(pair.socket.IsClosed());
    bool eof = false;
    loopback::ReadAll(pair.peer, eof, 5s);
    EXPECT_TRUE(eof); // the peer has seen the end of the stream
}

TEST(SocketThreads, SecondCloseLeavesAReusedDescriptorAlone) {
    ConnectedPair pair;
    pair.ClosePeer();
    const int number = static_cast<int>(pair.socket.GetHandle());
    std::thread([&] { pair.socket.Close(); }).join();
    // The lowest free number is taken next: the released one.
    const int reused = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(reused, number);
    std::thread([&] { pair.socket.Close(); }).join();
    EXPECT_TRUE(IsOpenDescriptor(reused));
    close(reused);
}

TEST(SocketThreads, SimultaneousClosesReleaseTheDescriptorOnce) {
    std::uint16_t port = 0;
    const int listener = loopback::Listen("127.0.0.1", port);
    ASSERT_GE(listener, 0);
    for (int round = 0; round < 100; ++round) {
        CConnectingSocket socket;
        ASSERT_TRUE(socket.ConnectTo("127.0.0.1", port));
        close(loopback::Accept(listener)); // the peer is gone, so closes need not wait
        std::atomic<int> ready{0};
        std::atomic<bool> closed{false};
        auto closer = [&] {
            ready.fetch_add(1);
            while (ready.load() < 3) {
            }
            socket.Close();
        };
        // Takes every descriptor number that comes free while the closes run; a
        // second release would close one of these.
        std::vector<int> taken;
        std::thread opener([&] {
            ready.fetch_add(1);
            while (ready.load() < 3) {
            }
            while (!closed.load()) {
                taken.push_back(::socket(AF_INET, SOCK_STREAM, 0));
            }
        });
        std::thread first(closer);
        std::thread second(closer);
        first.join();
        second.join();
        closed.store(true);
        opener.join();
        EXPECT_TRUE(socket.IsClosed());
        for (const int fd : taken) {
            ASSERT_TRUE(IsOpenDescriptor(fd)) << "round " << round;
            close(fd);
        }
    }
    close(listener);
}

// One thread receives while another sends: each side keeps its own code, and
// a failed send decides by its own code whether the connection is gone,
// whatever the receiving thread records meanwhile. Here the send fails with
// 10058 (the sending side is shut down), which closes the socket, while the
// receiving thread keeps recording 87.
TEST(SocketThreads, EachSideDecidesByItsOwnErrorCode) {
    for (int round = 0; round < 100; ++round) {
        ConnectedPair pair;
        pair.socket.ShutdownSend();
        std::atomic<bool> sent{false};
        std::atomic<int> receiveFailures{0};
        std::thread receiver([&] {
            while (!sent.load() || receiveFailures.load() == 0) {
                EXPECT_EQ(pair.socket.ReceiveChunk(nullptr, 1), -1);
                receiveFailures.fetch_add(1);
            }
        });
        pair.socket.SendAll("x", 1);
        sent.store(true);
        receiver.join();
        ASSERT_TRUE(pair.socket.IsClosed()) << "round " << round << ": the send read "
                                            << "the receiving side's code and kept the socket";
        EXPECT_EQ(pair.socket.GetSendError(), ws::WSAESHUTDOWN);
        EXPECT_EQ(pair.socket.GetReceiveError(), CDummyFile::ERROR_INVALID_PARAMETER);
    }
}

TEST(SocketThreads, SendAllFinishesShortSends) {
    // Each send of this library takes at most 512 bytes.
    setenv("CORVEX_SOCKET_LIBRARY", CORVEX_SHORT_SENDS_LIBRARY, 1);
    ConnectedPair pair;
    ASSERT_EQ(SocketEntries().libraryPath, CORVEX_SHORT_SENDS_LIBRARY);
    const std::string data = Pattern(300 * 1024 + 17);
    std::future<std::string> reading = std::async(
        std::launch::async, [&] { return loopback::ReadAtLeast(pair.peer, data.size(), 30s); });
    pair.socket.SendAll(data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(pair.socket.GetError(), pair.connectError);
    EXPECT_FALSE(pair.socket.IsClosed());
    EXPECT_TRUE(reading.get() == data) << "the bytes that arrived differ from those sent";
}

TEST(SocketThreads, SendAllThroughSmallBuffersToASlowReader) {
    // Small buffers and a slow reader keep the sender waiting for room; a signal
    // that arrives meanwhile makes the system's send return with only part of
    // the buffer sent.
    struct sigaction interrupt {};
    interrupt.sa_handler = [](int) {};
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = 0; // no restart: a waiting send returns what it has sent
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &previous), 0);

    ConnectedPair pair;
    const int small = 4096;
    setsockopt(static_cast<int>(pair.socket.GetHandle()), SOL_SOCKET, SO_SNDBUF, &small,
               sizeof(small));
    setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    const std::string data = Pattern(256 * 1024);
    std::future<std::string> reading = std::async(std::launch::async, [&] {
        std::string received;
        char chunk[2048];
        while (received.size() < data.size()) {
            pollfd ready{pair.peer, POLLIN, 0};
            if (poll(&ready, 1, 10'000) <= 0) {
                break; // nothing more is coming
            }
            const ssize_t n = read(pair.peer, chunk, sizeof(chunk));
            if (n <= 0) {
                break;
            }
            received.append(chunk, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(1ms);
        }
        return received;
    });
    std::atomic<bool> sending{true};
    const pthread_t sender = pthread_self();
    std::thread interrupter([&] {
        while (sending.load()) {
            pthread_kill(sender, SIGUSR1);
            std::this_thread::sleep_for(2ms);
        }
    });
    pair.socket.SendAll(data.data(), static_cast<int>(data.size()));
    sending.store(false);
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(pair.socket.GetError(), pair.connectError);
    EXPECT_FALSE(pair.socket.IsClosed());
    EXPECT_TRUE(reading.get() == data) << "the bytes that arrived differ from those sent";
}

TEST(SocketThreads, LookUpRecordsBelongToTheirThread) {
    CConnectingSocket keepsTheLibrary;
    const SocketEntryTable& api = SocketEntries();
    struct Expectation {
        const char* name;
        std::uint32_t address; // host byte order
        const char* dotted;
    };
    const Expectation expectations[] = {{"localhost", 0x7f000001, "127.0.0.1"},
                                        {"10.9.8.7", 0x0a090807, "10.9.8.7"}};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (const Expectation& e : expectations) {
        threads.emplace_back([&api, &mismatches, e] {
            for (int i = 0; i < 500; ++i) {
                const ws::hostent* host = api.gethostbyname(e.name);
                ws::in_addr in{api.htonl(e.address)};
                const char* dotted = api.inet_ntoa(in);
                std::this_thread::yield(); // let the other thread overwrite a shared record
                const bool same = host != nullptr && std::string(host->h_name) == e.name &&
                                  host->h_addr_list[0] != nullptr &&
                                  std::memcmp(host->h_addr_list[0], &in.s_addr, 4) == 0 &&
                                  std::string(dotted) == e.dotted;
                mismatches.fetch_add(same ? 0 : 1);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(SocketThreads, SocketObjectsOnManyThreadsShareOneStartOfTheLibrary) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                CConnectingSocket socket;
                socket.SetPort(
                    25); // a call through the table while other threads start and stop it
                EXPECT_EQ(socket.GetServiceName(), "smtp");
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_FALSE(HasSocketEntryTable()); // the last object stopped the library
}
