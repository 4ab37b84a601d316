// The connection log of the real corvex program, headless, with "Connection
// Trace" on: for each outcome a mail program (Python's smtplib, or a peer on
// another host of a private network) connects, and the log file, made 0600
// in a 0700 folder, gets exactly one record for it with the right fields (the
// same line goes to standard error, as the program has no display); a mail
// through a network-block rule names the rule and the matched address. A
// state folder that cannot be made leaves relaying untouched and prints one
// warning.
//
// Every row runs in a private network (tests/relay/support/NetworkNamespace.h):
// the machine's own addresses there are 192.0.2.2 and 198.51.100.7, and
// 192.0.2.50 is another host.
#include "providers/Provider.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/CorvexProcess.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/NetworkNamespace.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using apptest::Terminate;
using loopback::Eventually;
using testfiles::Lines;
using testfiles::Mode;
using testfiles::Read;
using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kAppKey = "HKEY_CURRENT_USER\\SOFTWARE\\Halvane Software\\Corvex";
constexpr const char* kHosts = "127.0.0.1 localhost\n"
                               "127.0.1.1 corvex-host\n"
                               "198.51.100.7 pc17.office.example.com\n";
// The program's time zone: its records' times end with this offset.
constexpr const char* kZone = "TZ=TST-01:30";

std::string MakeFolder(const std::string& name) {
    const std::string path = testenv::PathIn(name);
    fs::create_directories(path);
    return path;
}

// A record line split as a reader of the log splits it: at the spaces
// outside double quotes, each value unquoted.
std::map<std::string, std::string> Fields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t equals = line.find('=', at);
        if (equals == std::string::npos)
            break;
        const std::string key = line.substr(at, equals - at);
        std::string value;
        at = equals + 1;
        if (at < line.size() && line[at] == '"') {
            for (++at; at < line.size() && line[at] != '"'; ++at) {
                if (line[at] == '\\' && at + 1 < line.size())
                    ++at;
                value += line[at];
            }
            ++at; // the closing quote
        } else {
            const std::size_t space = line.find(' ', at);
            value = line.substr(at, space == std::string::npos ? std::string::npos : space - at);
            at += value.size();
        }
        fields[key] = value;
        if (at < line.size() && line[at] == ' ')
            ++at;
    }
    return fields;
}

// The records of the log text whose peer is peer ("address:port").
std::vector<std::string> RecordsOf(const std::string& text, const std::string& peer) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(text))
        if (Fields(line)["peer"] == peer)
            found.push_back(line);
    return found;
}

// Whether text has the form of pattern, in which each d stands for a digit
// and every other character for itself.
bool Matches(const std::string& text, const std::string& pattern) {
    return !text.empty() && text.size() == pattern.size() &&
           std::equal(text.begin(), text.end(), pattern.begin(), [](char t, char p) {
               return p == 'd' ? std::isdigit(static_cast<unsigned char>(t)) != 0 : t == p;
           });
}

std::string Dword(unsigned value) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", value);
    return hex;
}

void Import(const std::string& text) {
    const std::string file = testenv::PathIn("import.reg");
    std::ofstream(file) << "Windows Registry Editor Version 5.00\r\n\r\n" << text;
    SpawnedProgram tool(CORVEX_REG, {"import", file});
    ASSERT_TRUE(tool.Wait(30s));
    ASSERT_EQ(0, tool.Status()) << tool.Errors();
}

// A real SMTP server on 127.0.0.1 that keeps each message as N.eml.
class Sink {
public:
    Sink()
        : folder(MakeFolder("sink")),
          server(kPython, {testenv::SourceDir() + "/tests/relay_e2e/smtp_sink.py", folder}) {
        Eventually([&] { return server.Output().find('\n') != std::string::npos; }, 20s);
        port = static_cast<unsigned>(std::atoi(server.Output().c_str()));
    }
    std::size_t Count() const {
        std::size_t n = 0;
        while (fs::exists(fs::path(folder) / (std::to_string(n + 1) + ".eml")))
            ++n;
        return n;
    }

