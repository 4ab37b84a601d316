// The socket library itself, called through the bound entry table: the error
// numbers that system failures become, sends that never raise SIGPIPE, the
// classic dotted-address conversion, select, options, and the start count.
#include "relay/CConnectingSocket.h"
#include "relay/SocketEntryTable.h"
#include "tests/relay/support/Loopback.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <string>

namespace {

// Keeps the library started and gives its table.
class SocketLibrary : public testing::Test {
protected:
    // Has to be declared before api: members are initialised in order, and SocketEntries needs the
    // table that this object's constructor sets up. Destruction runs in reverse, so the library
    // stops last.
    CConnectingSocket keepsTheLibrary;
    const SocketEntryTable& api = SocketEntries();

    // The caller owns the socket and closes it through api.closesocket.
    SOCKET NewSocket() { return api.socket(ws::AF_INET, ws::SOCK_STREAM, 0); }

    // Takes the port in host byte order and stores port and address in network order, as the
    // socket calls expect.
    ws::sockaddr_in Loopback(std::uint16_t port) {
        ws::sockaddr_in a{};
        a.sin_family = ws::AF_INET;
        a.sin_port = api.htons(port);
        a.sin_addr.s_addr = api.htonl(ws::INADDR_LOOPBACK);
        return a;
    }

    // Gives 0 or SOCKET_ERROR; the reason for a failure is left for WSAGetLastError, so read it
    // before making another library call.
    int Connect(SOCKET s, std::uint16_t port) {
        const ws::sockaddr_in a = Loopback(port);
        return api.connect(s, reinterpret_cast<const ws::sockaddr*>(&a), sizeof(a));
    }
};

} // namespace

