// Re-running one test inside a private mount, host-name and network namespace.
#include "tests/relay/support/PrivateHosts.h"

#include "tests/support/TestEnvironment.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

// Runs the current test a second time, as a child process of the same binary filtered to that one
// test, inside fresh mount, host-name and network namespaces. Enter writes the two configuration
// files and has InNamespace build the command line, which Run spawns twice: with "true" as a
// trial, then with the test itself. Only the second spawn gets the environment variable by which
// Enter, called again in the child, knows that it is inside. A failed trial leaves its reason in
// whyNot for the skip message.
extern char** environ;

namespace privatehosts {
namespace {

constexpr const char* kInside = "CORVEX_PRIVATE_HOSTS_INSIDE";

// Mounts the files given as $1 and $2 over /etc/hosts and /etc/nsswitch.conf,
// sets the host name $3, brings the loopback interface up, runs the set-up
// commands $4 and runs the rest of the arguments.
constexpr const char* kScript = "mount --bind \"$1\" /etc/hosts && "
                                "mount --bind \"$2\" /etc/nsswitch.conf && "
                                "hostname \"$3\" && ip link set lo up && eval \"$4\" && "
                                "shift 4 && exec \"$@\"";

std::string whyNot;

void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs argv with extra environment entries; the exit status, or -1.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    // The pointers borrow from argv and extraEnv, which outlive the spawn; both arrays must end
    // with a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    for (const std::string& e : extraEnv)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0)
        return -1;
    int status = 0;
    // A signal may interrupt the wait while the child still runs, so EINTR waits again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child killed by a signal has no exit status and gives -1, so a crash counts as a failure
    // to both callers.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> InNamespace(const std::string& hosts, const std::string& nss,
                                     const std::string& hostName, const std::string& setUp) {
    // The "sh" after the script becomes $0, which makes hosts $1, nss $2, hostName $3 and setUp
    // $4. After "shift 4" the script executes whatever the caller appended to this list. Private
    // propagation keeps the bind mounts out of the machine's own mount namespace.
    return {"unshare", "-m", "-u",  "-n", "--propagation", "private", "/bin/sh", "-c",
            kScript,   "sh", hosts, nss,  hostName,        setUp};
}

std::string SelfPath() {
    char buffer[4096];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

std::string WhyNot() {
    return whyNot;
}

Where Enter(const std::string& hosts, const std::string& hostName, const std::string& setUp) {
    if (std::getenv(kInside))
        return Where::Inside;

    const std::string hostsFile = testenv::PathIn("private-hosts/hosts");
    const std::string nssFile = testenv::PathIn("private-hosts/nsswitch.conf");
    Write(hostsFile, hosts);
    Write(nssFile, "passwd: files\ngroup: files\nhosts: files\nnetworks: files\n"
                   "services: files\nprotocols: files\n");

    if (geteuid() != 0) {
        whyNot = "needs root for a private mount, host-name and network namespace "
                 "(unshare -m -u -n)";
        return Where::Impossible;
    }
    // The trial's namespaces end with it, so setUp runs once here and again for the inner run,
    // each time from a fresh start.
    std::vector<std::string> probe = InNamespace(hostsFile, nssFile, hostName, setUp);
    probe.push_back("true");
    if (Run(probe, {}) != 0) {
        whyNot = "cannot make a private mount, host-name and network namespace here (unshare "
                 "-m -u -n, mount --bind, ip link set lo up)";
        if (!setUp.empty())
            whyNot += " or set up its network: " + setUp;
        return Where::Impossible;
    }

    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> inner = InNamespace(hostsFile, nssFile, hostName, setUp);
    inner.push_back(SelfPath());
    inner.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());
    const int status = Run(inner, {std::string(kInside) + "=1"});
    EXPECT_EQ(status, 0) << "the run inside the private namespace failed (its output is above)";
    return Where::Done;
}

} // namespace privatehosts