    std::string folder;
    SpawnedProgram server;
    unsigned port = 0;
};

// tests/connections/mail_program.py, with its standard input and output on
// pipes of the test.
class MailProgram {
public:
    explicit MailProgram(unsigned port) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string script = testenv::SourceDir() + "/tests/connections/mail_program.py";
        const std::string portText = std::to_string(port);
        char* argv[] = {const_cast<char*>(kPython), const_cast<char*>(script.c_str()),
                        const_cast<char*>(portText.c_str()), nullptr};
        if (posix_spawn(&m_pid, kPython, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        m_output = out[0];
    }
    ~MailProgram() {
        Tell("close");
        Wait();
        if (m_output >= 0)
            ::close(m_output);
    }

    // One line of what it prints, without the line end; empty after 30 s.
    std::string ReadLine() {
        std::string line = loopback::ReadLine(m_output, 30s);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
    // Sends it a command; "close" also closes its input.
    void Tell(const std::string& command) {
        if (m_input < 0)
            return;
        const std::string text = command + "\n";
        (void)!::write(m_input, text.data(), text.size());
        if (command == "close") {
            ::close(m_input);
            m_input = -1;
        }
    }
    // Waits for its end; its exit status, or -1.
    int Wait() {
        if (m_pid <= 0)
            return m_status;
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1, m_output = -1, m_status = -1;
};

// The port a provider's server is at.
enum class At {
    Sink,   // the real SMTP server
    Relay,  // the relay's own local port
    Closed, // a port where nothing listens
};

struct ProviderSpec {
    const char* name;
    At at;
    DWORD security;       // Provider::security
    const char* netblock; // nullptr: no address rule
    DWORD netblockSize;
};

struct Row {
    const char* name;
    bool autoSelect;
    const char* current; // "Current Provider"; nullptr for none
    std::vector<ProviderSpec> providers;
    bool remote;            // the peer is the other host, else the mail program
    const char* firstReply; // how what the peer reads first begins
    const char* ehloReply;  // how the reply to its EHLO begins; nullptr: it sends none
    // The record's fields.
    const char* provider;
    const char* why;
    std::optional<At> server; // the server's port; none: no server
    const char* security;
    const char* outcome;
    UINT stringId;
};

const Row rows[] = {
    {"Relayed",
     false,
     "Office",
     {{"Office", At::Sink, kSecurityNone, nullptr, 0}},
     false,
     "220 ",
     "250 ",
     "Office",
     "fixed",
     At::Sink,
     "none",
     "relayed",
     0},
    {"RelayedByANetworkBlockRule",
     true,
     nullptr,
     {{"Elsewhere", At::Sink, kSecurityNone, "203.0.113.0", 24},
      {"Office", At::Sink, kSecurityNone, "198.51.100.0", 24}},
     false,
     "220 ",
     "250 ",
     "Office",
     "network block 198.51.100.0/24 matched 198.51.100.7",
     At::Sink,
     "none",
     "relayed",
     0},
    {"RefusedNonLocal",
     false,
     "Office",
     {{"Office", At::Sink, kSecurityNone, nullptr, 0}},
     true,
     "551 ",
     nullptr,
     "",
     "",
     std::nullopt,
     "",
     "refused non-local",
     IDS_REPLY_NONLOCAL_REJECTED},
    {"NoProvider",
     false,
     nullptr,
     {},
     false,
     "421 ",
     nullptr,
     "",
     "none",
     std::nullopt,
     "",
     "no provider",
     IDS_NO_PROVIDER_SELECTED},
    {"SelfConnection",
     false,
     "Loop",
     {{"Loop", At::Relay, kSecurityNone, nullptr, 0}},
     false,
     "421 ",
     nullptr,
     "Loop",
     "fixed",
     At::Relay,
     "none",
     "self-connection",
     IDS_PROVIDER_IS_SELF},
    {"ConnectFailed",
     false,
     "Gone",
     {{"Gone", At::Closed, kSecurityNone, nullptr, 0}},
     false,
     "421 4.4.1 ",
     nullptr,
     "Gone",
     "fixed",
     At::Closed,
     "none",
     "connect failed",
     IDS_CONNECT_FAILED},
    // The server (the sink) greets, and offers no STARTTLS after the EHLO.
    {"TlsFailed",
     false,
     "Office",
     {{"Office", At::Sink, kSecurityStartTls, nullptr, 0}},
     false,
     "220 ",
     "421 4.7.0 ",
     "Office",
     "fixed",
     At::Sink,
     "STARTTLS",
     "tls failed",
     IDS_SECURE_NOT_OFFERED},
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class LoggedProgram : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kPython))
            GTEST_SKIP() << kPython << " is not installed";
        localPort = loopback::FreePort();
        closedPort = loopback::FreePort();
    }

