// The shared parts of the corvex program's tests (see ProgramFixture.h).
#include "tests/app_e2e/ProgramFixture.h"

#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/CorvexProcess.h"
#include "tests/app/support/RunningApp.h"
#include "tests/relay/support/Loopback.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace programtest {

namespace fs = std::filesystem;
using apptest::Accepts;
using apptest::FreePort;
using apptest::SanitizerEnv;
using apptest::Terminate;
using loopback::Eventually;
using testfiles::Read;
using namespace std::chrono_literals;

// Directories that already exist are accepted and missing parents are made, so a name may be used
// again; files already in the folder stay there.
std::string MakeFolder(const std::string& name) {
    const std::string path = testenv::PathIn(name);
    fs::create_directories(path);
    return path;
}

// The script gets folder as an argument, so folder has to be declared before server in the class:
// members are initialised in the order of their declaration.
Sink::Sink(const std::string& name)
    : folder(MakeFolder(name)),
      server(kPython, {testenv::SourceDir() + "/tests/relay_e2e/smtp_sink.py", folder}) {
    // The port counts as announced only once its line is complete. Converting earlier could cut
    // the number short, such as 25 for 2525.
    Eventually([&] { return server.Output().find('\n') != std::string::npos; }, 20s);
    port = static_cast<unsigned>(std::atoi(server.Output().c_str()));
}

std::vector<std::string> Sink::Messages() const {
    std::vector<std::string> messages;
    // Counting up gives 10.eml after 9.eml, which sorting by name would not. The first missing
    // number ends the list: with 1, 2 and 4 present, two messages come back.
    for (int n = 1; fs::exists(fs::path(folder) / (std::to_string(n) + ".eml")); ++n)
        messages.push_back(Read(fs::path(folder) / (std::to_string(n) + ".eml")));
    return messages;
}

std::string Reg(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    SpawnedProgram tool(CORVEX_REG, args, env);
    EXPECT_TRUE(tool.Wait(30s));
    EXPECT_EQ(0, tool.Status()) << tool.Errors();
    return tool.Output();
}

// The stream is a temporary, destroyed at the end of its statement, so the file is written out and
// closed before corvex-reg opens it. Each call overwrites the same import.reg.
void Import(const std::string& text) {
    const std::string file = testenv::PathIn("import.reg");
    std::ofstream(file) << "Windows Registry Editor Version 5.00\r\n\r\n" << text;
    Reg({"import", file});
}

std::string Dword(unsigned value) {
    // Eight digits and the terminating null; 2525 becomes 000009dd.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", value);
    return hex;
}

std::string ProviderKey(const std::string& root, const std::string& name, unsigned port,
                        const std::string& rule) {
    // The default server is left out when rule brings its own, so the key never holds the value
    // twice. The search is for the exact text, quotes and equals sign included.
    const std::string server =
        rule.find("\"Server\"=") == std::string::npos ? "\"Server\"=\"127.0.0.1\"\r\n" : "";
    return "[" + root + "\\" + name + "]\r\n" + server + "\"Port\"=dword:" + Dword(port) + "\r\n" +
           rule + "\r\n";
}

std::string UserProvider(const std::string& name, unsigned port, const std::string& rule) {
    return ProviderKey(std::string(kAppKey) + "\\Providers", name, port, rule);
}

SwaksRun Swaks(unsigned port, const std::string& subject) {
    // The body holds a line of one period, which would end the message in SMTP if it were not
    // doubled on the way, and a line that already begins with two.
    SpawnedProgram swaks("/usr/bin/swaks",
                         {"--server", "127.0.0.1", "--port", std::to_string(port), "--helo",
                          "client.test", "--from", "sender@example.org", "--to", "rcpt@example.org",
                          "--header", "Subject: " + subject, "--body",
                          "relayed by the test\n.\n..leading periods\n", "--timeout", "60"});
    SwaksRun run;
    // After a timeout the status stays -1, which SendMail reports as a failure.
    if (swaks.Wait(120s))
        run.status = swaks.Status();
    run.transcript = swaks.Output();
    return run;
}

bool SendMail(unsigned port, const std::string& subject) {
    return Swaks(port, subject).status == 0;
}

void Program::SetUp() {
    if (!fs::exists("/usr/bin/swaks"))
        GTEST_SKIP() << "swaks is not installed";
    localPort = FreePort();
}

std::unique_ptr<SpawnedProgram> Program::StartCorvex(std::vector<std::string> args,
                                                     const std::vector<std::string>& env) {
    std::vector<std::string> fullEnv = SanitizerEnv();
    fullEnv.insert(fullEnv.end(), env.begin(), env.end());
    const std::string portTaken = LoadResourceString(IDS_LOCAL_SERVER_FAILED);
    for (int attempt = 0;; ++attempt) {
        auto corvex = std::make_unique<SpawnedProgram>(CORVEX_EXECUTABLE, args, fullEnv);
        // The blank after the number keeps port 2525 from being found in "port 25251". The text is
        // built anew at each attempt because localPort may have changed.
        const std::string relaying = "relaying on port " + std::to_string(localPort) + " ";
        EXPECT_TRUE(Eventually(
            [&] {
                const std::string errors = corvex->Errors();
                return corvex->Ended() || errors.find(relaying) != std::string::npos ||
                       errors.find(portTaken) != std::string::npos;
            },
            30s));
        // Attempts 0 to 4 may move to another port; a sixth start that fails the same way falls
        // through to the expectations below and is reported there.
        if (attempt < 5 && corvex->Errors().find(portTaken) != std::string::npos) {
            Terminate(*corvex);
            localPort = FreePort();
            // The store has to name the new port before the next start, since the loop then waits
            // for that number in the program's messages.
            Reg({"add", kAppKey, "Local Port", "--dword", std::to_string(localPort)});
            continue;
        }
        EXPECT_FALSE(corvex->Ended()) << corvex->Errors();
        EXPECT_TRUE(Accepts(localPort)) << corvex->Errors();
        return corvex;
    }
}

// The text holds localPort as it is at the call. StartCorvex may change the port later, so text
// made earlier can name an old one.
std::string Program::Settings() {
    return "[" + std::string(kAppKey) + "]\r\n\"Local Port\"=dword:" + Dword(localPort) + "\r\n";
}

} // namespace programtest
