// The benchmark's own networks (see BenchNetwork.h).
#include "bench/relay/BenchNetwork.h"

#include "bench/relay/Program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>

namespace bench {
namespace {

constexpr const char* kOurAddress = "198.18.0.1/30";
constexpr const char* kTheirAddress = "198.18.0.2/30";
constexpr const char* kGateway = "198.18.0.2";
constexpr std::uint16_t kBlackHolePort = 25;

// Whether a connection attempt to address:port is still unanswered after waitMs.
bool StaysUnanswered(const char* address, std::uint16_t port, int waitMs) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    bool pending = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        pending = poll(&p, 1, waitMs) == 0;
    }
    close(fd);
    return pending;
}

// The socket inodes of this namespace's TCP connections to address:port that
// are still waiting for the answer to their SYN (state SYN_SENT in
// /proc/self/net/tcp, where addresses are the raw network-order value in hex).
std::set<std::string> WaitingSockets(const char* address, std::uint16_t port) {
    in_addr raw{};
    inet_pton(AF_INET, address, &raw);
    char remote[32];
    std::snprintf(remote, sizeof remote, "%08X:%04X", raw.s_addr, port);
    std::set<std::string> inodes;
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, rem, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> rem >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (rem == remote && state == "02")
            inodes.insert(inode);
    }
    return inodes;
}

} // namespace

bool EnterPrivateNetwork(std::string& problem) {
    if (geteuid() != 0) {
        problem = "not root";
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        problem = std::string("unshare: ") + std::strerror(errno);
        return false;
    }
    if (!Run({"ip", "link", "set", "lo", "up"})) {
        problem = "ip link set lo up failed";
        return false;
    }
    return true;
}

BlackHole::BlackHole() {
    const std::string id = std::to_string(getpid());
    m_namespace = "corvex-bench-" + id;
    m_link = "cvxbh" + id;
    const std::string peer = m_link + "p";
    if (geteuid() != 0) {
        m_problem = "not root";
        return;
    }
    if (!Installed("ip")) {
        m_problem = "ip(8) is not installed (package iproute2)";
        return;
    }
    // In the namespace the address has a discarding route: whether the namespace
    // forwards or not, a packet for it vanishes without an answer of any kind.
    const bool built =
        Step("ip netns add", Run({"ip", "netns", "add", m_namespace})) &&
        Step("ip link add veth", Run({"ip", "link", "add", m_link, "type", "veth", "peer", "name",
                                      peer, "netns", m_namespace})) &&
        Step("ip addr add", Run({"ip", "addr", "add", kOurAddress, "dev", m_link})) &&
        Step("ip link set up", Run({"ip", "link", "set", m_link, "up"})) &&
        Step("ip -n addr add",
             Run({"ip", "-n", m_namespace, "addr", "add", kTheirAddress, "dev", peer})) &&
        Step("ip -n link set up", Run({"ip", "-n", m_namespace, "link", "set", peer, "up"})) &&
        Step("ip -n route add blackhole", Run({"ip", "-n", m_namespace, "route", "add", "blackhole",
                                               std::string(Address()) + "/32"})) &&
        Step("ip route add", Run({"ip", "route", "add", std::string(Address()) + "/32", "via",
                                  kGateway, "dev", m_link}));
    if (!built)
        return;
    // Only ever send to the address when the route leads into our namespace.
    const std::string route = Capture({"ip", "-o", "route", "get", Address()});
    if (!Step("route check", route.find("dev " + m_link + " ") != std::string::npos))
        return;
    Step("no answer check", StaysUnanswered(Address(), kBlackHolePort, 300));
}

BlackHole::~BlackHole() {
    if (!m_namespace.empty())
        Run({"ip", "netns", "del", m_namespace});
}

bool BlackHole::Step(const std::string& what, bool ok) {
    if (!ok && m_problem.empty())
        m_problem = what + " failed";
    return ok;
}

int BlackHole::AbortPending() {
    const std::set<std::string> inodes = WaitingSockets(Address(), kBlackHolePort);
    if (inodes.empty())
        return 0;
    int aborted = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;
    while (const dirent* entry = readdir(dir)) {
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) <= 0)
            continue;
        const std::string text = target; // "socket:[inode]"
        if (text.rfind("socket:[", 0) != 0 || !inodes.count(text.substr(8, text.size() - 9)))
            continue;
        // Shutting down a socket that is still connecting drops the attempt; the
        // thread blocked in connect() gets the failure at once.
        if (shutdown(std::atoi(entry->d_name), SHUT_RDWR) == 0)
            ++aborted;
    }
    closedir(dir);
    return aborted;
}

} // namespace bench
