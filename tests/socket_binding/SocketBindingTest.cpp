// The binding of the socket library: the library chosen and where it is found,
// the stand-ins that take the place of missing entry points (a library built
// without one, no library at all), the abort of a failed start, and the table's
// life with the socket objects.
#include "platform/sockets/SocketModule.h"
#include "relay/CConnectingSocket.h"
#include "relay/SocketEntryTable.h"
#include "tests/relay/support/Loopback.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The folder does not exist, so a load from this path must fail whatever the machine has
// installed.
constexpr const char* kMissingLibrary = "/nonexistent/libcorvex-sockets.so";

// The size check has to come first: for a text shorter than the ending, the subtraction would wrap
// around and compare would throw std::out_of_range.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

TEST(SocketBinding, LinuxGetsOurLibraryFromTheBuildTree) {
    EXPECT_EQ(sockmod::ChooseSocketLibrary(), "libcorvex-sockets.so");
    // The variable overrides the search, so a value left by an earlier test or by the calling
    // shell would decide the path instead.
    unsetenv("CORVEX_SOCKET_LIBRARY");
    const std::string path = sockmod::LocateSocketLibrary(sockmod::ChooseSocketLibrary());
    EXPECT_EQ(path, CORVEX_BUILT_LIBRARY);
}

// Runs in two roles. The outer run installs copies of its own executable and starts them; a copy
// sees CORVEX_TEST_EXPECTED_LIBRARY, checks only the path it finds, and reports through its exit
// status.
TEST(SocketBinding, AnInstalledProgramFindsItsLibrary) {
    unsetenv("CORVEX_SOCKET_LIBRARY");
    if (const char* expected = std::getenv("CORVEX_TEST_EXPECTED_LIBRARY")) {
        // The run of the copied program.
        EXPECT_EQ(sockmod::LocateSocketLibrary("libcorvex-sockets.so"), expected);
        // Ends the recursion: without this return a copy would go on to install and start copies
        // of itself.
        return;
    }
    struct Layout {
        const char* name;
        // The first letter also names the prefix, here "install-b" and "install-l", so layouts
        // need different first letters. In a shared prefix copy_file would throw, as the program
        // would already be there.
        const char* libraryFolder; // relative to the copy's prefix
    };
    const Layout layouts[] = {{"beside the program", "bin"},
                              {"in the library folder of its prefix", "lib/corvex"}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // A copy of this program outside the build tree, as an installation has it.
        const std::string prefix =
            testenv::PathIn(std::string("install-") + layout.libraryFolder[0]);
        const std::string program = prefix + "/bin/socket_binding_test";
        const std::string library = prefix + "/" + layout.libraryFolder + "/libcorvex-sockets.so";
        // For the "bin" layout both calls name the same folder, which create_directories accepts.
        std::filesystem::create_directories(prefix + "/bin");
        std::filesystem::create_directories(prefix + "/" + layout.libraryFolder);
        // The link in /proc leads to the running executable, and copy_file follows it, so the copy
        // is a real file with its own location.
        std::filesystem::copy_file("/proc/self/exe", program);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        std::filesystem::copy_file(CORVEX_BUILT_LIBRARY, library);
        // The assignment before the program holds for this one command. The child also inherits
        // the environment in which CORVEX_SOCKET_LIBRARY was unset above, so it has to search.
        const std::string command =
            "CORVEX_TEST_EXPECTED_LIBRARY='" + library + "' '" + program +
            "' --gtest_filter=SocketBinding.AnInstalledProgramFindsItsLibrary"
            " >/dev/null";
        // A failed expectation in the copy gives a nonzero exit status, which std::system passes
        // on.
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
}

TEST(SocketBinding, TheVariableChoosesTheFileAndNothingElse) {
    setenv("CORVEX_SOCKET_LIBRARY", CORVEX_LIBRARY_WITHOUT_FD_IS_SET, 1);
    EXPECT_EQ(sockmod::LocateSocketLibrary("libcorvex-sockets.so"),
              CORVEX_LIBRARY_WITHOUT_FD_IS_SET);
    // A named file that is missing yields an empty path; there is no fallback to the library of
    // the build tree, which the first test shows can be found.
    setenv("CORVEX_SOCKET_LIBRARY", kMissingLibrary, 1);
    EXPECT_EQ(sockmod::LocateSocketLibrary("libcorvex-sockets.so"), "");
}

TEST(SocketBinding, WithoutALibraryEveryEntryFailsWithItsOwnResult) {
    setenv("CORVEX_SOCKET_LIBRARY", kMissingLibrary, 1);
    LoadSocketLibrary();
    const SocketEntryTable& api = SocketEntries();
    EXPECT_EQ(api.hLibrary, nullptr);
    // The name stays the one chosen for the platform, although the variable pointed elsewhere.
    EXPECT_EQ(api.libraryName, "libcorvex-sockets.so");
    char buffer[8];
    ws::WSADATA data{};
    ws::fd_set set{};
    EXPECT_EQ(api.socket(ws::AF_INET, ws::SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(api.accept(3, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(api.recv(3, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(api.send(3, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(api.closesocket(3), SOCKET_ERROR);
    EXPECT_EQ(api.select(0, &set, nullptr, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(api.htons(25), 0);
    EXPECT_EQ(api.htonl(1), 0u);
    EXPECT_EQ(api.inet_addr("127.0.0.1"), ws::INADDR_NONE);
    EXPECT_EQ(api.inet_ntoa(ws::in_addr{0}), nullptr);
    EXPECT_EQ(api.gethostbyname("localhost"), nullptr);
    EXPECT_EQ(api.getservbyport(25, nullptr), nullptr);
    EXPECT_EQ(api.gethostname(buffer, sizeof(buffer)), SOCKET_ERROR);
    EXPECT_EQ(api.WSAFDIsSet(3, &set), 0);
    // WSAStartup returns its error code directly, hence 120 here and not SOCKET_ERROR.
    EXPECT_EQ(api.WSAStartup(ws::MakeVersion(1, 1), &data), 120);
    EXPECT_EQ(api.WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), 120);
    api.WSASetLastError(5); // nothing to set
    EXPECT_EQ(api.WSAGetLastError(), 120);
    // Takes the table away again, so api is not used after this; the lifetime test below also
    // expects to begin without a table.
    StopSocketLibrary();
    EXPECT_FALSE(HasSocketEntryTable());
}

TEST(SocketBindingDeathTest, AFailedStartEndsTheProgram) {
    // In this style the child runs the test program afresh up to the death statement, instead of
    // continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("CORVEX_SOCKET_LIBRARY", kMissingLibrary, 1);
    EXPECT_DEATH(StartSocketLibrary(), "");
    // Constructing a socket object starts the library too, so it must end the program in the same
    // way.
    EXPECT_DEATH({ CConnectingSocket socket; }, "");
}

TEST(SocketBinding, AMissingEntryPointFailsWithCodeOneHundredTwenty) {
    setenv("CORVEX_SOCKET_LIBRARY", CORVEX_LIBRARY_WITHOUT_FD_IS_SET, 1);
    std::uint16_t port = 0;
    const int listener = loopback::Listen("127.0.0.1", port);
    // Must follow the setenv, because the constructor is what loads the library, and precede
    // SocketEntries, which needs the table.
    CConnectingSocket socket;
    const SocketEntryTable& api = SocketEntries();
    ASSERT_NE(api.hLibrary, nullptr);
    ASSERT_TRUE(socket.ConnectTo("127.0.0.1", port)); // the rest of the library is there
    const int peer = loopback::Accept(listener);
    ASSERT_TRUE(loopback::SendAll(peer, "waiting"));
    // The bytes have arrived, so a membership test of the real library would say yes.
    pollfd arrived{static_cast<int>(socket.GetHandle()), POLLIN, 0};
    // The system's own poll establishes that data is there without relying on the library being
    // tested.
    ASSERT_EQ(poll(&arrived, 1, 10'000), 1);

    const std::int32_t before = socket.GetError();
    EXPECT_FALSE(socket.HasData()); // the membership test is the stand-in's "no"
    EXPECT_EQ(socket.GetError(), before);

    ws::fd_set set{};
    ws::FdSet(socket.GetHandle(), set);
    api.WSASetLastError(0);
    EXPECT_EQ(api.WSAFDIsSet(socket.GetHandle(), &set), 0);
    EXPECT_EQ(api.WSAGetLastError(), 120); // told through the library's own setter
    char buffer[16];
    // All 7 bytes of "waiting" are still there, since the failed membership test consumed nothing.
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), 7);
    close(peer);
    close(listener);
}

TEST(SocketBinding, WithoutTheIpv6EntryPointsTheStandInsServeIpv4) {
    setenv("CORVEX_SOCKET_LIBRARY", CORVEX_LIBRARY_WITHOUT_IPV6_ENTRIES, 1);
    std::uint16_t port = 0;
    const int listener = loopback::Listen("127.0.0.1", port);
    CConnectingSocket socket;
    const SocketEntryTable& api = SocketEntries();
    ASSERT_NE(api.hLibrary, nullptr);
    // Confirms that the library truly lacks the function; otherwise the calls below would test the
    // real one.
    ASSERT_EQ(sockmod::FindSocketEntryPoint(api.hLibrary, "getaddrinfo"), nullptr);

    ws::addrinfo hints{};
    hints.ai_socktype = ws::SOCK_STREAM;
    ws::addrinfo* found = nullptr;
    ASSERT_EQ(api.getaddrinfo("localhost", "smtp", &hints, &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ai_family, ws::AF_INET);
    char host[64] = {};
    char service[8] = {};
    EXPECT_EQ(api.getnameinfo(found->ai_addr, found->ai_addrlen, host, sizeof host, service,
                              sizeof service, ws::NI_NUMERICHOST),
              0);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_STREQ(service, "25");
    api.freeaddrinfo(found);
    hints.ai_family = ws::AF_INET6;
    EXPECT_EQ(api.getaddrinfo("::1", nullptr, &hints, &found), ws::WSAEAFNOSUPPORT);
    unsigned char bytes[16] = {};
    EXPECT_EQ(api.inet_pton(ws::AF_INET6, "::1", bytes), -1);
    EXPECT_EQ(api.inet_pton(ws::AF_INET, "10.1", bytes), 0);
    ASSERT_EQ(api.inet_pton(ws::AF_INET, "10.1.2.3", bytes), 1);
    char text[16] = {};
    EXPECT_STREQ(api.inet_ntop(ws::AF_INET, bytes, text, sizeof text), "10.1.2.3");
    EXPECT_EQ(api.inet_ntop(ws::AF_INET6, bytes, text, sizeof text), nullptr);

    // A name is still connected to over IPv4.
    ASSERT_TRUE(socket.ConnectTo("localhost", port));
    EXPECT_EQ(socket.GetAddress(), "127.0.0.1");
    const int peer = loopback::Accept(listener);
    EXPECT_GE(peer, 0);
    close(peer);
    close(listener);
}

TEST(SocketBinding, TheLastSocketObjectStopsAndTheNextRestartsTheLibrary) {
    unsetenv("CORVEX_SOCKET_LIBRARY");
    // Holds only if earlier tests in this process have released their socket objects and stopped
    // what they loaded.
    EXPECT_FALSE(HasSocketEntryTable());
    {
        CConnectingSocket first;
        ASSERT_TRUE(HasSocketEntryTable());
        EXPECT_TRUE(EndsWith(SocketEntries().libraryPath, "/libcorvex-sockets.so"));
        EXPECT_NE(SocketEntries().hLibrary, nullptr);
        {
            CConnectingSocket second;
            EXPECT_TRUE(HasSocketEntryTable());
        }
        EXPECT_TRUE(HasSocketEntryTable()); // first is still alive
    }
    EXPECT_FALSE(HasSocketEntryTable());
    // The next object builds a new table from the library chosen anew.
    setenv("CORVEX_SOCKET_LIBRARY", CORVEX_LIBRARY_WITHOUT_FD_IS_SET, 1);
    // The changed variable takes effect only because the table is gone; while a socket object
    // lived, the second one above shared the existing table.
    CConnectingSocket again;
    ASSERT_TRUE(HasSocketEntryTable());
    EXPECT_EQ(SocketEntries().libraryPath, CORVEX_LIBRARY_WITHOUT_FD_IS_SET);
    again.SetPort(25);
    // Shows that look-ups work after the restart: this library lacks one entry point, not the
    // service functions.
    EXPECT_EQ(again.GetServiceName(), "smtp");
}
