#include "tests/support/PrivateKeyring.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace testkeyring {
namespace {

// Generous bounds for a daemon to come up on a loaded machine; no test waits
// this long unless something is broken.
constexpr int kStartMilliseconds = 30000;

const char* const kPassword = "corvex-test-login";

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

std::string MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        Fail("cannot make the folder " + path + ": " + std::strerror(errno));
    ::chmod(path.c_str(), 0700);
    return path;
}

// A folder of its own for each bus this process starts.
std::string NewFolder() {
    static std::atomic<int> counter{0};
    const std::string base = testenv::PathIn("keyring/x");
    return MakeFolder(base.substr(0, base.size() - 1) + std::to_string(++counter));
}

// This process's environment with the given variables set (name=value) or
// removed (a bare name).
std::vector<std::string> Environment(std::initializer_list<std::string> changes) {
    std::vector<std::string> result;
    for (char** at = environ; *at; ++at) {
        const std::string entry = *at;
        const std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const std::string& change : changes)
            changed = changed || change.substr(0, change.find('=')) == name;
        if (!changed)
            result.push_back(entry);
    }
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos)
            result.push_back(change);
    return result;
}

// The environment of the daemons: their own folders point into the test's,
// for the keyring's control socket (XDG_RUNTIME_DIR, which a root CI run
// without a login session has none of) and its files (XDG_DATA_HOME). No
// display: a daemon must never reach one.
std::vector<std::string> DaemonEnvironment(const std::string& folder) {
    return Environment({"XDG_RUNTIME_DIR=" + folder + "/run", "XDG_DATA_HOME=" + folder + "/data",
                        "DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL"});
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The program's path: name itself when it holds a '/', else the first
// executable of that name on PATH.
std::string ProgramPath(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= folders.size();) {
        std::size_t end = folders.find(':', at);
        if (end == std::string::npos)
            end = folders.size();
        const std::string candidate = folders.substr(at, end - at) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    Fail("cannot find the program " + name + " on PATH");
}

// Starts argv with the given descriptors as its standard input, output and
// error (-1: /dev/null), and env as its environment. The program gets SIGTERM
// when this thread ends, so that a test that crashes leaves no daemon behind.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int in, int out, int err) {
    const std::string program = ProgramPath(argv[0]);
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec from here on.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        const int fds[3] = {in, out, err};
        for (int target = 0; target < 3; ++target)
            ::dup2(fds[target] >= 0 ? fds[target] : nothing, target);
        ::execve(program.c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    const int forkError = errno;
    if (nothing >= 0)
        ::close(nothing);
    if (pid < 0)
        Fail("cannot start " + argv[0] + ": " + std::strerror(forkError));
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Stop(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    WaitFor(pid);
    pid = -1;
}

// Runs a program to its end; its exit status.
int Run(std::vector<std::string> argv) {
    return WaitFor(Spawn(std::move(argv), Environment({}), -1, -1, -1));
}

// The first line the program writes on fd, without its line feed.
std::string ReadLine(int fd, const std::string& what) {
    std::string line;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kStartMilliseconds);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            Fail(what + " did not say where it listens");
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            Fail(what + " ended before it said where it listens");
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace

PrivateSessionBus::PrivateSessionBus(const std::string& activatedSecretService)
    : m_folder(NewFolder()) {
    MakeFolder(m_folder + "/run");
    MakeFolder(m_folder + "/data");
    std::string serviceFolder;
    if (!activatedSecretService.empty()) {
        serviceFolder = MakeFolder(m_folder + "/services");
        std::ofstream(serviceFolder + "/org.freedesktop.secrets.service")
            << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" << activatedSecretService
            << "\n";
    }
    const std::string config = m_folder + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC "
                             "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir="
                          << m_folder << "</listen>\n"
                          << (serviceFolder.empty()
                                  ? ""
                                  : "  <servicedir>" + serviceFolder + "</servicedir>\n")
                          << "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    int address[2];
    if (::pipe2(address, O_CLOEXEC) != 0)
        Fail("cannot make a pipe for the bus daemon");
    // What the bus starts keeps its files in the test's folder too.
    m_daemon = Spawn({"dbus-daemon", "--nofork", "--config-file=" + config, "--print-address=1"},
                     DaemonEnvironment(m_folder), -1, address[1], -1);
    ::close(address[1]);
    try {
        m_address = ReadLine(address[0], "the bus daemon");
    } catch (...) {
        ::close(address[0]);
        Stop(m_daemon);
        throw;
    }
    ::close(address[0]);
    if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    Stop(m_daemon);
    if (m_hadPrevious)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_previous.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

PrivateKeyring::PrivateKeyring() {
    const std::string folder = m_bus.Folder();
    const int log =
        ::open((folder + "/daemon.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int password[2];
    if (log < 0 || ::pipe2(password, O_CLOEXEC) != 0)
        Fail("cannot make the keyring daemon's log or pipe in " + folder);
    m_daemon = Spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                     DaemonEnvironment(folder), password[0], -1, log);
    ::close(password[0]);
    ::close(log);
    const ssize_t written = ::write(password[1], kPassword, std::strlen(kPassword));
    ::close(password[1]);
    if (written != static_cast<ssize_t>(std::strlen(kPassword))) {
        Stop(m_daemon);
        Fail("cannot give the keyring daemon its password");
    }
    // Waits for the daemon to own the service's name (a wait on the bus's own
    // notice, not a poll).
    if (Run({"gdbus", "wait", "--session", "--timeout", std::to_string(kStartMilliseconds / 1000),
             "org.freedesktop.secrets"}) != 0) {
        const std::string daemonLog = DaemonLog();
        Stop(m_daemon);
        Fail("the keyring daemon did not come up on the private bus: " + daemonLog);
    }
}

PrivateKeyring::~PrivateKeyring() {
    Stop(m_daemon);
}

void PrivateKeyring::Lock() {
    if (Run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
             "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
             "array:objpath:/org/freedesktop/secrets/collection/login"}) != 0)
        Fail("the keyring daemon did not lock the login keyring");
}

std::string PrivateKeyring::DaemonLog() const {
    return testfiles::Read(m_bus.Folder() + "/daemon.log");
}

std::string PrivateKeyring::DataFolder() const {
    return m_bus.Folder() + "/data/keyrings";
}

} // namespace testkeyring
