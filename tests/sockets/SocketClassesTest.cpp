// The socket classes on real sockets over loopback: listening, accepting,
// connecting, line and block reads, sends, the host and service fields, and
// the error codes each failure records. Peers are plain POSIX sockets.
#include "relay/CAcceptedSocket.h"
#include "relay/CConnectingSocket.h"
#include "relay/CDummyFile.h"
#include "relay/CListeningSocket.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/sockets/SocketFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs listening and connecting sockets against plain loopback peers and compares the data, the
// open or closed state and the recorded error code. RecordingListener collects what Accept hands
// over, while ConnectedPair gives a test a connected socket together with its peer and the
// listener behind it. Where a step must record nothing new, the code is compared with the pair's
// connectError and not with zero. Closing a connected socket waits for the peer's end of stream,
// so tests close the peer first or let another thread do it. Tests that depend on particular names
// run with private host entries.
constexpr int kAddressInUse = 10048;
constexpr int kConnectionRefused = 10061;
constexpr int kTimedOut = 10060;
constexpr int kHostNotFound = 11001;
constexpr int kNoData = 11004;

// A closed number can be handed out again by the next open, so the answer is about the old socket
// only while nothing has reused its number.
bool IsOpenDescriptor(SOCKET h) {
    return fcntl(static_cast<int>(h), F_GETFD) != -1;
}

} // namespace

TEST(ListeningSocket, PortZeroFailsWithoutSocketOrCode) {
    RecordingListener listener;
    // No port has been set, so Establish gives up before it makes a socket, and Accept has nothing
    // to accept from. Neither leaves an error code.
    EXPECT_FALSE(listener.Establish());
    EXPECT_FALSE(listener.Accept());
    EXPECT_TRUE(listener.IsClosed());
    EXPECT_EQ(listener.GetError(), 0);
}

TEST(ListeningSocket, SecondEstablishKeepsTheListeningSocket) {
    RecordingListener listener;
    ASSERT_TRUE(listener.Open(nullptr, loopback::FreePort()));
    const SOCKET first = listener.GetHandle();
    // Success here means "already listening". A new socket would drop the connections waiting on
    // the first one.
    EXPECT_TRUE(listener.Establish());
    EXPECT_EQ(listener.GetHandle(), first);
    EXPECT_EQ(listener.m_hFile.load(), first);
}

TEST(ListeningSocket, PortInUseRecordsTheCodeAndStaysClosed) {
    std::uint16_t port = 0;
    // Listening on all addresses, so the port is taken whichever local address the second listener
    // would use.
    const int other = loopback::Listen("0.0.0.0", port);
    ASSERT_GE(other, 0);
    RecordingListener listener;
    // The address text has no effect on a listener: the recorded code is that of the busy port,
    // not of a failed name lookup.
    EXPECT_FALSE(listener.Open("ignored", port));
    EXPECT_EQ(listener.GetError(), kAddressInUse);
    EXPECT_TRUE(listener.IsClosed());
    // The handle visible through the CFile base has to be reset as well, or code that looks at
    // that field would see an open file.
    EXPECT_EQ(listener.m_hFile.load(), CFile::hFileNull);
    close(other);
}

TEST(ListeningSocket, ListensAgainWhileEarlierConnectionsLinger) {
    const std::uint16_t port = loopback::FreePort();
    {
        // The block makes sure that the first listening socket is gone and only its old connection
        // can still occupy the port.
        RecordingListener first;
        ASSERT_TRUE(first.Open(nullptr, port));
        const int client = loopback::Connect(nullptr, "127.0.0.1", port);
        ASSERT_TRUE(first.Accept());
        // The relay's side closes first, so its end of the connection lingers.
        std::thread peer([client] {
            bool eof = false;
            loopback::ReadAll(client, eof);
            close(client);
        });
        // Close waits until the peer has closed, which is why the peer reads and closes on its own
        // thread. On a single thread this call would hold up the close it is waiting for.
        first.peers[0].socket->Close();
        peer.join();
    }
    // The side that closes first keeps the connection in TIME_WAIT for a while. Without address
    // reuse on the listening socket, this open would fail with the code for a port in use.
    RecordingListener second;
    EXPECT_TRUE(second.Open(nullptr, port)) << "error " << second.GetError();
}

