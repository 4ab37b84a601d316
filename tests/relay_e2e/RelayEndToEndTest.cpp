// The relay end to end: a real SMTP client talks through the listener to a real
// SMTP server (both Python programs of this folder), inside a private name
// namespace so that every look-up stays on this machine.
#include "tests/relay/support/ChildProcess.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/relay/support/RecordingRouter.h"
#include "tests/relay/support/TestListener.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace {

using Event = RecordingRouter::Event;
namespace fs = std::filesystem;

// Both names map to loopback addresses, and the tests pass this table to the private namespace
// before they make a Mail, whose processes and threads then look names up there.
constexpr const char* kHosts = "127.0.0.1 localhost\n127.0.1.5 corvex-host\n";
constexpr const char* kPython = "/usr/bin/python3";

std::string Script(const char* name) {
    return testenv::SourceDir() + "/tests/relay_e2e/" + name;
}

std::string MakeFolder(const char* name) {
    const std::string path = testenv::Root() + "/" + name;
    fs::create_directories(path);
    return path;
}

// Binary mode keeps each CR LF as it is. A file that cannot be opened gives an empty string, so
// the caller's comparison fails instead of throwing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A message that exercises transparency: lines that start with periods, a lone
// period, 8-bit bytes, empty lines, long lines; about 300 KiB.
std::string Message() {
    // The fixed seed makes the message the same on every run, so a failure can be repeated.
    std::mt19937 generator(42);
    std::string text = "From: a@example.com\r\nTo: b@example.org\r\nSubject: relay check\r\n\r\n";
    text += ".\r\n..\r\n.starts with a period\r\n\r\n";
    for (int line = 0; line < 2000; ++line) {
        // 0 to 299 bytes, about 150 on average, so 2000 lines come to roughly 300,000 bytes; a
        // length of 0 gives an empty line.
        const std::size_t length = generator() % 300;
        for (std::size_t i = 0; i < length; ++i) {
            // 32 to 255, so a CR or LF never falls inside a line and line ends come only from the
            // code below.
            char c = static_cast<char>(32 + generator() % 224);
            text.push_back(c);
        }
        text += (line % 97 == 0) ? "\r\n.\r\n" : "\r\n";
    }
    return text + "the end\r\n";
}

// An SMTP server, a listener routing to it, and a recording router.
class Mail {
public:
    // The server listens on address; the provider's server is entered as server.
    explicit Mail(const char* address = "127.0.0.1", const char* server = "127.0.0.1")
        : folder(MakeFolder("mail")), sink({kPython, Script("smtp_sink.py"), folder, address}) {
        // The server's first output line is its port. Text that is not a number becomes 0, which
        // Start() reports as failure.
        const std::string port = sink.ReadLine();
        sinkPort = static_cast<std::uint16_t>(std::atoi(port.c_str()));
        router.SetCurrent({"Sink", server, sinkPort});
    }
    ~Mail() {
        if (listener)
            listener->RequestStop();
        // The count is back at the baseline only when the listener's thread and both transfer
        // threads of each connection have ended. The members, router and server included, are
        // still alive here, as they are destroyed after this body.
        EXPECT_TRUE(loopback::Eventually([&] { return loopback::CountThreads() == baseThreads; }));
        if (listener) // the transfers' notifications look at it until they end
            listener->StopAndDelete();
    }

    bool Start() {
        if (sinkPort == 0)
            return false;
        listener = StartListener(router);
        // Read only after StartListener, which sets a new port on the router for each attempt.
        localPort = static_cast<std::uint16_t>(router.GetLocalPort());
        return listener != nullptr;
    }

    bool Stored(int n) {
        return loopback::Eventually(
            [&] { return fs::exists(folder + "/" + std::to_string(n) + ".eml"); },
            std::chrono::seconds(20));
    }

    // Declared before sink because members are initialised in this order and sink's arguments use
    // folder.
    std::string folder;
    ChildProcess sink;
    std::uint16_t sinkPort = 0;
    RecordingRouter router;
    std::uint16_t localPort = 0;
    TestListener* listener = nullptr;
    // Counted while the members are initialised, before Start() can add the listener's thread.
    int baseThreads = loopback::BaselineThreads();
};

TEST(RelayEndToEnd, AMailSentThroughTheRelayArrivesByteForByte) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    Mail mail;
    ASSERT_TRUE(mail.Start());
    const std::string message = Message();
    const std::string file = testenv::PathIn("outgoing.eml");
    std::ofstream(file, std::ios::binary) << message;

    ChildProcess client({kPython, Script("smtp_send.py"), "127.0.0.1",
                         std::to_string(mail.localPort), "a@example.com", "b@example.org", file});
    EXPECT_EQ(client.Wait(), 0);
    ASSERT_TRUE(mail.Stored(1));
    // Compared inside EXPECT_TRUE so that a failure does not print two messages of 300 KiB.
    EXPECT_TRUE(ReadFile(mail.folder + "/1.eml") == message) << "the message was changed";
    EXPECT_EQ(ReadFile(mail.folder + "/1.env"), "a@example.com\nb@example.org\n");

    // The listener's start, then two notifications per transfer thread.
    EXPECT_TRUE(mail.router.WaitUntil([](const RecordingRouter& r) {
        // One event for the start plus two for each of the connection's two transfer threads: 1 +
        // 2 * 2 = 5.
        return r.LogUnlocked().size() == 5 && r.TransfersUnlocked() == 0;
    }));
    EXPECT_TRUE(mail.router.Boxes().empty());
}