// Provokes one failure after another and reads the error number directly after each, because a
// later failure replaces it.
TEST_F(SocketLibrary, SystemFailuresBecomeTheirErrorNumbers) {
    // Refused: nobody listens on the port.
    SOCKET s = NewSocket();
    EXPECT_EQ(Connect(s, loopback::FreePort()), SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSAECONNREFUSED);
    api.closesocket(s);

    // In use: another socket listens on the port.
    std::uint16_t port = 0;
    const int other = loopback::Listen("0.0.0.0", port);
    s = NewSocket();
    ws::sockaddr_in any = Loopback(port);
    // INADDR_ANY is zero and so needs no byte-order conversion. The wildcard address collides with
    // the other listener, which holds the port on all addresses.
    any.sin_addr.s_addr = ws::INADDR_ANY;
    EXPECT_EQ(api.bind(s, reinterpret_cast<const ws::sockaddr*>(&any), sizeof(any)), SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSAEADDRINUSE);

    // Not connected, not listening, a family the library does not offer.
    char byte = 0;
    // The failed bind left s neither connected nor listening, so the same socket serves for both
    // of these failures.
    EXPECT_EQ(api.recv(s, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSAENOTCONN);
    EXPECT_EQ(api.accept(s, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSAEINVAL);
    EXPECT_EQ(api.socket(1, ws::SOCK_STREAM, 0), INVALID_SOCKET); // local sockets: not ours
    EXPECT_EQ(api.WSAGetLastError(), ws::WSAEAFNOSUPPORT);
    int value = 0;
    // An in-out value: it gives the room in the buffer and receives the size written.
    int length = sizeof(value);
    EXPECT_EQ(api.getsockopt(s, ws::SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&value), &length),
              SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSAENOPROTOOPT);
    api.closesocket(s);
    close(other);

    // Sending after the sending side was shut down.
    s = NewSocket();
    const int listener = loopback::Listen("127.0.0.1", port);
    ASSERT_EQ(Connect(s, port), 0);
    const int peer = loopback::Accept(listener);
    ASSERT_EQ(api.shutdown(s, ws::SD_SEND), 0);
    // Linux reports a broken pipe for this, and would raise SIGPIPE for a plain send; the library
    // has to turn it into WSAESHUTDOWN without the signal.
    EXPECT_EQ(api.send(s, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSAESHUTDOWN);
    api.closesocket(s);
    close(peer);
    close(listener);
}

// On Linux sockets and other files share one range of descriptors, so closesocket must check what
// it was given or it could close an unrelated file.
TEST_F(SocketLibrary, CloseRefusesWhatIsNotASocket) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(api.closesocket(static_cast<SOCKET>(pipeEnds[0])), SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSAENOTSOCK);
    // Proves the refusal had no effect: had the read end been closed, this write would raise
    // SIGPIPE or fail.
    EXPECT_EQ(write(pipeEnds[1], "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(read(pipeEnds[0], &byte, 1), 1); // still open
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_EQ(api.closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSAENOTSOCK);
}

TEST_F(SocketLibrary, SendingToAVanishedPeerFailsWithoutSignal) {
    std::uint16_t port = 0;
    const int listener = loopback::Listen("127.0.0.1", port);
    const SOCKET s = NewSocket();
    ASSERT_EQ(Connect(s, port), 0);
    // An aborted connection, not an orderly close, after which a first send could still succeed.
    loopback::Reset(loopback::Accept(listener));
    // Once the reset has arrived, a send fails with it. A SIGPIPE would end this
    // process here.
    pollfd reset{static_cast<int>(s), 0, 0}; // waits for an error or hang-up only
    // Without this wait the send could run before the reset arrives and succeed into the local
    // buffer.
    ASSERT_EQ(poll(&reset, 1, 10'000), 1);
    const int result = api.send(s, "data", 4, 0);
    EXPECT_EQ(result, SOCKET_ERROR);
    const int code = api.WSAGetLastError();
    // Either code is right, depending on whether the system reports the reset itself or a broken
    // pipe.
    EXPECT_TRUE(code == ws::WSAECONNRESET || code == ws::WSAESHUTDOWN) << code;
    api.closesocket(s);
    close(listener);
}

// Covers one to four parts in decimal, octal or hexadecimal, where the last part fills all the
// bytes that remain.
TEST_F(SocketLibrary, DottedTextConvertsInTheClassicForms) {
    struct Case {
        const char* text;
        std::uint32_t address; // host byte order; INADDR_NONE: not an address
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7f000001},
        {"10.1.2.3", 0x0a010203},
        {"10.1", 0x0a000001},
        {"10.1.515", 0x0a010203},
        {"167838211", 0x0a010203},
        {"0x7f.1", 0x7f000001},
        {"017.0.0.1", 0x0f000001},
        {"0XA.0.0.1", 0x0a000001},
        {"0", 0x00000000},
        {"255.255.255.255", ws::INADDR_NONE},
        {"", ws::INADDR_NONE},
        {"1.2.3.4.5", ws::INADDR_NONE},
        {"256.1.1.1", ws::INADDR_NONE},
        {"1.2.3.256", ws::INADDR_NONE},
        {"1.2.65536", ws::INADDR_NONE},
        {"08.1.1.1", ws::INADDR_NONE},
        {"0x", ws::INADDR_NONE},
        {"1..2", ws::INADDR_NONE},
        {"1.2.3.4 ", ws::INADDR_NONE},
        {" 1.2.3.4", ws::INADDR_NONE},
        {"1.2.3.", ws::INADDR_NONE},
        {"4294967296", ws::INADDR_NONE},
        {"host", ws::INADDR_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // INADDR_NONE has all bits set and reads the same in both byte orders, so one comparison
        // serves for addresses and failures.
        EXPECT_EQ(api.ntohl(api.inet_addr(c.text)), c.address);
    }
    EXPECT_EQ(api.inet_addr(nullptr), ws::INADDR_NONE);
    ws::in_addr in{api.htonl(0x0a000105)};
    // 0x0a000105 has the bytes 10, 0, 1 and 5.
    EXPECT_STREQ(api.inet_ntoa(in), "10.0.1.5");
}

TEST_F(SocketLibrary, SelectAndFionreadSeeWaitingData) {
    std::uint16_t port = 0;
    const int listener = loopback::Listen("127.0.0.1", port);
    const SOCKET s = NewSocket();
    ASSERT_EQ(Connect(s, port), 0);
    const int peer = loopback::Accept(listener);
    ws::fd_set readable{};
    ws::FdSet(s, readable);
    const ws::timeval none{0, 0};
    // A zero timeout returns at once. The first argument can be 0 because the set itself lists its
    // sockets; POSIX would want the highest descriptor plus one. On return the set keeps only
    // ready sockets, so s is gone from it.
    EXPECT_EQ(api.select(0, &readable, nullptr, nullptr, &none), 0);
    EXPECT_FALSE(api.WSAFDIsSet(s, &readable));

    ASSERT_TRUE(loopback::SendAll(peer, "12345"));
    const ws::timeval wait{10, 0};
    // The first select removed s, so the set has to be filled again before each wait.
    ws::FdZero(readable);
    ws::FdSet(s, readable);
    ws::fd_set writable{};
    ws::FdSet(s, writable);
    // The result counts entries over all sets: s is ready for reading and for writing, which makes
    // 2 for one socket.
    EXPECT_EQ(api.select(0, &readable, &writable, nullptr, &wait), 2);
    EXPECT_TRUE(api.WSAFDIsSet(s, &readable));
    EXPECT_TRUE(api.WSAFDIsSet(s, &writable));
    ws::u_long waiting = 0;
    // Only counts the waiting bytes; the recv further down still gets all 5.
    EXPECT_EQ(api.ioctlsocket(s, ws::FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 5u);

    ws::fd_set empty{};
    // With no socket in the sets the call is refused as invalid, whereas POSIX select would treat
    // it as a plain sleep.
    EXPECT_EQ(api.select(0, &empty, nullptr, nullptr, &none), SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSAEINVAL);

    // Needed for the second recv: the peer stays open and sends no more, so a blocking call would
    // wait forever.
    ws::u_long nonBlocking = 1;
    EXPECT_EQ(api.ioctlsocket(s, ws::FIONBIO, &nonBlocking), 0);
    char buffer[8];
    EXPECT_EQ(api.recv(s, buffer, sizeof(buffer), 0), 5);
    EXPECT_EQ(api.recv(s, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSAEWOULDBLOCK);
    api.closesocket(s);
    close(peer);
    close(listener);
}

// Option numbers and value layouts differ between Winsock and Linux, so values are written and
// read back through the library to check both directions of its translation.
TEST_F(SocketLibrary, OptionsUseTheClassicNumbers) {
    const SOCKET s = NewSocket();
    int value = 0;
    int length = sizeof(value);
    ASSERT_EQ(
        api.getsockopt(s, ws::SOL_SOCKET, ws::SO_TYPE, reinterpret_cast<char*>(&value), &length),
        0);
    EXPECT_EQ(value, ws::SOCK_STREAM);

    // On, with 7 seconds; two different values reveal swapped fields when read back.
    const ws::linger lingering{1, 7};
    ASSERT_EQ(api.setsockopt(s, ws::SOL_SOCKET, ws::SO_LINGER,
                             reinterpret_cast<const char*>(&lingering), sizeof(lingering)),
              0);
    ws::linger read{};
    length = sizeof(read);
    ASSERT_EQ(
        api.getsockopt(s, ws::SOL_SOCKET, ws::SO_LINGER, reinterpret_cast<char*>(&read), &length),
        0);
    EXPECT_EQ(read.l_onoff, 1);
    EXPECT_EQ(read.l_linger, 7);

    // The timeout is a number of milliseconds here but a timeval on Linux, so 1500 becomes 1
    // second and 500000 microseconds. A translation that lost the fraction would read back 1000.
    const std::uint32_t ms = 1500;
    ASSERT_EQ(api.setsockopt(s, ws::SOL_SOCKET, ws::SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                             sizeof(ms)),
              0);
    // Reset because length last held the size of the linger structure, not of value.
    length = sizeof(value);
    ASSERT_EQ(api.getsockopt(s, ws::SOL_SOCKET, ws::SO_RCVTIMEO, reinterpret_cast<char*>(&value),
                             &length),
              0);
    EXPECT_EQ(value, 1500);
    api.closesocket(s);
}

TEST_F(SocketLibrary, ServicesAndProtocolsAreLookedUp) {
    // A null protocol accepts an entry of whichever protocol comes first.
    const ws::servent* smtp = api.getservbyname("smtp", nullptr);
    ASSERT_NE(smtp, nullptr);
    EXPECT_EQ(api.ntohs(static_cast<ws::u_short>(smtp->s_port)), 25);
    // Ports travel in network byte order both ways: the argument is converted with htons, and
    // s_port above with ntohs.
    const ws::servent* byPort = api.getservbyport(api.htons(25), "tcp");
    ASSERT_NE(byPort, nullptr);
    EXPECT_STREQ(byPort->s_name, "smtp");
    EXPECT_STREQ(byPort->s_proto, "tcp");
    // An unknown name gives null and WSANO_DATA, so the cause has to be read from the error
    // number.
    EXPECT_EQ(api.getservbyname("no-such-service", nullptr), nullptr);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSANO_DATA);
    const ws::protoent* tcp = api.getprotobyname("tcp");
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->p_proto, ws::IPPROTO_TCP);
    const ws::protoent* udp = api.getprotobynumber(ws::IPPROTO_UDP);
    ASSERT_NE(udp, nullptr);
    EXPECT_STREQ(udp->p_name, "udp");
}

// Starts and stops must balance, and this test deliberately goes below zero and back, so the calls
// depend on their order.
TEST_F(SocketLibrary, StartsAreCountedAndOnlyVersionsFromOneOneOffered) {
    struct Case {
        const char* name;
        std::uint16_t requested;
        int result;
    };
    const Case cases[] = {
        {"1.1", ws::MakeVersion(1, 1), 0},
        {"2.2 gets 1.1", ws::MakeVersion(2, 2), 0},
        {"1.0", ws::MakeVersion(1, 0), ws::WSAVERNOTSUPPORTED},
        {"0.9", ws::MakeVersion(0, 9), ws::WSAVERNOTSUPPORTED},
    };
    int starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws::WSADATA data{};
        EXPECT_EQ(api.WSAStartup(c.requested, &data), c.result);
        // The offered version is filled in even when the request is refused, so a caller can learn
        // what it could have had.
        EXPECT_EQ(data.wVersion, ws::MakeVersion(1, 1));
        EXPECT_EQ(data.wHighVersion, ws::MakeVersion(1, 1));
        // Adds 1 for a successful start and 0 for a refused one, which must not need a stop. The
        // four cases give 2.
        starts += c.result == 0;
    }
    // Fails for lack of a place for the data and is not counted, as the exact number of stops
    // below confirms.
    EXPECT_EQ(api.WSAStartup(ws::MakeVersion(1, 1), nullptr), ws::WSAEFAULT);
    // The fixture's socket object started the library once more.
    for (int i = 0; i < starts + 1; ++i) {
        EXPECT_EQ(api.WSACleanup(), 0);
    }
    // The count reached zero after 2 + 1 stops, so a further one is an error.
    EXPECT_EQ(api.WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSANOTINITIALISED);
    ws::WSADATA data{};
    // The fixture's socket object stops the library when it is destroyed; this start gives that
    // stop something to match.
    EXPECT_EQ(api.WSAStartup(ws::MakeVersion(1, 1), &data), 0); // for the fixture's stop
}

TEST_F(SocketLibrary, Ipv6TextsConvertBothWays) {
    // Where several zero runs are equally long, the first is shortened: 2001:0db8:0:0:1:0:0:1
    // becomes 2001:db8::1:0:0:1, with leading zeros dropped.
    const struct {
        int af;
        const char* text;
        int result;        // inet_pton's
        const char* again; // inet_ntop's text of the result
    } cases[] = {
        {ws::AF_INET6, "::1", 1, "::1"},
        {ws::AF_INET6, "2001:0db8:0:0:1:0:0:1", 1, "2001:db8::1:0:0:1"},
        {ws::AF_INET6, "::ffff:10.0.0.1", 1, "::ffff:10.0.0.1"},
        {ws::AF_INET6, "1::2::3", 0, nullptr},
        {ws::AF_INET6, "fe80::1%lo", 0, nullptr}, // a scope is no part of an address
        {ws::AF_INET6, "10.0.0.1", 0, nullptr},
        {ws::AF_INET, "10.0.0.1", 1, "10.0.0.1"},
        {ws::AF_INET, "10.1", 0, nullptr}, // the classic short forms are inet_addr's only
        {1, "::1", -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char bytes[16] = {};
        // Clears the number left by the previous case, so the check below sees only what this
        // conversion set.
        api.WSASetLastError(0);
        EXPECT_EQ(api.inet_pton(c.af, c.text, bytes), c.result);
        // An error number is expected only with -1, an unsupported family; 0 just says that the
        // text is not an address.
        if (c.result < 0) {
            EXPECT_EQ(api.WSAGetLastError(), ws::WSAEAFNOSUPPORT);
        }
        if (c.again == nullptr)
            continue;
        char text[ws::INET6_ADDRSTRLEN] = {};
        ASSERT_NE(api.inet_ntop(c.af, bytes, text, sizeof text), nullptr);
        EXPECT_STREQ(text, c.again);
        // Even the shortest text here, "::1", needs 4 characters with its terminator, so room for
        // 3 must fail in each case that gets this far.
        EXPECT_EQ(api.inet_ntop(c.af, bytes, text, 3), nullptr); // does not fit
    }
}

TEST_F(SocketLibrary, NumericLookUpsKeepTheScopeAndGiveMappedAddressesAsIpv4) {
    // The mapped address stays in the IPv6 family in the look-up's answer, and only getnameinfo
    // turns it into plain IPv4 text.
    const struct {
        const char* text;
        int family;        // of the answer
        const char* again; // getnameinfo's numeric text of it
    } cases[] = {
        {"fe80::1%lo", ws::AF_INET6, "fe80::1%lo"},
        {"2001:db8::25", ws::AF_INET6, "2001:db8::25"},
        {"::ffff:127.0.0.1", ws::AF_INET6, "127.0.0.1"},
        {"192.0.2.7", ws::AF_INET, "192.0.2.7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ws::addrinfo hints{};
        // Restricts the look-up to address texts, so no name server is asked and the results do
        // not depend on the network.
        hints.ai_flags = ws::AI_NUMERICHOST;
        hints.ai_socktype = ws::SOCK_STREAM;
        ws::addrinfo* found = nullptr;
        ASSERT_EQ(api.getaddrinfo(c.text, "587", &hints, &found), 0);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->ai_family, c.family);
        char host[ws::NI_MAXHOST] = {};
        char service[ws::NI_MAXSERV] = {};
        EXPECT_EQ(api.getnameinfo(found->ai_addr, found->ai_addrlen, host, sizeof host, service,
                                  sizeof service, ws::NI_NUMERICHOST | ws::NI_NUMERICSERV),
                  0);
        // For the first case the scope must survive as the interface name "lo", not as its index.
        EXPECT_STREQ(host, c.again);
        EXPECT_STREQ(service, "587");
        api.freeaddrinfo(found);
    }
    ws::addrinfo hints{};
    hints.ai_flags = ws::AI_NUMERICHOST;
    ws::addrinfo* found = nullptr;
    // A valid name that is not an address text fails under this flag, and found stays null so
    // there is nothing to free.
    EXPECT_EQ(api.getaddrinfo("mail.example.com", nullptr, &hints, &found), ws::WSAHOST_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    hints.ai_family = 1;
    EXPECT_EQ(api.getaddrinfo("::1", nullptr, &hints, &found), ws::WSAEAFNOSUPPORT);
}

TEST_F(SocketLibrary, ADualStackSocketGivesIpv4PeersAsIpv4) {
    const SOCKET listener = api.socket(ws::AF_INET6, ws::SOCK_STREAM, 0);
    ASSERT_NE(listener, INVALID_SOCKET);
    const int off = 0;
    // Must come before bind; with the option off, the one IPv6 listener also takes IPv4
    // connections, whose peers the system gives as mapped addresses.
    ASSERT_EQ(api.setsockopt(listener, ws::IPPROTO_IPV6, ws::IPV6_V6ONLY,
                             reinterpret_cast<const char*>(&off), sizeof off),
              0);
    ws::sockaddr_in6 any{};
    any.sin6_family = ws::AF_INET6;
    ASSERT_EQ(api.bind(listener, reinterpret_cast<const ws::sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(api.listen(listener, 4), 0);
    int length = sizeof any;
    // The bind asked for port 0, so the system picked one; this reads it back into any.
    ASSERT_EQ(api.getsockname(listener, reinterpret_cast<ws::sockaddr*>(&any), &length), 0);
    const std::uint16_t port = api.ntohs(any.sin6_port);

    const int v4 = loopback::Connect(nullptr, "127.0.0.1", port);
    ASSERT_GE(v4, 0);
    ws::sockaddr_storage peer{};
    length = sizeof peer;
    const SOCKET accepted = api.accept(listener, reinterpret_cast<ws::sockaddr*>(&peer), &length);
    ASSERT_NE(accepted, INVALID_SOCKET);
    EXPECT_EQ(peer.ss_family, ws::AF_INET);
    EXPECT_EQ(length, static_cast<int>(sizeof(ws::sockaddr_in)));
    EXPECT_EQ(reinterpret_cast<ws::sockaddr_in&>(peer).sin_addr.s_addr,
              api.htonl(ws::INADDR_LOOPBACK));
    ws::sockaddr_in own{};
    length = sizeof own; // room for IPv4 is enough for a mapped address
    EXPECT_EQ(api.getsockname(accepted, reinterpret_cast<ws::sockaddr*>(&own), &length), 0);
    EXPECT_EQ(own.sin_family, ws::AF_INET);
    api.closesocket(accepted);
    close(v4);

    const int v6 = loopback::Connect(nullptr, "::1", port);
    if (v6 < 0) {
        // The skip leaves the test function at once, so the listener has to be closed first.
        api.closesocket(listener);
        GTEST_SKIP() << "this machine has no ::1";
    }
    ws::sockaddr_in small{};
    length = sizeof small; // no room for an IPv6 peer
    // A real IPv6 peer cannot be shortened to IPv4. The call fails with WSAEFAULT and returns no
    // socket, rather than handing over a truncated address.
    EXPECT_EQ(api.accept(listener, reinterpret_cast<ws::sockaddr*>(&small), &length),
              INVALID_SOCKET);
    EXPECT_EQ(api.WSAGetLastError(), ws::WSAEFAULT);
    close(v6);
    api.closesocket(listener);
}
