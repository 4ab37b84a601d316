// The servers, the relay, swaks and the raw client of the secure relay tests.
#include "tests/secure_relay/SecureRelayFixtures.h"

#include "relay/RoutingThread.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

namespace securetest {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kSwaks = "/usr/bin/swaks";

std::string Script(const char* name) {
    return testenv::SourceDir() + "/tests/secure_relay/" + name;
}

// A fresh folder for the next server of this process.
std::string NewFolder(const char* kind) {
    // One count serves every kind of folder, and m_mail is declared before m_capture, so the first
    // server gets mail-1 and capture-2, the second mail-3 and capture-4.
    static int made = 0;
    const std::string path = testenv::Root() + "/" + kind + "-" + std::to_string(++made);
    fs::create_directories(path);
    return path;
}

// Reads the port that a script prints as its first line. atoi turns an empty or non-numeric line
// into 0, so 0 stands for every kind of failed start.
std::uint16_t PortFrom(ChildProcess& process) {
    if (!process.Started())
        return 0;
    return static_cast<std::uint16_t>(std::atoi(process.ReadLine().c_str()));
}

bool Appears(const std::string& path) {
    return loopback::Eventually([&] { return fs::exists(path); }, std::chrono::seconds(30));
}

} // namespace

Server::Server(const std::string& mode, Certificate certificate)
    : m_mail(NewFolder("mail")), m_capture(NewFolder("capture")) {
    // Made even for a server without TLS: the process's trust store is read at
    // its first handshake, which may be with a later server.
    const tlstest::Certificates* certificates = tlstest::MakeCertificates();
    // Leaves m_port at 0, which is why a test checks Port() before it uses the server.
    if (!certificates)
        return;
    std::vector<std::string> argv = {kPython, Script("secure_server.py"), mode, m_mail};
    if (certificate) {
        // The pointer to member picks one of the certificates; they all go with the same key.
        argv.push_back(certificates->*certificate);
        argv.push_back(certificates->key);
    }
    m_server = std::make_unique<ChildProcess>(argv);
    // The server's port has to be known before the forwarder starts, because the forwarder takes
    // it as an argument.
    const std::uint16_t serverPort = PortFrom(*m_server);
    EXPECT_NE(serverPort, 0) << "secure_server.py " << mode << " did not start";
    if (serverPort == 0)
        return;
    m_forwarder = std::make_unique<ChildProcess>(std::vector<std::string>{
        kPython, Script("capture_forwarder.py"), m_capture, std::to_string(serverPort)});
    m_port = PortFrom(*m_forwarder);
    EXPECT_NE(m_port, 0) << "capture_forwarder.py did not start";
}

// Message, Envelope, Login and Protocol read their files without waiting, so call this first with
// the same n.
bool Server::Stored(int n) const {
    return Appears(m_mail + "/" + std::to_string(n) + ".eml");
}

std::string Server::Message(int n) const {
    return testfiles::Read(m_mail + "/" + std::to_string(n) + ".eml");
}

std::string Server::Envelope(int n) const {
    return testfiles::Read(m_mail + "/" + std::to_string(n) + ".env");
}

std::string Server::Login(int n) const {
    return testfiles::Read(m_mail + "/" + std::to_string(n) + ".login");
}

std::string Server::Protocol(int n) const {
    return testfiles::Read(m_mail + "/" + std::to_string(n) + ".tls");
}

std::string Server::Logins() const {
    // A missing file means that no attempt was noted, and counts as empty.
    return fs::exists(m_mail + "/auths") ? testfiles::Read(m_mail + "/auths") : std::string();
}

std::string Server::StartTlsNoted() const {
    return fs::exists(m_mail + "/starttls") ? testfiles::Read(m_mail + "/starttls") : std::string();
}

// Call this before Captured: until the relay has ended its side, the capture may still grow.
bool Server::Closed(int n) const {
    return Appears(m_capture + "/" + std::to_string(n) + ".closed");
}

std::string Server::Captured(int n) const {
    return testfiles::Read(m_capture + "/" + std::to_string(n) + ".up");
}

// Looks once and does not wait, so a false result proves something only after the point where the
// relay would have connected.
bool Server::Connected(int n) const {
    return fs::exists(m_capture + "/" + std::to_string(n) + ".up");
}

Relay::~Relay() {
    // The destructor's body runs before the members are destroyed, so router is still there while
    // the listener and its connections end.
    EndRelayUnderTest(listener, baseThreads);
}

bool Relay::Start() {
    listener = StartListener(router);
    // The port is known only once StartListener has returned.
    localPort = static_cast<std::uint16_t>(router.GetLocalPort());
    return listener != nullptr;
}

