// A program that runs with a file capability ignores every override that names
// code, a program or a file to load, and loads the socket library only from the
// installed library folder. A copy of a small probe program gets a real file
// capability and runs as another user, with CORVEX_SOCKET_LIBRARY naming a
// library that leaves a marker file when it is loaded.
#include "tests/store/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uid_t kNobody = 65534;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ElevatedProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to give a file capability and run as another user";
        // A folder the other user can reach, with the probe, the marker library
        // and the socket library beside the probe, which an elevated process
        // must not take from there either.
        chmod(testenv::Root().c_str(), 0711);
        fs::create_directories(folder);
        chmod(folder.c_str(), 0755);
        fs::copy_file(CORVEX_PROBE, probe);
        fs::copy_file(CORVEX_MARKER_LIBRARY, marker);
        fs::copy_file(CORVEX_BUILT_LIBRARY, folder + "/libcorvex-sockets.so");
        fs::permissions(probe, fs::perms(0755));
        fs::permissions(marker, fs::perms(0755));
        fs::create_directories(output);
        chown(output.c_str(), kNobody, kNobody);
    }

    // Runs the probe as the other user with every override set; its output.
    std::string RunProbe() {
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry)
            if (std::string(*entry).rfind("CORVEX_", 0) != 0)
                env.emplace_back(*entry);
        for (const char* value :
             {"CORVEX_REGISTRY_USER=/elsewhere/user.db", "CORVEX_REGISTRY_MACHINE=/elsewhere/m.db",
              "CORVEX_RUNTIME_DIR=/elsewhere/run", "CORVEX_AUTOSTART_DIR=/elsewhere/autostart",
              "CORVEX_NM_LIBRARY=/elsewhere/libnm.so", "CORVEX_OPEN=/elsewhere/opener"})
            env.emplace_back(value);
        env.push_back("CORVEX_SOCKET_LIBRARY=" + marker);
        env.push_back("CORVEX_TEST_MARKER=" + markerFile);
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = probe;
        char* argv[] = {program.data(), nullptr};
        const std::string outFile = output + "/probe.out";
        fs::remove(outFile);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int status = childproc::Run([&] {
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || !childproc::BecomeUser(kNobody, kNobody))
                return 90;
            execve(argv[0], argv, envp.data());
            return 91;
        });
        close(out);
        EXPECT_EQ(0, status) << "90: the child could not become the other user, 91: no exec";
        return ReadFile(outFile);
    }

    const std::string folder = testenv::PathIn("elevated/bin");
    const std::string probe = folder + "/probe";
    const std::string marker = folder + "/libmarker.so";
    const std::string output = testenv::PathIn("elevated/out");
    const std::string markerFile = output + "/loaded";
};

TEST_F(ElevatedProcess, AFileCapabilityMakesTheProgramIgnoreEveryOverride) {
    // Without the capability the overrides count: the marker library is
    // loaded, which shows that the check below can see a load.
    const std::string plain = RunProbe();
    EXPECT_THAT(plain, HasSubstr("elevated=0\n"));
    EXPECT_THAT(plain, HasSubstr("library=" + marker + "\n"));
    EXPECT_THAT(plain, HasSubstr("runtime=/elsewhere/run\n"));
    ASSERT_TRUE(fs::exists(markerFile)) << plain;
    fs::remove(markerFile);

    const std::string command = "setcap cap_net_bind_service=+ep '" + probe + "' 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "setcap failed here (no extended attributes on this file system, or "
                        "setcap from libcap2-bin missing)";
    const std::string elevated = RunProbe();
    EXPECT_THAT(elevated, HasSubstr("elevated=1\n"));
    EXPECT_FALSE(fs::exists(markerFile)) << "the named library was loaded";
    // Only the installed folder counts, not the library beside the copy.
    EXPECT_THAT(elevated, Not(HasSubstr(marker)));
    EXPECT_THAT(elevated, Not(HasSubstr("library=" + folder)));
    EXPECT_THAT(elevated, Not(HasSubstr("/elsewhere"))) << "an override was taken";
    EXPECT_THAT(elevated, HasSubstr("nm=\n"));
    EXPECT_THAT(elevated, HasSubstr("open=\n"));
    EXPECT_THAT(elevated, HasSubstr("machine-store=/var/lib/corvex/registry.db\n"));
}

} // namespace
