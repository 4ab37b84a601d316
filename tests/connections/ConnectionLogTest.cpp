// The connection log in this process: the line of a record and its quoting,
// the window of the last records and the last relayed provider, the file (its
// place, modes, limit and the setting at each hand-over), standard error, a
// file that cannot be written, the mail program joined to its record, the
// change listener, and hand-overs from many threads at once.
#include "connections/ConnectionLog.h"
#include "providers/Provider.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/connections/PeerChild.h"
#include "tests/relay/support/Loopback.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testfiles::Lines;
using testfiles::Mode;
using testfiles::Read;

// A relayed connection's record, accepted at 2025-12-18 20:15:03.120 UTC.
ConnectionRecord Relayed(std::uint64_t id = 17) {
    ConnectionRecord r;
    r.id = id;
    r.accepted = system_clock::time_point(milliseconds(1766088903120));
    r.peerAddress = "127.0.0.1";
    r.peerPort = 50712;
    r.localPort = 25;
    r.provider = "Office";
    r.why = "network block 10.0.0.0/8 matched 10.1.2.3";
    r.server = "mail.example.com";
    r.serverPort = 587;
    r.security = kSecurityStartTls;
    r.bytesFromClient = 5120;
    r.bytesToClient = 1342;
    r.duration = milliseconds(812);
    r.outcome = ConnectionOutcome::Relayed;
    r.program = "thunderbird";
    return r;
}

ConnectionRecord Refused(std::uint64_t id) {
    ConnectionRecord r;
    r.id = id;
    r.accepted = system_clock::time_point(milliseconds(1766088903120));
    r.peerAddress = "192.0.2.50";
    r.peerPort = 40000;
    r.localPort = 25;
    r.outcome = ConnectionOutcome::RefusedNonLocal;
    r.stringId = IDS_REPLY_NONLOCAL_REJECTED;
    return r;
}

class ConnectionLogTest : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
    static ConnectionLog::Options ToFolder(const fs::path& folder, bool toFile = true) {
        ConnectionLog::Options options;
        options.toFile = toFile;
        options.folder = folder.string();
        return options;
    }

    // Hands four records to log: one with the file setting off, two while it
    // is on, one after it is off again; then waits for the writes. The text
    // that the two handed over while on make, a line each.
    static std::string HandOverAcrossTheSetting(ConnectionLog& log) {
        log.Ended(Relayed(1));
        log.SetToFile(true);
        log.Ended(Relayed(2));
        log.Ended(Refused(3));
        log.SetToFile(false);
        log.Ended(Relayed(4));
        log.Flush();
        return ConnectionLog::FormatRecord(Relayed(2)) + "\n" +
               ConnectionLog::FormatRecord(Refused(3)) + "\n";
    }
};

