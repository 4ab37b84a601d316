// A new user's mistakes, against the real program where the user sees them:
// swaks as the mail program, the real corvex headless (its message boxes are
// lines on standard error) or under a virtual X server, and, for the
// privileged port, a normal user. Each case checks the exact line the mail
// program gets and the exact message.
#include "app/LocalPortTexts.h"
#include "platform/sockets/SocketApi.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/CorvexProcess.h"
#include "tests/app/support/RunningApp.h"
#include "tests/app_e2e/ProgramFixture.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/NetworkNamespace.h"
#include "tests/support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace programtest;
using apptest::Terminate;
using loopback::Eventually;
using loopback::FreePort;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The private network's hosts file: the machine's name, nothing for the
// providers' names.
constexpr const char* kHosts = "127.0.0.1 localhost\n127.0.1.1 corvex-host\n";

// The line of a box on standard error: the caption, then the text.
std::string BoxLine(const std::string& text) {
    return "Corvex: " + text + "\n";
}

// The reply that ended swaks's dialogue, as it received it.
std::string LastReply(const std::string& transcript) {
    const std::size_t at = transcript.rfind("\n<** ");
    if (at == std::string::npos)
        return "no reply ended the dialogue:\n" + transcript;
    const std::size_t begin = at + 5;
    return transcript.substr(begin, transcript.find('\n', begin) - begin);
}

struct Unreachable {
    const char* name;
    const char* server; // the provider's server as entered
    unsigned port;      // its port; 0: a port where nothing listens
    const char* setUp;  // shell commands that make the network so; nullptr: none
    UINT cause;
};

void PrintTo(const Unreachable& row, std::ostream* out) {
    *out << row.name;
}

// 192.0.2.0/24 is the private network's LAN. Nobody answers for 192.0.2.99;
// 192.0.2.77 has a permanent entry with a link address no host has, so what
// is sent to it vanishes.
const Unreachable kUnreachable[] = {
    {"NameNotKnown", "mail.hmoe.test", 587, nullptr, IDS_CAUSE_NAME_UNKNOWN},
    {"ClosedPort", "127.0.0.1", 0, nullptr, IDS_CAUSE_REFUSED},
    {"NoHostAtTheAddress", "192.0.2.99", 25, nullptr, IDS_CAUSE_UNREACHABLE},
    {"BlackHoledAddress", "192.0.2.77", 25,
     "ip neigh replace 192.0.2.77 lladdr 02:00:00:00:00:77 dev corvex0 nud permanent",
     IDS_CAUSE_TIMED_OUT},
};

class ProviderUnreachable : public Program, public ::testing::WithParamInterface<Unreachable> {};

TEST_P(ProviderUnreachable, TheMailProgramAndTheMessageNameTheServerThePortAndTheCause) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    const Unreachable& row = GetParam();
    if (row.setUp) {
        ASSERT_EQ(0, std::system(row.setUp));
    }
    const unsigned port = row.port ? row.port : FreePort();
    Import(Settings() + "\"Current Provider\"=\"Office\"\r\n\r\n" +
           UserProvider("Office", port, "\"Server\"=\"" + std::string(row.server) + "\"\r\n"));
    auto corvex = StartCorvex();

    const SwaksRun swaks = Swaks(localPort, "to nowhere");
    EXPECT_NE(0, swaks.status);
    const std::string detail =
        FormatResourceString(IDS_PROVIDER_UNREACHABLE, row.server + (":" + std::to_string(port)),
                             LoadResourceString(row.cause));
    EXPECT_EQ("421 4.4.1 " + detail, LastReply(swaks.transcript)) << swaks.transcript;
    const std::string box = BoxLine(LoadResourceString(IDS_CONNECT_FAILED) + "\n\n" + detail);
    EXPECT_TRUE(Eventually([&] { return corvex->Errors().find(box) != std::string::npos; }, 30s))
        << corvex->Errors();
    EXPECT_EQ(0, Terminate(*corvex));
}

INSTANTIATE_TEST_SUITE_P(Rows, ProviderUnreachable, ::testing::ValuesIn(kUnreachable),
                         [](const auto& row) { return std::string(row.param.name); });

class Mistake : public Program {};