TEST(ListeningSocket, AcceptHandsTheConnectionToOnAccept) {
    RecordingListener listener;
    const std::uint16_t port = loopback::FreePort();
    ASSERT_TRUE(listener.Open(nullptr, port));
    // The kernel completes the connection from the listener's queue, so connecting before Accept
    // on the same thread does not block.
    const int peer = loopback::Connect(nullptr, "127.0.0.1", port);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(listener.Accept());
    ASSERT_EQ(listener.peers.size(), 1u);
    // A listener opened without an address has empty host and address fields, which leaves the
    // bare " ()" in front of the port.
    EXPECT_EQ(listener.GetFilePath(), " () Port: " + std::to_string(port));

    const RecordingListener::Peer& accepted = listener.peers[0];
    EXPECT_EQ(accepted.address, "127.0.0.1");
    EXPECT_FALSE(accepted.hostName.empty());
    // An accepted socket describes its peer without a port, unlike a connecting one.
    EXPECT_EQ(accepted.socket->GetFilePath(), accepted.hostName + " (127.0.0.1)");
    ASSERT_TRUE(loopback::SendAll(peer, "hello"));
    char buffer[16];
    EXPECT_EQ(accepted.socket->Receive(buffer, sizeof(buffer)), 5);
    // The five bytes carry no terminator. Receive fills the rest of the 16 byte buffer with zeros,
    // which makes it a valid C string.
    EXPECT_EQ(std::string(buffer), "hello");
    close(peer);
}

TEST(ListeningSocket, PeerWithoutReverseNameIsAcceptedUnderItsAddress) {
    CORVEX_WITH_PRIVATE_HOSTS(kPrivateHosts, kPrivateHostName);
    RecordingListener listener;
    const std::uint16_t port = loopback::FreePort();
    ASSERT_TRUE(listener.Open(nullptr, port));

    const int unnamed = loopback::Connect("127.0.0.2", "127.0.0.1", port);
    ASSERT_GE(unnamed, 0);
    ASSERT_TRUE(listener.Accept());
    const int named = loopback::Connect("127.0.0.1", "127.0.0.1", port);
    ASSERT_GE(named, 0);
    ASSERT_TRUE(listener.Accept()); // the listener goes on after such a peer

    ASSERT_EQ(listener.peers.size(), 2u);
    EXPECT_EQ(listener.peers[0].hostName, "127.0.0.2");
    // The address also serves as the host name, so a failed reverse lookup does not cost the peer
    // its connection.
    EXPECT_EQ(listener.peers[0].address, "127.0.0.2");
    EXPECT_EQ(listener.peers[1].hostName, "localhost");
    EXPECT_EQ(listener.peers[1].address, "127.0.0.1");
    close(unnamed);
    close(named);
}

TEST(ListeningSocket, AcceptOnServiceWithoutTextRecordsInvalidParameter) {
    RecordingListener listener;
    // The missing text is rejected with a code, in contrast to a port of zero, which fails without
    // one.
    EXPECT_FALSE(listener.AcceptOnService(nullptr));
    EXPECT_EQ(listener.GetError(), CDummyFile::ERROR_INVALID_PARAMETER);
}

TEST(ConnectingSocket, ConnectsAndDescribesItself) {
    ConnectedPair pair;
    EXPECT_FALSE(pair.socket.IsClosed());
    // The handle is kept in two places, the socket's own field and the CFile base, and both must
    // agree.
    EXPECT_EQ(pair.socket.m_hFile.load(), pair.socket.GetHandle());
    EXPECT_EQ(pair.socket.GetAddress(), "127.0.0.1");
    EXPECT_EQ(pair.socket.GetPort(), pair.port);
    EXPECT_EQ(pair.socket.GetFilePath(),
              pair.socket.GetHostName() + " (127.0.0.1) Port: " + std::to_string(pair.port));
}