TEST_F(ConnectionLogTest, ARecordIsOneLineOfKeysAndValuesInAFixedOrder) {
    struct Row {
        const char* name;
        ConnectionRecord record;
        const char* line;
    };
    ConnectionRecord noProvider = Refused(3);
    noProvider.peerAddress = "127.0.0.1";
    noProvider.why = "none";
    noProvider.outcome = ConnectionOutcome::NoProvider;
    noProvider.stringId = IDS_NO_PROVIDER_SELECTED;
    ConnectionRecord unknownSecurity = Relayed(4);
    unknownSecurity.security = 7;
    unknownSecurity.why = "fixed";
    unknownSecurity.program.clear();
    unknownSecurity.outcome = ConnectionOutcome::TlsFailed;
    unknownSecurity.stringId = IDS_SECURE_UNKNOWN_KIND;
    unknownSecurity.bytesFromClient = unknownSecurity.bytesToClient = 0;
    ConnectionRecord overIpv6 = Relayed();
    overIpv6.peerAddress = "fe80::1%eth0";
    overIpv6.serverAddress = "2001:db8::25";
    ConnectionRecord unreachable = Relayed(5);
    unreachable.why = "fixed";
    unreachable.program.clear();
    unreachable.security = 0;
    unreachable.outcome = ConnectionOutcome::ConnectFailed;
    unreachable.stringId = IDS_CONNECT_FAILED;
    unreachable.reason = "the connection was refused";
    unreachable.bytesFromClient = unreachable.bytesToClient = 0;
    const Row rows[] = {
        {"relayed", Relayed(),
         "time=2025-12-18T20:15:03.120+00:00 peer=127.0.0.1:50712 program=thunderbird "
         "provider=Office why=\"network block 10.0.0.0/8 matched 10.1.2.3\" "
         "server=mail.example.com address= port=587 security=STARTTLS in=5120 out=1342 "
         "duration_ms=812 outcome=relayed string_id=0 reason= connection=17"},
        {"relayed over IPv6", overIpv6,
         "time=2025-12-18T20:15:03.120+00:00 peer=[fe80::1%eth0]:50712 program=thunderbird "
         "provider=Office why=\"network block 10.0.0.0/8 matched 10.1.2.3\" "
         "server=mail.example.com address=2001:db8::25 port=587 security=STARTTLS in=5120 "
         "out=1342 duration_ms=812 outcome=relayed string_id=0 reason= connection=17"},
        {"refused before routing", Refused(2),
         "time=2025-12-18T20:15:03.120+00:00 peer=192.0.2.50:40000 program= provider= why= "
         "server= address= port= security= in=0 out=0 duration_ms=0 "
         "outcome=\"refused non-local\" "
         "string_id=123 reason= connection=2"},
        {"no provider", noProvider,
         "time=2025-12-18T20:15:03.120+00:00 peer=127.0.0.1:40000 program= provider= why=none "
         "server= address= port= security= in=0 out=0 duration_ms=0 outcome=\"no provider\" "
         "string_id=122 reason= connection=3"},
        {"a security this version does not know", unknownSecurity,
         "time=2025-12-18T20:15:03.120+00:00 peer=127.0.0.1:50712 program= provider=Office "
         "why=fixed server=mail.example.com address= port=587 security=\"unknown 7\" in=0 out=0 "
         "duration_ms=812 outcome=\"tls failed\" string_id=147 reason= connection=4"},
        {"the server cannot be reached", unreachable,
         "time=2025-12-18T20:15:03.120+00:00 peer=127.0.0.1:50712 program= provider=Office "
         "why=fixed server=mail.example.com address= port=587 security=none in=0 out=0 "
         "duration_ms=812 outcome=\"connect failed\" string_id=117 "
         "reason=\"the connection was refused\" connection=5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.line, ConnectionLog::FormatRecord(row.record));
    }
}

// Whatever a provider's name or a reason holds, the record stays one line
// that splits at the spaces outside quotes.
TEST_F(ConnectionLogTest, ValuesAreQuotedWhenTheyWouldBreakTheLine) {
    struct Row {
        const char* name;
        std::string value;
        std::string written;
    };
    const Row rows[] = {
        {"plain", "Office", "Office"},
        {"empty", "", ""},
        {"letters beyond ASCII", "B\xC3\xBCro", "B\xC3\xBCro"},
        {"punctuation", "a.b-c_d/e:f", "a.b-c_d/e:f"},
        {"a space", "Home Wi-Fi", "\"Home Wi-Fi\""},
        {"double quotes", "connection \"Home\"", "\"connection \\\"Home\\\"\""},
        {"an equals sign", "a=b", "\"a=b\""},
        {"a backslash", "C:\\mail", "\"C:\\\\mail\""},
        {"a line feed", "two\nlines", "\"two\\nlines\""},
        {"a carriage return", "a\rb", "\"a\\rb\""},
        {"a tab", "a\tb", "\"a\\tb\""},
        {"another control character", std::string("a\x01") + "b", "\"a\\x01b\""},
        {"delete", "a\x7F", "\"a\\x7F\""},
        {"a quote alone", "\"", "\"\\\"\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ConnectionRecord record = Relayed();
        record.provider = row.value;
        record.why = row.value;
        const std::string line = ConnectionLog::FormatRecord(record);
        EXPECT_NE(std::string::npos,
                  line.find(" provider=" + row.written + " why=" + row.written + " server="))
            << line;
        EXPECT_EQ(std::string::npos, line.find('\n'));
        EXPECT_EQ(std::string::npos, line.find('\r'));
    }
}

TEST_F(ConnectionLogTest, KeepsTheLast200NewestFirstAndTheLastRelayedProvider) {
    ConnectionLog log(ToFolder(testenv::PathIn("window"), false));
    EXPECT_TRUE(log.Latest().empty());
    EXPECT_EQ("", log.LastRelayedProvider());
    for (std::uint64_t id = 1; id <= 250; ++id) {
        ConnectionRecord record = Relayed(id);
        record.provider = "Provider " + std::to_string(id);
        log.Ended(id <= 240 ? record : Refused(id));
    }
    log.Flush();
    const std::vector<ConnectionRecord> latest = log.Latest();
    ASSERT_EQ(ConnectionLog::kKept, latest.size());
    for (std::size_t i = 0; i < latest.size(); ++i)
        EXPECT_EQ(250 - i, latest[i].id);
    // The refused connections after it leave the last relayed one named.
    EXPECT_EQ("Provider 240", log.LastRelayedProvider());
}

TEST_F(ConnectionLogTest, WritesEachRecordHandedOverWhileTheSettingIsOn) {
    // Where the program puts it: $XDG_STATE_HOME/corvex, made by the log.
    const fs::path state = testenv::PathIn("state-home/state");
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    ConnectionLog log(ConnectionLog::Options{});
    EXPECT_EQ((state / "corvex" / "connections.log").string(), log.FilePath());

    const std::string whileOn = HandOverAcrossTheSetting(log); // off at first: kept only

    EXPECT_EQ(whileOn, Read(log.FilePath()));
    EXPECT_EQ(0700u, Mode(state));
    EXPECT_EQ(0700u, Mode(state / "corvex"));
    EXPECT_EQ(0600u, Mode(log.FilePath()));
    EXPECT_EQ(4u, log.Latest().size());
}

// The file is kept to 1 MiB: the record that would pass it goes into a new
// file, and the full one becomes connections.log.1.
TEST_F(ConnectionLogTest, MovesTheFullFileAsideAtOneMebibyte) {
    const fs::path folder = testenv::PathIn("limit/corvex");
    fs::create_directories(folder);
    const std::string nearlyFull(ConnectionLog::kFileLimit - 10, '#');
    std::ofstream(folder / "connections.log", std::ios::binary) << nearlyFull;
    EXPECT_EQ(1024u * 1024u, ConnectionLog::kFileLimit);
    {
        ConnectionLog log(ToFolder(folder));
        log.Ended(Relayed(1));
    } // the end writes what was handed over
    EXPECT_EQ(nearlyFull, Read(folder / "connections.log.1"));
    EXPECT_EQ(ConnectionLog::FormatRecord(Relayed(1)) + "\n", Read(folder / "connections.log"));
}

// Asked to (no display), the log writes each line to standard error as well,
// and only while it is on: off, the program says nothing more than before.
TEST_F(ConnectionLogTest, WritesEachLineToStandardErrorWhileOnWhenAsked) {
    ConnectionLog::Options options = ToFolder(testenv::PathIn("stderr"), false);
    options.toStandardError = true;
    ConnectionLog log(options);
    testing::internal::CaptureStderr();
    const std::string whileOn = HandOverAcrossTheSetting(log);
    EXPECT_EQ(whileOn, testing::internal::GetCapturedStderr());
    EXPECT_EQ(4u, log.Latest().size());
}

// A folder that cannot be made: one warning, however many records fail, and
// every record is still kept. After a write succeeds again, a new failure is
// reported again.
TEST_F(ConnectionLogTest, AFileThatCannotBeWrittenIsReportedOnceAndRecordsAreKept) {
    const fs::path top = testenv::PathIn("unwritable");
    fs::create_directories(top);
    const fs::path blocker = top / "state";
    std::ofstream(blocker) << "a file where the folder should be\n";
    const fs::path folder = blocker / "corvex";
    const std::string warning =
        FormatResourceString(IDS_CONNECTION_LOG_FAILED,
                             "cannot make the folder " + folder.string() + ": Not a directory") +
        "\n";

    ConnectionLog log(ToFolder(folder));
    testing::internal::CaptureStderr();
    for (std::uint64_t id = 1; id <= 3; ++id) {
        log.Ended(Relayed(id));
        log.Flush();
    }
    EXPECT_EQ(warning, testing::internal::GetCapturedStderr());
    EXPECT_EQ(3u, log.Latest().size());

    fs::remove(blocker);
    testing::internal::CaptureStderr();
    log.Ended(Relayed(4));
    log.Flush();
    fs::remove_all(blocker);
    std::ofstream(blocker) << "in the way again\n";
    log.Ended(Relayed(5));
    log.Ended(Relayed(6));
    log.Flush();
    EXPECT_EQ(warning, testing::internal::GetCapturedStderr());
    EXPECT_EQ(6u, log.Latest().size());
    EXPECT_EQ("Office", log.LastRelayedProvider());
}

// The mail program is looked up at the accept, while it holds its end, and
// joined to the record of the same connection when it ends.
TEST_F(ConnectionLogTest, TheMailProgramFoundAtTheAcceptJoinsItsRecord) {
    std::uint16_t port = 0;
    const int listener = loopback::Listen("127.0.0.1", port);
    ASSERT_GE(listener, 0);
    PeerChild child(port, PeerUser::Same, false);
    ASSERT_NE(0, child.LocalPort());
    const int accepted = loopback::Accept(listener);
    ASSERT_GE(accepted, 0);

    ConnectionLog log(ToFolder(testenv::PathIn("program"), false));
    ConnectionRecord atAccept;
    atAccept.id = 7;
    atAccept.peerAddress = "127.0.0.1";
    atAccept.peerPort = child.LocalPort();
    atAccept.localPort = port;
    log.Accepted(atAccept);
    log.Flush();
    child.End(); // gone before its connection's end is told
    ::close(accepted);

    ConnectionRecord other = Refused(8); // accepted, but never told of its accept
    ConnectionRecord ended = atAccept;
    ended.outcome = ConnectionOutcome::ConnectFailed;
    ended.stringId = IDS_CONNECT_FAILED;
    log.Ended(other);
    log.Ended(ended);
    log.Flush();
    const std::vector<ConnectionRecord> latest = log.Latest();
    ASSERT_EQ(2u, latest.size());
    EXPECT_EQ(7u, latest[0].id);
    EXPECT_EQ(kPeerChildName, latest[0].program);
    EXPECT_EQ("", latest[1].program);
    ::close(listener);
}

TEST_F(ConnectionLogTest, TheListenerIsToldAfterRecordsAreKeptUntilItIsRemoved) {
    ConnectionLog log(ToFolder(testenv::PathIn("listener"), false));
    std::atomic<int> calls{0};
    std::atomic<std::size_t> keptWhenTold{0};
    log.SetChangeListener([&] {
        ++calls;
        keptWhenTold = log.Latest().size();
    });
    log.Accepted(Relayed(1)); // no record yet: nothing to tell
    log.Flush();
    EXPECT_EQ(0, calls.load());
    log.Ended(Relayed(1));
    log.Flush();
    EXPECT_EQ(1, calls.load());
    EXPECT_EQ(1u, keptWhenTold.load());
    log.SetChangeListener({});
    log.Ended(Relayed(2));
    log.Flush();
    EXPECT_EQ(1, calls.load());
}

// Many relay threads hand over at once while the window reads: every record
// is kept in order of its hand-over and written once.
TEST_F(ConnectionLogTest, HandOversFromManyThreadsAreEachWrittenOnce) {
    const fs::path folder = testenv::PathIn("threads");
    ConnectionLog log(ToFolder(folder));
    constexpr int kThreads = 8, kEach = 60;
    std::vector<std::thread> threads;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading)
            (void)log.Latest(), (void)log.LastRelayedProvider();
    });
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kEach; ++i) {
                ConnectionRecord record = Relayed(std::uint64_t(t * kEach + i + 1));
                record.program.clear();
                log.Accepted(record);
                log.Ended(record);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    log.Flush();
    reading = false;
    reader.join();

    const std::vector<std::string> lines = Lines(Read(log.FilePath()));
    ASSERT_EQ(std::size_t(kThreads * kEach), lines.size());
    std::set<std::string> distinct(lines.begin(), lines.end());
    EXPECT_EQ(lines.size(), distinct.size());
    const std::vector<ConnectionRecord> latest = log.Latest();
    ASSERT_EQ(ConnectionLog::kKept, latest.size());
    // Newest first: the same order as the file's last lines, read backwards.
    for (std::size_t i = 0; i < latest.size(); ++i)
        EXPECT_EQ(lines[lines.size() - 1 - i], ConnectionLog::FormatRecord(latest[i]));
}

} // namespace
