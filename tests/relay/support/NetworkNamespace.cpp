// The private network of NetworkNamespace.h: the set-up commands that the inner
// run's shell performs before the test, and connections from the remote host.
#include "tests/relay/support/NetworkNamespace.h"

#include "tests/relay/support/Loopback.h"
#include "tests/support/TestEnvironment.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace privatenet {
namespace {

// Where the inner run finds the remote host's network namespace (a file that a
// bind mount in its mount namespace holds).
constexpr const char* kRemoteHostNet = "CORVEX_REMOTE_HOST_NET";

// The shell commands that build the network in the inner run; remote is the
// file that holds the remote host's namespace. The veth pair is made on the
// remote host with its other end put at once into the inner run's namespace
// ($$, the shell that then becomes the test), so no step waits for another
// process.
std::string SetUp(const std::string& remote, bool ipv6) {
    const std::string onRemote = "nsenter --net='" + remote + "' ";
    const std::string lan = kLanAddress, second = kSecondAddress, down = kDownAddress,
                      far = kRemoteAddress;
    const std::string steps[] = {
        "unshare --net='" + remote + "' ip link set lo up",
        onRemote + "ip link add corvex1 type veth peer name corvex0 netns $$",
        onRemote + "ip addr add " + far + "/24 dev corvex1",
        // No link-local address of the system's making: they would come and
        // go (tentative) while a test reads the interfaces.
        onRemote + "ip link set corvex1 addrgenmode none",
        onRemote + "ip link set corvex1 up",
        "ip addr add " + lan + "/24 dev corvex0",
        "ip addr add " + second + "/24 dev corvex0",
        "ip link set corvex0 addrgenmode none",
        "ip link set corvex0 up",
        "ip link add corvex2 type veth peer name corvex3",
        "ip link set corvex2 addrgenmode none",
        "ip addr add " + down + "/24 dev corvex2",
        std::string("export ") + kRemoteHostNet + "='" + remote + "'",
    };
    const std::string steps6[] = {
        onRemote + "ip addr add " + kRemoteAddress6 + "/64 dev corvex1 nodad",
        onRemote + "ip addr add fe80::50/64 dev corvex1 nodad",
        "ip addr add " + std::string(kLanAddress6) + "/64 dev corvex0 nodad",
        "ip addr add fe80::2/64 dev corvex0 nodad",
        "ip addr add " + std::string(kDownAddress6) + "/64 dev corvex2 nodad",
    };
    std::string script;
    for (const std::string& step : steps)
        script += (script.empty() ? "" : " && ") + step;
    if (ipv6)
        for (const std::string& step : steps6)
            script += " && " + step;
    return script;
}

} // namespace

privatehosts::Where Enter(const std::string& hosts, const std::string& hostName, bool ipv6,
                          const std::string& setUp) {
    if (std::getenv(kRemoteHostNet))
        return privatehosts::Where::Inside;
    // The bind mount of the namespace needs a file to cover.
    const std::string remote = testenv::PathIn("private-network/remote-host-net");
    std::ofstream(remote, std::ios::trunc).close();
    return privatehosts::Enter(hosts, hostName,
                               SetUp(remote, ipv6) + (setUp.empty() ? "" : " && " + setUp));
}

int ConnectFromRemoteHost(const char* address, std::uint16_t port) {
    const char* remote = std::getenv(kRemoteHostNet);
    if (remote == nullptr)
        return -1;
    // A thread's network namespace is its own: a thread made for the purpose
    // moves to the remote host, and the socket stays in the namespace it was
    // made in after the thread is gone.
    int fd = -1;
    std::thread onRemote([&] {
        const int ns = open(remote, O_RDONLY | O_CLOEXEC);
        if (ns < 0)
            return;
        if (setns(ns, CLONE_NEWNET) == 0)
            fd = loopback::Connect(std::string(address).find(':') != std::string::npos
                                       ? kRemoteAddress6
                                       : kRemoteAddress,
                                   address, port);
        close(ns);
    });
    onRemote.join();
    return fd;
}

} // namespace privatenet
