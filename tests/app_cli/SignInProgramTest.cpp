// corvex --sign-in as a user meets it: a real process against the real store,
// the real keyring (a private one of the test's, on a session bus of its own)
// or, without one, the file only the user can read. Each refusal has its one
// line and status; a password comes from a terminal without echo (a pseudo
// terminal of the test's) or as one line of standard input; --explain says
// where each provider's secret is; and the secret itself appears nowhere but
// where it is kept: not in the store files, an export, standard output or
// standard error.
#include "platform/keyring/Secrets.h"
#include "tests/app/support/CorvexProcess.h"
#include "tests/app/support/SpawnedProgram.h"
#include "tests/app_cli/ProgramRuns.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

using apptest::SanitizerEnv;
using namespace programruns;
using namespace std::chrono_literals;

constexpr const char* kSecret = "Zq7-fixture secret";

// Home DSL and Office sign in with a password, Plain leaves it to the mail
// program, Cloud uses OAuth 2.0 and Odd a method no version knows.
std::string Providers() {
    auto seq = [](unsigned n) { return "\"Sequence\"=dword:" + Dword(n) + "\r\n"; };
    auto signIn = [](unsigned method, const std::string& user) {
        return "\"SignIn\"=dword:" + Dword(method) + "\r\n" +
               (user.empty() ? "" : "\"UserName\"=\"" + user + "\"\r\n");
    };
    const std::string secured = "\"Security\"=dword:00000002\r\n";
    return ProviderKey(kUserProviders, "Home DSL", "smtp.home.example", 587,
                       seq(0) + secured + signIn(1, "ann")) +
           ProviderKey(kUserProviders, "Plain", "smtp.plain.example", 25, seq(1)) +
           ProviderKey(kUserProviders, "Odd", "smtp.odd.example", 587,
                       seq(2) + secured + signIn(9, "")) +
           ProviderKey(kUserProviders, "Cloud", "smtp.cloud.example", 587,
                       seq(3) + secured + signIn(2, "x@cloud.example")) +
           ProviderKey(kSharedProviders, "Office", "mail.office.example", 465,
                       seq(0) + "\"Security\"=dword:00000001\r\n" + signIn(1, "bob"));
}

// A file with the bytes for a program's standard input.
std::string InputFile(const std::string& bytes) {
    static int counter = 0;
    const std::string file = testenv::PathIn("input-" + std::to_string(counter++));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file;
}

Ended SignIn(const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> all{"--sign-in"};
    all.insert(all.end(), args.begin(), args.end());
    return RunToEnd(CORVEX_EXECUTABLE, all, SanitizerEnv(), input.empty() ? "" : InputFile(input));
}

std::string Kept(secrets::List list, const std::string& provider) {
    std::string secret;
    const secrets::Result result =
        secrets::Lookup({list, provider, secrets::kPassword}, secret, false);
    return result.Ok() ? secret : "<" + std::to_string(int(result.status)) + ">";
}

// The secret is nowhere a user could come across it but where it is kept.
void ExpectSecretNowhere(const std::string& secret, const std::vector<Ended>& runs) {
    EXPECT_EQ(std::string::npos, StoreBytes(UserStore()).find(secret)) << "in the user's store";
    EXPECT_EQ(std::string::npos, StoreBytes(MachineStore()).find(secret)) << "in the machine store";
    EXPECT_EQ(std::string::npos, Both().find(secret)) << "in an export";
    for (const Ended& run : runs) {
        EXPECT_EQ(std::string::npos, run.out.find(secret)) << "on standard output";
        EXPECT_EQ(std::string::npos, run.err.find(secret)) << "on standard error";
    }
}

// The sign-in part of --explain.
std::string ExplainedSignIn() {
    const Ended explain = RunToEnd(CORVEX_EXECUTABLE, {"--explain"}, SanitizerEnv());
    EXPECT_EQ(0, explain.status) << explain.err;
    const std::size_t at = explain.out.find("\nSign-in of each provider");
    return at == std::string::npos ? explain.out : explain.out.substr(at + 1);
}