TEST(ConnectingSocket, RefusedConnectionRecordsTheCodeAndCloses) {
    CConnectingSocket socket;
    // Nobody listens on a port just reported as free, so the kernel refuses at once.
    EXPECT_FALSE(socket.ConnectTo("127.0.0.1", loopback::FreePort()));
    EXPECT_EQ(socket.GetError(), kConnectionRefused);
    EXPECT_TRUE(socket.IsClosed());
}

TEST(ConnectingSocket, AServerThatNeverAnswersFailsAtTheConnectLimitAndALimitDoesNotOutliveIt) {
    loopback::SilentServer silent;
    ASSERT_TRUE(silent.Ready());
    CConnectingSocket stuck;
    // The silent server never completes the connection, so without a limit this connect would last
    // as long as the system's own timeout.
    stuck.SetConnectLimit(300);
    EXPECT_FALSE(stuck.ConnectTo("127.0.0.1", silent.Port()));
    EXPECT_EQ(stuck.GetError(), kTimedOut);
    EXPECT_TRUE(stuck.IsClosed());

    // Connected, the socket's sends wait as long as they must again.
    std::uint16_t port = 0;
    const int listener = loopback::Listen("127.0.0.1", port);
    ASSERT_GE(listener, 0);
    CConnectingSocket connected;
    connected.SetConnectLimit(300);
    // The connection succeeds without an accept, because it only has to enter the listener's
    // queue.
    ASSERT_TRUE(connected.ConnectTo("127.0.0.1", port));
    timeval sendLimit{};
    socklen_t length = sizeof sendLimit;
    // Zero in SO_SNDTIMEO means that a send may wait without limit. A connect limit left in place
    // would show up here as a nonzero time.
    ASSERT_EQ(getsockopt(static_cast<int>(connected.GetHandle()), SOL_SOCKET, SO_SNDTIMEO,
                         &sendLimit, &length),
              0);
    close(listener);
    EXPECT_EQ(sendLimit.tv_sec, 0);
    EXPECT_EQ(sendLimit.tv_usec, 0);
}

TEST(ConnectingSocket, WithoutAddressFailsWithoutCode) {
    CConnectingSocket socket;
    // With no host set there is nothing to try, so this fails without a code. The null host passed
    // to Open below is a bad argument and gets one.
    EXPECT_FALSE(socket.Establish());
    EXPECT_EQ(socket.GetError(), 0);
    EXPECT_FALSE(socket.Open(nullptr, 25));
    EXPECT_EQ(socket.GetError(), CDummyFile::ERROR_INVALID_PARAMETER);
}

TEST(SimpleSocket, WriteTextSendsExactlyItsCharacters) {
    ConnectedPair pair;
    pair.socket.WriteText("250 OK\r\n");
    EXPECT_EQ(loopback::ReadAtLeast(pair.peer, 8), "250 OK\r\n");
    // "250 OK\r\n" has eight characters. A ninth byte here would be the string's terminating NUL,
    // sent by mistake.
    EXPECT_TRUE(loopback::NothingYet(pair.peer));
    EXPECT_EQ(pair.socket.GetError(), pair.connectError);
}