    std::string Settings(bool autoSelect, const char* current) {
        std::string text = "[" + std::string(kAppKey) +
                           "]\r\n\"Local Port\"=dword:" + Dword(localPort) +
                           "\r\n\"Connection Trace\"=dword:00000001\r\n";
        if (autoSelect)
            text += "\"Auto Select\"=dword:00000001\r\n";
        if (current)
            text += "\"Current Provider\"=\"" + std::string(current) + "\"\r\n";
        return text + "\r\n";
    }

    unsigned PortOf(At at, const Sink& sink) const {
        return at == At::Sink ? sink.port : at == At::Relay ? localPort : closedPort;
    }

    // Starts corvex with the state folder at state and waits until its local
    // port takes connections.
    std::unique_ptr<SpawnedProgram> StartCorvex(const fs::path& state) {
        auto corvex = std::make_unique<SpawnedProgram>(
            CORVEX_EXECUTABLE, std::vector<std::string>{},
            std::vector<std::string>{apptest::SanitizerEnv().front(), kZone,
                                     "XDG_STATE_HOME=" + state.string()});
        EXPECT_TRUE(Eventually(
            [&] {
                const int fd = loopback::Connect(nullptr, "127.0.0.1", std::uint16_t(localPort));
                if (fd >= 0) {
                    // This probe is a connection too: the log's first record.
                    ::close(fd);
                    return true;
                }
                return corvex->Ended();
            },
            30s));
        EXPECT_FALSE(corvex->Ended()) << corvex->Errors();
        return corvex;
    }

    unsigned localPort = 0;
    unsigned closedPort = 0;
};

class Outcome : public LoggedProgram, public testing::WithParamInterface<Row> {};