void Relay::Route(const std::string& server, std::uint16_t port, DWORD security) {
    router.SetCurrent({"Provider", server, port, security});
}

Sent Swaks(std::uint16_t port, const std::string& file, bool login) {
    std::vector<std::pair<const char*, std::string>> options = {
        {"--server", "127.0.0.1"}, {"--port", std::to_string(port)},
        {"--helo", kHelo},         {"--from", kSender},
        {"--to", kRecipient},      {"--data", "@" + file},
        {"--timeout", "30"}};
    if (login)
        options.insert(
            options.end(),
            {{"--auth", "PLAIN"}, {"--auth-user", kUser}, {"--auth-password", kPassword}});
    std::vector<std::string> argv = {kSwaks, "--suppress-data"};
    for (const auto& [option, value] : options) {
        argv.push_back(option);
        argv.push_back(value);
    }
    ChildProcess swaks(argv);
    Sent sent;
    // The transcript has no empty line (the data is suppressed), so an empty
    // read is its end.
    for (std::string line; !(line = swaks.ReadLine(std::chrono::seconds(60))).empty();)
        sent.transcript += line + "\n";
    // The output is read to its end before the wait, since a child that fills its pipe would block
    // and never exit.
    sent.status = swaks.Wait();
    return sent;
}

std::string LongMessage() {
    // The fixed seed gives the same message on every run, so a failure can be repeated.
    std::mt19937 generator(42);
    std::string text =
        "From: a@example.com\r\nTo: b@example.org\r\nSubject: secure relay check\r\n\r\n";
    text += ".\r\n..\r\n.starts with a period\r\n\r\n";
    for (int line = 0; line < 2000; ++line) {
        // Lengths run from 0 to 299, about 150 on average, which over 2000 lines makes the 300 KB;
        // a length of 0 gives an empty line.
        const std::size_t length = generator() % 300;
        for (std::size_t i = 0; i < length; ++i) {
            // Gives 32 to 255, so no CR or LF turns up by chance and lines end only where the code
            // ends them.
            const char c = static_cast<char>(32 + generator() % 224);
            if (c != '%' && c != '\\')
                text.push_back(c);
        }
        text += (line % 97 == 0) ? "\r\n.\r\n" : "\r\n";
    }
    return text + "the end";
}

std::string WriteMessage(const std::string& name, const std::string& text) {
    const std::string path = testenv::PathIn(name);
    // Binary mode keeps CR LF as it is, and the temporary stream closes at the end of this
    // statement, so the file is complete when its path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

std::string Reply(int fd) {
    std::string reply;
    for (;;) {
        const std::string line = loopback::ReadLine(fd);
        reply += line;
        // "250-mail.test" goes on, "250 8BITMIME" ends the reply. The size test comes first, so an
        // empty or short read ends the loop before back() and line[3] are reached.
        if (line.size() < 4 || line.back() != '\n' || line[3] != '-')
            return reply;
    }
}

std::string Greet(int fd) {
    EXPECT_EQ(Reply(fd).substr(0, 4), "220 ");
    EXPECT_TRUE(loopback::SendAll(fd, "EHLO client.test\r\n"));
    const std::string offered = Reply(fd);
    // The 14 characters include the CR, so a longer host name that merely starts with mail.test
    // does not pass.
    EXPECT_EQ(offered.substr(0, 14), "250-mail.test\r") << offered;
    return offered;
}

void PlaySteps(int fd, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (*step.send) {
            // A failed ASSERT leaves only this function; the caller's test runs on.
            ASSERT_TRUE(loopback::SendAll(fd, step.send));
        }
        const std::string reply = Reply(fd);
        if (step.whole) {
            EXPECT_EQ(reply, step.reply) << "to " << step.send;
        } else {
            // rfind from position 0 can match only at the start, so this tests a prefix.
            EXPECT_EQ(reply.rfind(step.reply, 0), 0u) << "to " << step.send << " got " << reply;
        }
        EXPECT_EQ(reply.find("STARTTLS"), std::string::npos) << "to " << step.send;
    }
}

std::string FirstClearText(const std::string& text) {
    // The order of this list decides, not the place in text: with "QUIT" ahead of "EHLO ", the
    // result is still "EHLO ". Callers first cut off the EHLO and STARTTLS that rightly go out in
    // the clear, as these would match.
    for (const char* clear : {"EHLO ", "HELO ", "STARTTLS\r\n", "AUTH PLAIN", "MAIL FROM:",
                              "RCPT TO:", "DATA\r\n", "QUIT\r\n", "RSET\r\n", "NOOP\r\n", kUser,
                              kPassword, kPlainCredentials, "Subject: ", ".starts with a period"}) {
        if (text.find(clear) != std::string::npos)
            return clear;
    }
    return {};
}

} // namespace securetest