TEST_F(Mistake, AutoSelectWithoutAMatchingRuleNamesTheAddressesAndPointsAtExplain) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    Import(Settings() + "\"Auto Select\"=dword:00000001\r\n\r\n" +
           UserProvider("Elsewhere", 25,
                        "\"AutoSelType\"=dword:00000001\r\n\"Netblock\"=\"10.0.0.0\"\r\n"
                        "\"NetblockSize\"=dword:00000008\r\n"));
    auto corvex = StartCorvex();

    const SwaksRun swaks = Swaks(localPort, "no rule");
    EXPECT_NE(0, swaks.status);
    EXPECT_EQ(LoadResourceString(IDS_REPLY_TRY_LATER), LastReply(swaks.transcript))
        << swaks.transcript;
    const std::string box = BoxLine(FormatResourceString(
        IDS_AUTOSELECT_NO_MATCH,
        std::string("127.0.1.1, ") + privatenet::kLanAddress + ", " + privatenet::kSecondAddress));
    EXPECT_TRUE(Eventually([&] { return corvex->Errors().find(box) != std::string::npos; }, 30s))
        << corvex->Errors();
    EXPECT_THAT(corvex->Errors(), Not(HasSubstr(LoadResourceString(IDS_NO_PROVIDER_SELECTED))));
    EXPECT_EQ(0, Terminate(*corvex));
}

// A folder for a normal user's own files (stores, runtime folder, home),
// outside the test's folder, which only root may enter; removed at the end.
class UserFolder {
public:
    explicit UserFolder(uid_t user) {
        std::string pattern = "/tmp/corvex-user-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path = pattern;
        for (const char* sub : {"", "/run", "/home", "/tmp"}) {
            const std::string folder = path + sub;
            fs::create_directories(folder);
            EXPECT_EQ(0, ::chown(folder.c_str(), user, user));
            ::chmod(folder.c_str(), 0700);
        }
    }
    ~UserFolder() {
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
    // The environment that points the program at it.
    std::vector<std::string> Environment() const {
        std::vector<std::string> env = apptest::SanitizerEnv();
        env.insert(env.end(),
                   {"HOME=" + path + "/home", "XDG_RUNTIME_DIR=" + path + "/run",
                    "CORVEX_RUNTIME_DIR=" + path + "/run/corvex",
                    "XDG_CONFIG_HOME=" + path + "/home/config",
                    "XDG_STATE_HOME=" + path + "/home/state",
                    "CORVEX_AUTOSTART_DIR=" + path + "/home/autostart",
                    "CORVEX_REGISTRY_USER=" + path + "/home/registry.db",
                    "CORVEX_REGISTRY_MACHINE=" + path + "/machine.db", "TMPDIR=" + path + "/tmp"});
        return env;
    }

    std::string path;
};

constexpr uid_t kNobody = 65534;

// The program run as a normal user (nobody), on its first start: nothing
// stored, so the local port is 25.
std::unique_ptr<SpawnedProgram> StartAsNormalUser(const UserFolder& folder,
                                                  const std::vector<std::string>& more = {}) {
    std::vector<std::string> env = folder.Environment();
    env.insert(env.end(), more.begin(), more.end());
    const std::string user = std::to_string(kNobody);
    return std::make_unique<SpawnedProgram>(
        "/usr/bin/setpriv",
        std::vector<std::string>{"--reuid=" + user, "--regid=" + user, "--clear-groups", "--",
                                 CORVEX_EXECUTABLE},
        env);
}

// The message for port 25, which needs a privilege the user lacks.
std::string PrivilegedPortText() {
    return LocalPortFailureText(25, ws::WSAEACCES, fs::canonical(CORVEX_EXECUTABLE).string());
}

TEST(LocalPort, ANormalUserOnPort25WithoutADisplayIsToldBothMendsAndTheProgramEnds) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a normal user's start needs root to switch to that user";
    UserFolder folder(kNobody);
    auto corvex = StartAsNormalUser(folder);
    ASSERT_TRUE(corvex->Wait(60s)) << corvex->Errors();
    EXPECT_EQ(1, corvex->Status()) << "a relay without its port ends, for the unit to retry";
    EXPECT_EQ(BoxLine(PrivilegedPortText()), corvex->Errors());
    EXPECT_THAT(PrivilegedPortText(), HasSubstr("2525"));
    EXPECT_THAT(PrivilegedPortText(), HasSubstr("then quit Corvex and start it again"));
}