TEST(RelayEndToEnd, AMailProgramOnIpv6LoopbackReachesAServerOnIpv6Loopback) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    // The server binds the plain address while the route holds the bracketed form; the record
    // checked below must show it without brackets.
    Mail mail("::1", "[::1]");
    ASSERT_TRUE(mail.Start());
    const std::string message = Message();
    const std::string file = testenv::PathIn("outgoing.eml");
    std::ofstream(file, std::ios::binary) << message;

    ChildProcess client({kPython, Script("smtp_send.py"), "::1", std::to_string(mail.localPort),
                         "a@example.com", "b@example.org", file});
    EXPECT_EQ(client.Wait(), 0);
    ASSERT_TRUE(mail.Stored(1));
    EXPECT_TRUE(ReadFile(mail.folder + "/1.eml") == message) << "the message was changed";
    // The relay's threads add the record on their own time, so the client's exit does not mean it
    // is there; front() needs it.
    ASSERT_TRUE(mail.router.WaitUntil(
        [](const RecordingRouter& r) { return r.RecordsUnlocked().size() == 1; }));
    const ConnectionRecord record = mail.router.Records().front();
    EXPECT_EQ(record.peerAddress, "::1");
    EXPECT_EQ(record.serverAddress, "::1");
    EXPECT_TRUE(mail.router.Boxes().empty());
}

TEST(RelayEndToEnd, TheServersGreetingReachesTheClientBeforeItSpeaks) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    Mail mail;
    ASSERT_TRUE(mail.Start());
    const int client = loopback::Connect(nullptr, "127.0.0.1", mail.localPort);
    ASSERT_GE(client, 0);
    // Nothing has been sent yet, so the greeting must cross the relay unprompted. rfind with
    // position 0 tests for a prefix.
    EXPECT_EQ(loopback::ReadLine(client).rfind("220 sink.test", 0), 0u);
    ASSERT_TRUE(loopback::SendAll(client, "QUIT\r\n"));
    bool eof = false;
    EXPECT_EQ(loopback::ReadAll(client, eof).rfind("221", 0), 0u);
    EXPECT_TRUE(eof);
    close(client);
}

TEST(RelayEndToEnd, StoppingTheRelayLeavesARelayedConnectionRunning) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-host");
    Mail mail;
    ASSERT_TRUE(mail.Start());
    const int client = loopback::Connect(nullptr, "127.0.0.1", mail.localPort);
    ASSERT_GE(client, 0);
    // The greeting proves that the connection is through to the server before the relay is
    // stopped.
    ASSERT_EQ(loopback::ReadLine(client).rfind("220", 0), 0u);

    mail.router.StopRelay(false);
    ASSERT_TRUE(mail.router.WaitUntil([](const RecordingRouter& r) {
        const std::vector<Event>& log = r.LogUnlocked();
        return !log.empty() && log.back().kind == Event::Notify && !log.back().listenerRunning;
    })) << "no final notification of the listener";
    // The open connection must still be counted in the listener's last notification.
    EXPECT_GT(mail.router.Log().back().transfers, 0)
        << "the window would not show the relay as active";
    // The notification can arrive while the listener's thread is still finishing, so its end is
    // waited for separately.
    EXPECT_TRUE(loopback::Eventually([&] { return !mail.listener->IsRunning(); }));
    EXPECT_FALSE(mail.listener->Listening());

    // Each step pairs what is sent with the reply code expected; the last one sends the whole mail
    // with its closing period.
    const char* dialogue[][2] = {
        {"EHLO corvex-client\r\n", "250"},
        {"MAIL FROM:<a@example.com>\r\n", "250"},
        {"RCPT TO:<b@example.org>\r\n", "250"},
        {"DATA\r\n", "354"},
        {"Subject: late\r\n\r\nstill here\r\n.\r\n", "250"},
    };
    for (const auto& step : dialogue) {
        ASSERT_TRUE(loopback::SendAll(client, step[0]));
        std::string reply;
        // A reply such as "250-..." has more lines to come and "250 ..." is the last; a line under
        // four characters also ends the loop and is judged by its prefix.
        do
            reply = loopback::ReadLine(client);
        while (reply.size() > 3 && reply[3] == '-'); // continuation lines
        EXPECT_EQ(reply.rfind(step[1], 0), 0u) << step[0] << " got " << reply;
    }
    ASSERT_TRUE(mail.Stored(1));
    // The closing period line belongs to the protocol and is not stored, but the line end before
    // it is.
    EXPECT_EQ(ReadFile(mail.folder + "/1.eml"), "Subject: late\r\n\r\nstill here\r\n");
    close(client);
    EXPECT_TRUE(
        mail.router.WaitUntil([](const RecordingRouter& r) { return r.TransfersUnlocked() == 0; }));
}

} // namespace