TEST_P(Outcome, GivesExactlyOneRecordWithTheRightFields) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    const Row& row = GetParam();
    Sink sink;
    ASSERT_NE(0u, sink.port);
    std::string store = Settings(row.autoSelect, row.current);
    DWORD sequence = 0;
    for (const ProviderSpec& p : row.providers) {
        store += "[" + std::string(kAppKey) + "\\Providers\\" + p.name +
                 "]\r\n\"Server\"=\"127.0.0.1\"\r\n\"Port\"=dword:" + Dword(PortOf(p.at, sink)) +
                 "\r\n\"Security\"=dword:" + Dword(p.security) +
                 "\r\n\"Sequence\"=dword:" + Dword(sequence++) + "\r\n";
        if (p.netblock)
            store += "\"AutoSelType\"=dword:00000001\r\n\"Netblock\"=\"" + std::string(p.netblock) +
                     "\"\r\n\"NetblockSize\"=dword:" + Dword(p.netblockSize) + "\r\n";
        store += "\r\n";
    }
    Import(store);
    const fs::path state = testenv::PathIn("state"); // made by the program
    const fs::path logFile = state / "corvex" / "connections.log";
    auto corvex = StartCorvex(state);
    // The start-up probe's record comes first.
    ASSERT_TRUE(Eventually([&] { return Lines(Read(logFile)).size() == 1; }, 30s))
        << corvex->Errors();

    std::string peer;
    std::string program;
    if (row.remote) {
        const int fd =
            privatenet::ConnectFromRemoteHost(privatenet::kLanAddress, std::uint16_t(localPort));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(0u, loopback::ReadLine(fd).rfind(row.firstReply, 0));
        sockaddr_in own{};
        socklen_t length = sizeof own;
        ASSERT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length));
        peer = std::string(privatenet::kRemoteAddress) + ":" + std::to_string(ntohs(own.sin_port));
        // Held until the record is there, as the mail program below is.
        ASSERT_TRUE(Eventually([&] { return !RecordsOf(Read(logFile), peer).empty(); }, 30s));
        ::close(fd);
    } else {
        MailProgram mail(localPort);
        const std::string first = mail.ReadLine();
        EXPECT_EQ(0u, first.rfind(row.firstReply, 0)) << first;
        const bool relayed = std::string(row.outcome) == "relayed";
        if (relayed) {
            // A connection that comes and goes while the mail program waits:
            // once its record is written, the log has looked up the mail
            // program too (the hand-overs are taken in order).
            const int barrier = loopback::Connect(nullptr, "127.0.0.1", std::uint16_t(localPort));
            ASSERT_GE(barrier, 0);
            ::close(barrier);
            ASSERT_TRUE(Eventually([&] { return Lines(Read(logFile)).size() == 2; }, 30s));
        }
        if (row.ehloReply) {
            mail.Tell("ehlo");
            const std::string reply = mail.ReadLine();
            EXPECT_EQ(0u, reply.rfind(row.ehloReply, 0)) << reply;
        }
        if (relayed) {
            mail.Tell("send");
            EXPECT_EQ("sent", mail.ReadLine());
            ASSERT_TRUE(Eventually([&] { return sink.Count() == 1; }, 30s));
        } else {
            // Refused: the relay closes its end after at most 2 s; the mail
            // program still holds its own until the record is there.
            ASSERT_TRUE(Eventually([&] { return Lines(Read(logFile)).size() == 2; }, 30s));
        }
        mail.Tell("close");
        EXPECT_EQ(0, mail.Wait());
        program = "python3";
    }
    const std::size_t expectedLines = 2 + (std::string(row.outcome) == "relayed" ? 1 : 0);
    ASSERT_TRUE(Eventually([&] { return Lines(Read(logFile)).size() == expectedLines; }, 30s))
        << Read(logFile);
    const std::string text = Read(logFile);
    SCOPED_TRACE("the log:\n" + text);
    EXPECT_EQ(0, Terminate(*corvex)) << corvex->Errors();
    EXPECT_EQ(text, Read(logFile)) << "nothing more at the end";

    // The peer's connection is the second (after the start-up probe).
    std::string line;
    for (const std::string& l : Lines(text))
        if (Fields(l)["connection"] == "2")
            line = l;
    ASSERT_FALSE(line.empty()) << text;
    std::map<std::string, std::string> fields = Fields(line);
    if (!row.remote)
        peer = fields["peer"];
    EXPECT_EQ(1u, RecordsOf(text, peer).size()) << text;
    EXPECT_EQ(0u, fields["peer"].rfind(row.remote ? "192.0.2.50:" : "127.0.0.1:", 0));
    EXPECT_TRUE(Matches(fields["time"], "dddd-dd-ddTdd:dd:dd.ddd+01:30")) << fields["time"];
    EXPECT_EQ(program, fields["program"]);
    EXPECT_EQ(row.provider, fields["provider"]);
    EXPECT_EQ(row.why, fields["why"]);
    EXPECT_EQ(row.server ? "127.0.0.1" : "", fields["server"]);
    EXPECT_EQ(row.server ? std::to_string(PortOf(*row.server, sink)) : "", fields["port"]);
    EXPECT_EQ(row.security, fields["security"]);
    EXPECT_EQ(row.outcome, fields["outcome"]);
    EXPECT_EQ(std::to_string(row.stringId), fields["string_id"]);
    const bool relayed = std::string(row.outcome) == "relayed";
    // The address connected to, once a connection to the server was made.
    if (relayed) {
        EXPECT_EQ("127.0.0.1", fields["address"]);
    } else {
        EXPECT_TRUE(fields["address"].empty() || fields["address"] == "127.0.0.1") << line;
    }
    // A STARTTLS set-up exchanges the greeting and EHLO with the mail program
    // even when it fails, and counts them.
    const bool exchanged = relayed || std::string(row.security) == "STARTTLS";
    EXPECT_EQ(exchanged, fields["in"] != "0") << fields["in"];
    EXPECT_EQ(exchanged, fields["out"] != "0") << fields["out"];
    EXPECT_TRUE(Matches(fields["duration_ms"], std::string(fields["duration_ms"].size(), 'd')));
    EXPECT_EQ(std::string(row.outcome) == "connect failed" ? "the connection was refused" : "",
              fields["reason"]);
    EXPECT_EQ(16u, fields.size()) << line;

    // Without a display, each record is a line on standard error too.
    EXPECT_NE(std::string::npos, corvex->Errors().find(line + "\n")) << corvex->Errors();
    EXPECT_EQ(0700u, Mode(state));
    EXPECT_EQ(0700u, Mode(state / "corvex"));
    EXPECT_EQ(0600u, Mode(logFile));
}