TEST(SimpleSocket, ReadLineStopsAtTheTerminatorNulOrEnd) {
    struct Case {
        const char* name;
        std::string sent;
        bool peerCloses;
        char terminator;
        std::string line;
        bool closedAfter;
    };
    // The terminator stays in the line, while a NUL ends the line and is dropped. Only the end of
    // the stream closes the socket, and the text read up to then, "ab", is still delivered. The
    // NUL case gives its length of 4, because a plain literal would stop after "a".
    const Case cases[] = {
        {"line feed kept", "abc\nrest", false, '\n', "abc\n", false},
        {"end of stream", "ab", true, '\n', "ab", true},
        {"NUL ends without being kept", std::string("a\0b\n", 4), false, '\n', "a", false},
        {"other terminator", "x.y", false, '.', "x.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedPair pair;
        pair.socket.SetLineTerminator(c.terminator);
        ASSERT_TRUE(loopback::SendAll(pair.peer, c.sent));
        if (c.peerCloses) {
            pair.ClosePeer();
        }
        // Old content shows whether ReadLine replaces the text or appends to it.
        std::string line = "old";
        pair.socket.ReadLine(line);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(pair.socket.IsClosed(), c.closedAfter);
        EXPECT_EQ(pair.socket.GetError(), pair.connectError);
        // With the peer gone, the socket's close at the end of the loop does not have to wait for
        // it.
        pair.ClosePeer();
    }
}

TEST(SimpleSocket, EndOfStreamClosesAndLaterSendsRecordInvalidHandle) {
    ConnectedPair pair;
    ASSERT_TRUE(loopback::SendAll(pair.peer, "data"));
    pair.ClosePeer();
    char buffer[8];
    // Bytes sent before the peer closed are still delivered. Only the next call, returning zero,
    // meets the end of the stream and closes the socket.
    EXPECT_EQ(pair.socket.Receive(buffer, sizeof(buffer)), 4);
    EXPECT_EQ(pair.socket.Receive(buffer, sizeof(buffer)), 0);
    EXPECT_TRUE(pair.socket.IsClosed());
    EXPECT_EQ(pair.socket.m_hFile.load(), CFile::hFileNull);
    EXPECT_EQ(pair.socket.GetError(), pair.connectError);
    // On a closed socket Receive returns zero again and records nothing, whereas a send records an
    // invalid handle.
    EXPECT_EQ(pair.socket.Receive(buffer, sizeof(buffer)), 0);

    pair.socket.SendAll("x", 1);
    EXPECT_EQ(pair.socket.GetError(), CDummyFile::ERROR_INVALID_HANDLE);
    // The socket is still closed, yet the code is that of the null buffer, so the arguments are
    // checked before the handle.
    pair.socket.SendAll(nullptr, 1);
    EXPECT_EQ(pair.socket.GetError(), CDummyFile::ERROR_INVALID_PARAMETER);
}

TEST(SimpleSocket, ReceiveZeroFillsItsBuffer) {
    ConnectedPair pair;
    ASSERT_TRUE(loopback::SendAll(pair.peer, "ab"));
    // Filled with 'x' so that untouched bytes would show: two bytes arrive and the other four must
    // become zero.
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    ASSERT_EQ(pair.socket.Receive(buffer, sizeof(buffer)), 2);
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string("ab\0\0\0\0", 6));
    EXPECT_EQ(pair.socket.Receive(nullptr, 4), 0);
    EXPECT_EQ(pair.socket.GetError(), CDummyFile::ERROR_INVALID_PARAMETER);
}

TEST(SimpleSocket, HasDataReportsWaitingBytes) {
    ConnectedPair pair;
    EXPECT_FALSE(pair.socket.HasData());
    ASSERT_TRUE(loopback::SendAll(pair.peer, "z"));
    // The byte needs a moment to cross the loopback, so the state is polled. FALSE comes first
    // above because nothing has been sent yet.
    EXPECT_TRUE(loopback::Eventually([&] { return pair.socket.HasData() != FALSE; }));
    // The peer closes first, so the following Close finds its end of stream and returns without
    // waiting.
    pair.ClosePeer();
    pair.socket.Close();
    EXPECT_FALSE(pair.socket.HasData());
    EXPECT_EQ(pair.socket.GetError(), pair.connectError);
}

TEST(SimpleSocket, CloseDeliversEndOfStreamAndReleasesTheDescriptor) {
    ConnectedPair pair;
    // Kept now, because Close resets the handle and the descriptor could not be checked
    // afterwards.
    const SOCKET h = pair.socket.GetHandle();
    pair.socket.WriteText("bye");
    // Close waits for the peer's end of stream: the peer reads all, then closes.
    std::thread peer([&] {
        bool eof = false;
        EXPECT_EQ(loopback::ReadAll(pair.peer, eof), "bye");
        EXPECT_TRUE(eof);
        pair.ClosePeer();
    });
    pair.socket.Close();
    peer.join();
    EXPECT_TRUE(pair.socket.IsClosed());
    // The end of stream seen by the peer could come from a shutdown alone. This shows that the
    // descriptor was released too.
    EXPECT_FALSE(IsOpenDescriptor(h));
    pair.socket.Close(); // closing again does nothing
    EXPECT_EQ(pair.socket.GetError(), pair.connectError);
}