const std::string kNoKeyring =
    "No keyring is available to keep the password: start a Secret Service (GNOME Keyring, "
    "KeePassXC, KWallet) or keep it in a file only you can read.";

// Every refusal: its status, its one line, and nothing kept anywhere.
TEST(SignInProgram, EachRefusalSaysWhyInOneLineWithItsStatus) {
    Import(Providers());
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string err;
    } cases[] = {
        {"no such provider of the user's",
         {"Nowhere"},
         kSecret,
         2,
         "corvex: you have no provider \"Nowhere\" (a shared one is named shared:NAME)\n"},
        {"a user provider asked for as a shared one",
         {"shared:Home DSL"},
         kSecret,
         2,
         "corvex: there is no shared provider \"Home DSL\"\n"},
        {"the mail program signs in itself",
         {"Plain"},
         kSecret,
         2,
         "corvex: Plain lets the mail program sign in itself, so Corvex keeps no password for it; "
         "choose the sign-in \"Password\" for it in Setup first\n"},
        {"OAuth 2.0 without a keyring and without a file",
         {"Cloud"},
         kSecret,
         1,
         "corvex: No keyring is available to keep the sign-in: start a Secret Service (GNOME "
         "Keyring, KeePassXC, KWallet) or keep it in a file only you can read.  To keep it in the "
         "file " +
             secrets::FilePath() + ", run: corvex --sign-in Cloud --file\n"},
        {"a method no version knows",
         {"Odd"},
         kSecret,
         2,
         "corvex: Odd has a sign-in (9) that --sign-in of this version of Corvex cannot take\n"},
        {"no keyring and no file",
         {"Home DSL"},
         kSecret,
         1,
         "corvex: " + kNoKeyring + "  To keep it in the file " + secrets::FilePath() +
             ", run: corvex --sign-in 'Home DSL' --file\n"},
        {"no keyring and no file, shared",
         {"shared:office"},
         kSecret,
         1,
         "corvex: " + kNoKeyring + "  To keep it in the file " + secrets::FilePath() +
             ", run: corvex --sign-in shared:office --file\n"},
        {"a name missing",
         {},
         "",
         2,
         "corvex: --sign-in needs the name of a provider; usage: corvex [-config | --config | "
         "--explain | --sign-in NAME [--file] [--device] | --help | --version]\n"},
    };
    std::vector<Ended> runs;
    const std::string before = Both();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ended run = SignIn(c.args, c.input);
        EXPECT_EQ(c.status, run.status);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ("", run.out);
        runs.push_back(run);
    }
    EXPECT_FALSE(secrets::FileChosen()) << "no file is made unless asked for";
    EXPECT_EQ(before, Both()) << "the store changed";
    ExpectSecretNowhere(kSecret, runs);
}

// Without a keyring, --file chooses the file and the line read from standard
// input goes there, its line end left out; a name in other letter case finds
// the provider, whose stored name the secret is kept under. An empty line or
// no line keeps nothing.
TEST(SignInProgram, WithoutAKeyringTheChosenFileKeepsTheLineFromStandardInput) {
    Import(Providers());
    const Ended empty = SignIn({"Home DSL", "--file"}, "\n");
    EXPECT_EQ(1, empty.status);
    EXPECT_EQ("corvex: no password was given, so nothing was stored\n", empty.err);
    EXPECT_TRUE(secrets::FileChosen()) << "--file chose the file before the password was read";
    const Ended none = SignIn({"Home DSL"});
    EXPECT_EQ(1, none.status);
    EXPECT_EQ("corvex: no password was given, so nothing was stored\n", none.err);

    const Ended user = SignIn({"home dsl"}, std::string(kSecret) + "\r\nignored line\n");
    EXPECT_EQ(0, user.status) << user.err;
    EXPECT_EQ("The password of Home DSL is kept in the file " + secrets::FilePath() + ".\n",
              user.out);
    EXPECT_EQ("", user.err);
    const Ended shared = SignIn({"shared:Office", "--file"}, "office password");
    EXPECT_EQ(0, shared.status) << shared.err;
    EXPECT_EQ("The password of Office (shared) is kept in the file " + secrets::FilePath() + ".\n",
              shared.out);
    EXPECT_EQ(kSecret, Kept(secrets::List::User, "Home DSL"));
    EXPECT_EQ("office password", Kept(secrets::List::Shared, "Office"));

    EXPECT_EQ("Sign-in of each provider (no keyring answers; the secrets file is " +
                  secrets::FilePath() +
                  "):\n"
                  "  Home DSL (yours): password, user name ann, password in the file\n"
                  "  Plain (yours): the mail program's own\n"
                  "  Odd (yours): sign-in 9, which this version of Corvex does not know: never "
                  "relayed\n"
                  "  Cloud (yours): OAuth 2.0, user name x@cloud.example, refresh token missing\n"
                  "    Not signed in\n"
                  "  Office (shared): password, user name bob, password in the file\n",
              ExplainedSignIn());
    ExpectSecretNowhere(kSecret, {empty, none, user, shared});
}