INSTANTIATE_TEST_SUITE_P(Rows, Outcome, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& row) { return row.param.name; });

// With the state folder blocked by a file, mail is relayed as ever and the
// program says once that its log cannot be written.
TEST_F(LoggedProgram, AStateFolderThatCannotBeMadeLeavesRelayingAndWarnsOnce) {
    Sink sink;
    ASSERT_NE(0u, sink.port);
    Import(Settings(false, "Office") + "[" + std::string(kAppKey) +
           "\\Providers\\Office]\r\n\"Server\"=\"127.0.0.1\"\r\n\"Port\"=dword:" +
           Dword(sink.port) + "\r\n\r\n");
    const fs::path blocker = testenv::PathIn("blocker");
    std::ofstream(blocker) << "a file where the state folder should be\n";
    auto corvex = StartCorvex(blocker);
    for (std::size_t mails = 1; mails <= 2; ++mails) {
        MailProgram mail(localPort);
        EXPECT_EQ(0u, mail.ReadLine().rfind("220 ", 0));
        mail.Tell("ehlo");
        EXPECT_EQ(0u, mail.ReadLine().rfind("250 ", 0));
        mail.Tell("send");
        EXPECT_EQ("sent", mail.ReadLine());
        mail.Tell("close");
        EXPECT_EQ(0, mail.Wait());
        ASSERT_TRUE(Eventually([&] { return sink.Count() == mails; }, 30s));
    }
    // The start-up probe and the two mails: three records on standard error.
    ASSERT_TRUE(Eventually(
        [&] {
            std::size_t records = 0;
            for (const std::string& line : Lines(corvex->Errors()))
                records += line.rfind("time=", 0) == 0;
            return records == 3;
        },
        30s))
        << corvex->Errors();
    EXPECT_EQ(0, Terminate(*corvex));
    const std::string warning = FormatResourceString(
        IDS_CONNECTION_LOG_FAILED,
        "cannot make the folder " + (blocker / "corvex").string() + ": Not a directory");
    std::size_t warnings = 0;
    for (const std::string& line : Lines(corvex->Errors()))
        warnings += line == warning;
    EXPECT_EQ(1u, warnings) << corvex->Errors();
    EXPECT_EQ("a file where the state folder should be\n", Read(blocker));
}

} // namespace