// With a display the message is a box on the screen, and the program stays,
// Stopped, for the user to choose another port and press Restart.
TEST(LocalPort, ANormalUserOnPort25UnderAnXServerGetsTheBoxAndCorvexStays) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a normal user's start needs root to switch to that user";
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xwininfo"))
        GTEST_SKIP() << "Xvfb or xwininfo is not installed";
    // Any client may connect: the program runs as another user than the server.
    SpawnedProgram xserver("/usr/bin/Xvfb", {"-displayfd", "1", "-ac", "-nolisten", "tcp"});
    ASSERT_TRUE(Eventually([&] { return xserver.Output().find('\n') != std::string::npos; }, 30s))
        << xserver.Errors();
    const std::string display = ":" + xserver.Output().substr(0, xserver.Output().find('\n'));
    UserFolder folder(kNobody);
    auto corvex = StartAsNormalUser(folder, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"});
    // The main window and the box, both captioned with the program's name.
    auto windowsNamedCorvex = [&] {
        SpawnedProgram tree("/usr/bin/xwininfo", {"-display", display, "-root", "-tree"});
        if (!tree.Wait(30s))
            return 0;
        int count = 0;
        const std::string text = tree.Output();
        for (std::size_t at = text.find("\"Corvex\""); at != std::string::npos;
             at = text.find("\"Corvex\"", at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(Eventually([&] { return corvex->Ended() || windowsNamedCorvex() >= 2; }, 60s))
        << corvex->Errors();
    EXPECT_FALSE(corvex->Ended()) << corvex->Errors();
    EXPECT_THAT(corvex->Errors(), Not(HasSubstr(PrivilegedPortText())))
        << "the message went to the screen, not to standard error";
    EXPECT_EQ(0, Terminate(*corvex));
}

TEST_F(Mistake, APortHeldByAnotherProgramIsNamedWithThatProgramAndTheStartEnds) {
    // The other program: a listener on the local port.
    SpawnedProgram holder(kPython, {"-c", "import socket, sys, time\n"
                                          "s = socket.socket()\n"
                                          "s.bind(('0.0.0.0', " +
                                              std::to_string(localPort) +
                                              "))\n"
                                              "s.listen()\n"
                                              "print('listening', flush=True)\n"
                                              "time.sleep(300)\n"});
    ASSERT_TRUE(Eventually([&] { return holder.Output() == "listening\n"; }, 30s))
        << holder.Errors();
    Import(Settings());
    SpawnedProgram corvex(CORVEX_EXECUTABLE, {}, apptest::SanitizerEnv());
    ASSERT_TRUE(corvex.Wait(60s)) << corvex.Errors();
    EXPECT_EQ(1, corvex.Status());
    EXPECT_EQ(
        BoxLine(LoadResourceString(IDS_LOCAL_SERVER_FAILED) + "\n\n" +
                FormatResourceString(IDS_LOCAL_PORT_HELD_BY, std::to_string(localPort),
                                     "python3 (process " + std::to_string(holder.Pid()) + ")")),
        corvex.Errors());
}

// A damaged machine-wide store: a box names it, the relay goes on with the
// user's own providers, and the file stays as it was.
TEST_F(Mistake, ADamagedMachineStoreIsNamedInAMessageAndNeverWritten) {
    const std::string store = MakeFolder("damaged") + "/machine.db";
    const std::string garbage = "this is not a store, and must stay as it is\n";
    std::ofstream(store) << garbage;
    Sink own("own");
    Import(Settings() + "\"Current Provider\"=\"Own\"\r\n\r\n" + UserProvider("Own", own.port));
    auto corvex = StartCorvex({}, {"CORVEX_REGISTRY_MACHINE=" + store});
    const std::string box = BoxLine(FormatResourceString(IDS_MACHINE_STORE_DAMAGED, store));
    EXPECT_TRUE(Eventually([&] { return corvex->Errors().find(box) != std::string::npos; }, 30s))
        << corvex->Errors();
    EXPECT_TRUE(SendMail(localPort, "own provider")) << corvex->Errors();
    EXPECT_TRUE(Eventually([&] { return own.Messages().size() == 1; }, 30s));
    EXPECT_EQ(0, Terminate(*corvex));
    EXPECT_EQ(garbage, testfiles::Read(store));
}

} // namespace