class SignInWithKeyring : public ::testing::Test {
protected:
    testkeyring::PrivateKeyring keyring;
};

// With a keyring, a line from standard input is kept there (never in the
// file), each user's secret of a shared provider in the shared list, and
// --explain says so.
TEST_F(SignInWithKeyring, TheLineFromStandardInputIsKeptInTheKeyring) {
    Import(Providers());
    ASSERT_TRUE(secrets::ServiceAvailable());
    const Ended user = SignIn({"Home DSL"}, std::string(kSecret) + "\n");
    EXPECT_EQ(0, user.status) << user.err;
    EXPECT_EQ("The password of Home DSL is kept in the keyring.\n", user.out);
    const Ended shared = SignIn({"shared:Office"}, "office password\n");
    EXPECT_EQ(0, shared.status) << shared.err;
    EXPECT_EQ("The password of Office (shared) is kept in the keyring.\n", shared.out);
    EXPECT_EQ(kSecret, Kept(secrets::List::User, "Home DSL"));
    EXPECT_EQ("office password", Kept(secrets::List::Shared, "Office"));
    EXPECT_EQ("<" + std::to_string(int(secrets::Status::NotFound)) + ">",
              Kept(secrets::List::User, "Office"));
    EXPECT_FALSE(secrets::FileChosen());

    // A second sign-in replaces the first.
    const Ended again = SignIn({"Home DSL"}, "replaced\n");
    EXPECT_EQ(0, again.status) << again.err;
    EXPECT_EQ("replaced", Kept(secrets::List::User, "Home DSL"));
    ASSERT_TRUE(secrets::Remove({secrets::List::Shared, "Office", secrets::kPassword}).Ok());
    EXPECT_EQ("Sign-in of each provider (a keyring answers):\n"
              "  Home DSL (yours): password, user name ann, password in the keyring\n"
              "  Plain (yours): the mail program's own\n"
              "  Odd (yours): sign-in 9, which this version of Corvex does not know: never "
              "relayed\n"
              "  Cloud (yours): OAuth 2.0, user name x@cloud.example, refresh token missing\n"
              "    Not signed in\n"
              "  Office (shared): password, user name bob, password missing\n",
              ExplainedSignIn());
    ExpectSecretNowhere(kSecret, {user, shared, again});
    ExpectSecretNowhere("replaced", {again});
}

// A locked keyring is to be unlocked through its own prompt: --sign-in asks
// for it, and when the prompt does not unlock it (none can show here) nothing
// is kept and the line says why.
TEST_F(SignInWithKeyring, ALockedKeyringThatStaysLockedKeepsNothing) {
    Import(Providers());
    keyring.Lock();
    const Ended run = SignIn({"Home DSL"}, std::string(kSecret) + "\n");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("corvex: the password of Home DSL could not be stored: the keyring is locked and "
              "was not unlocked.\n",
              run.err);
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, keyring.DaemonLog().find("couldn't create system prompt"))
        << "no prompt was asked for:\n"
        << keyring.DaemonLog();
    ExpectSecretNowhere(kSecret, {run});
}