TEST(SimpleSocket, AttachClosesTheCurrentSocketAndAdoptsTheHandle) {
    ConnectedPair pair;
    const SOCKET old = pair.socket.GetHandle();
    pair.ClosePeer(); // lets the close of the current socket finish
    // The pair's listener is still open and takes a second connection. Opened while the old socket
    // still exists, this one cannot get the same descriptor number, which keeps the check of the
    // old handle meaningful.
    const int adopted = loopback::Connect(nullptr, "127.0.0.1", pair.port);
    ASSERT_GE(adopted, 0);
    const int peer = loopback::Accept(pair.listener);
    pair.socket.Attach(static_cast<SOCKET>(adopted));
    EXPECT_FALSE(IsOpenDescriptor(old));
    EXPECT_EQ(pair.socket.GetHandle(), static_cast<SOCKET>(adopted));
    EXPECT_EQ(pair.socket.m_hFile.load(), static_cast<SOCKET>(adopted));
    // Data sent by the new peer must arrive through the object, which shows that it really reads
    // from the adopted handle.
    ASSERT_TRUE(loopback::SendAll(peer, "via"));
    char buffer[4];
    EXPECT_EQ(pair.socket.Receive(buffer, sizeof(buffer)), 3);
    close(peer);
}

TEST(SimpleSocket, SetHostResolvesNamesAndAddresses) {
    // Lookups of these names and addresses depend on the private entries, so this stands before
    // the first socket is made.
    CORVEX_WITH_PRIVATE_HOSTS(kPrivateHosts, kPrivateHostName);
    struct Case {
        const char* name;
        std::string host;
        std::string address;
        std::string hostName;
        std::vector<std::string> aliases;
        int error;
    };
    // With its terminating NUL this text takes 4096 bytes, the most that is accepted. One more
    // digit is refused as an invalid parameter and leaves the fields empty.
    const std::string digits4095(4095, '1');
    // Text taken for an address is kept even when the reverse lookup fails: it then also serves as
    // the host name, and the failure is recorded. An unknown name leaves address and name empty
    // with the same code, so the code alone does not tell whether there is an address to connect
    // to.
    const Case cases[] = {
        {"a name", "corvex-test-host", "10.0.0.5", "corvex-test-host", {"corvex-alias"}, 0},
        {"first of several addresses",
         "multi.example.test",
         "192.0.2.10",
         "multi.example.test",
         {},
         0},
        {"an address with a reverse name",
         "10.0.0.5",
         "10.0.0.5",
         "corvex-test-host",
         {"corvex-alias"},
         0},
        {"an address without one", "10.1.2.3", "10.1.2.3", "10.1.2.3", {}, kHostNotFound},
        {"digits only are an address", "12345", "12345", "12345", {}, kHostNotFound},
        {"the empty text is an address", "", "", "", {}, kHostNotFound},
        {"an unknown name", "nowhere.example.test", "", "", {}, kHostNotFound},
        {"4095 bytes fit the buffer", digits4095, digits4095, digits4095, {}, kHostNotFound},
        {"4096 bytes do not", digits4095 + "1", "", "", {}, CDummyFile::ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InspectableConnectingSocket socket;
        // This first lookup succeeds and fills the address, name and alias, so a field that the
        // second call forgot to clear would show.
        socket.SetHost("corvex-test-host"); // fields from an earlier host are replaced
        socket.SetHost(c.host.c_str());
        EXPECT_EQ(socket.GetAddress(), c.address);
        EXPECT_EQ(socket.GetHostName(), c.hostName);
        EXPECT_EQ(socket.Aliases(), c.aliases);
        EXPECT_EQ(socket.GetError(), c.error);
    }
}

TEST(SimpleSocket, ConnectUsesAnAddressWithoutReverseName) {
    CORVEX_WITH_PRIVATE_HOSTS(kPrivateHosts, kPrivateHostName);
    std::uint16_t port = 0;
    // This address has no name in the private hosts, so the host lookup inside ConnectTo records a
    // failure that must not stop the connect.
    const int listener = loopback::Listen("127.0.0.3", port);
    ASSERT_GE(listener, 0);
    CConnectingSocket socket;
    ASSERT_TRUE(socket.ConnectTo("127.0.0.3", port));
    EXPECT_EQ(socket.GetHostName(), "127.0.0.3");
    EXPECT_EQ(socket.GetFilePath(), "127.0.0.3 (127.0.0.3) Port: " + std::to_string(port));
    const int peer = loopback::Accept(listener);
    EXPECT_GE(peer, 0);
    close(peer);
    close(listener);
}

TEST(SimpleSocket, EmptyHostLeavesNothingToConnectTo) {
    CORVEX_WITH_PRIVATE_HOSTS(kPrivateHosts, kPrivateHostName);
    CConnectingSocket socket;
    socket.SetHost("");
    // The empty text is looked up as an address and leaves a code. It is saved here to tell it
    // from one that Establish might add.
    const int lookupError = socket.GetError();
    socket.SetPort(25);
    EXPECT_FALSE(socket.Establish());
    EXPECT_EQ(socket.GetError(), lookupError); // the connect added no code of its own
    EXPECT_TRUE(socket.IsClosed());
}

TEST(SimpleSocket, PortsAndServicesNameEachOther) {
    struct Case {
        const char* name;
        const char* service; // SetService argument, or nullptr to call SetPort(port)
        UINT port;
        WORD expectedPort;
        std::string expectedService;
        int error;
    };
    // A numeric service is treated as a port, so "25" and "  +25" both give 25 and "smtp". Port
    // 65000 is taken over although no service has it: the name becomes "Port #65000" and the
    // failed lookup is recorded.
    const Case cases[] = {
        {"service name in capitals", "SMTP", 0, 25, "smtp", 0},
        {"service number", "25", 0, 25, "smtp", 0},
        {"number after blanks and sign", "  +25", 0, 25, "smtp", 0},
        {"port with a service", nullptr, 25, 25, "smtp", 0},
        {"port without a service", nullptr, 65000, 65000, "Port #65000", kNoData},
        // Zero is no number: the text is looked up as a name, and nothing changes.
        {"zero is a name", "0", 0, 110, "pop3", kNoData},
        {"unknown service", "no-such-service", 0, 110, "pop3", kNoData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConnectingSocket socket;
        // Starting from 110 and "pop3" makes a failed lookup visible: those two values must then
        // still be there.
        socket.SetPort(110);
        ASSERT_EQ(socket.GetServiceName(), "pop3");
        if (c.service != nullptr) {
            socket.SetService(c.service);
        } else {
            socket.SetPort(c.port);
        }
        EXPECT_EQ(socket.GetPort(), c.expectedPort);
        EXPECT_EQ(socket.GetServiceName(), c.expectedService);
        EXPECT_EQ(socket.GetError(), c.error);
    }
    CConnectingSocket socket;
    socket.SetPort(25);
    // A null service clears both fields and is not looked up as a name, which would have kept port
    // 25.
    socket.SetService(nullptr);
    EXPECT_EQ(socket.GetPort(), 0);
    EXPECT_EQ(socket.GetServiceName(), "");
}

TEST(SimpleSocket, SocketsAreDummyFilesOfTheRunTimeClassSystem) {
    CConnectingSocket socket;
    const CRuntimeClass* own = socket.GetRuntimeClass();
    ASSERT_NE(own, nullptr);
    // The connecting socket has no run-time class of its own and reports that of its base.
    EXPECT_STREQ(own->className, "CDummyFile");
    EXPECT_TRUE(socket.IsKindOf(RUNTIME_CLASS(CFile)));
    const CRuntimeClass* byName = CRuntimeClass::FromName("CDummyFile");
    // The lookup by name must return the very same class record, not an equal copy.
    ASSERT_EQ(byName, own);
    // CreateObject returns a new object that the caller owns, so it goes straight into a smart
    // pointer.
    std::unique_ptr<CObject> created(byName->CreateObject());
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->IsKindOf(RUNTIME_CLASS(CDummyFile)));
}