// A pseudo terminal as the program's controlling terminal and standard input.
class Terminal {
public:
    // Starts corvex with args on the terminal; its standard output and error
    // go to files.
    explicit Terminal(const std::vector<std::string>& args) {
        outFile = testenv::PathIn("terminal.out");
        errFile = testenv::PathIn("terminal.err");
        std::vector<std::string> argStrings{CORVEX_EXECUTABLE};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings;
        for (char** entry = environ; *entry; ++entry)
            envStrings.emplace_back(*entry);
        for (const std::string& extra : SanitizerEnv())
            envStrings.push_back(extra);
        std::vector<char*> argv, envp;
        for (std::string& arg : argStrings)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (std::string& entry : envStrings)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
    }
    ~Terminal() {
        if (pid > 0 && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            ::close(master);
    }

    // Reads what the program wrote to the terminal until it holds text, or
    // until the program closed it (with the limit as a failure).
    bool ReadUntil(const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (screen.find(text) == std::string::npos) {
            pollfd ready{master, POLLIN, 0};
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     until - std::chrono::steady_clock::now())
                                     .count());
            if (left <= 0 || ::poll(&ready, 1, left) <= 0)
                return false;
            char buffer[256];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                return false; // closed: the program has ended
            screen.append(buffer, std::size_t(got));
        }
        return true;
    }
    void Type(const std::string& keys) {
        ASSERT_EQ(ssize_t(keys.size()), ::write(master, keys.data(), keys.size()));
    }
    bool Echoes() const {
        termios settings{};
        return ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }
    // Waits for the end; the exit status, or 128 + the signal.
    int Wait() {
        ReadUntil(std::string(1, '\0')); // everything up to the end
        int status = 0;
        ::waitpid(pid, &status, 0);
        ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Screen() const { return screen; }
    std::string Output() const { return Read(outFile); }
    std::string Errors() const { return Read(errFile); }

private:
    static std::string Read(const std::string& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int master = -1;
    pid_t pid = -1;
    bool ended = false;
    std::string screen, outFile, errFile;
};

// On a terminal the prompt goes to the terminal, what is typed is not echoed,
// and the terminal echoes again afterwards, also when Ctrl+C ends the program
// at the prompt.
TEST_F(SignInWithKeyring, OnATerminalThePasswordIsAskedForWithoutEcho) {
    Import(Providers());
    const std::string prompt = "Password of Home DSL for ann: ";
    {
        Terminal terminal({"--sign-in", "Home DSL"});
        ASSERT_TRUE(terminal.ReadUntil(prompt)) << terminal.Screen() << terminal.Errors();
        EXPECT_FALSE(terminal.Echoes());
        terminal.Type(std::string(kSecret) + "\r");
        EXPECT_EQ(0, terminal.Wait()) << terminal.Errors();
        EXPECT_EQ(prompt + "\r\n", terminal.Screen()) << "what was typed was echoed";
        EXPECT_TRUE(terminal.Echoes());
        EXPECT_EQ("The password of Home DSL is kept in the keyring.\n", terminal.Output());
        EXPECT_EQ("", terminal.Errors());
        ExpectSecretNowhere(kSecret, {{0, terminal.Output(), terminal.Errors()}});
    }
    EXPECT_EQ(kSecret, Kept(secrets::List::User, "Home DSL"));

    Terminal interrupted({"--sign-in", "shared:Office"});
    ASSERT_TRUE(interrupted.ReadUntil("Password of Office (shared) for bob: "))
        << interrupted.Screen() << interrupted.Errors();
    EXPECT_FALSE(interrupted.Echoes());
    interrupted.Type("half");
    interrupted.Type("\x03"); // Ctrl+C
    EXPECT_EQ(128 + SIGINT, interrupted.Wait());
    EXPECT_TRUE(interrupted.Echoes()) << "the terminal was left without echo";
    EXPECT_EQ("<" + std::to_string(int(secrets::Status::NotFound)) + ">",
              Kept(secrets::List::Shared, "Office"));
}

} // namespace
