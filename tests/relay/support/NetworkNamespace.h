// A private network for the tests of the machine's own addresses. The inner run
// gets everything PrivateHosts.h gives (its own /etc/hosts, name-service
// configuration, host name and network namespace with lo up) and in its network:
//   corvex0  192.0.2.2/24 and 198.51.100.7/24, up: the machine's LAN interface
//   corvex2  203.0.113.9/24, down: an interface that is not up
// With ipv6, also (each without duplicate address detection, so usable at once):
//   corvex0  2001:db8:1::2/64 and fe80::2/64
//   corvex2  2001:db8:3::9/64 (down)
//   remote   2001:db8:1::50/64 and fe80::50/64 on corvex1
// No interface makes link-local addresses of its own, so these are all there are.
// corvex0 is one end of a veth pair whose other end, corvex1, lives in a second
// network namespace: the "remote host", at 192.0.2.50/24, which has no
// interface of ours and is not in any hosts file. Both namespaces end with the
// inner run (the remote one is held only by a bind mount inside the inner run's
// private mount namespace), so nothing is left on the machine. This needs root;
// without it, or where veth pairs cannot be made, the test is skipped with the
// reason.
//
// Use at the top of a test:
//     CORVEX_WITH_PRIVATE_NETWORK(hostsText, "corvex-host");
// As with CORVEX_WITH_PRIVATE_HOSTS, the inner run goes on past the macro.
#pragma once

#include "tests/relay/support/PrivateHosts.h"

#include <cstdint>
#include <string>

namespace privatenet {

constexpr const char* kLanAddress = "192.0.2.2";          // corvex0, first address
constexpr const char* kSecondAddress = "198.51.100.7";    // corvex0, second address
constexpr const char* kDownAddress = "203.0.113.9";       // corvex2, which is down
constexpr const char* kRemoteAddress = "192.0.2.50";      // the remote host
constexpr const char* kLanAddress6 = "2001:db8:1::2";     // corvex0, with ipv6
constexpr const char* kLinkLocal6 = "fe80::2%corvex0";    // corvex0, with ipv6
constexpr const char* kDownAddress6 = "2001:db8:3::9";    // corvex2, with ipv6
constexpr const char* kRemoteAddress6 = "2001:db8:1::50"; // the remote host, with ipv6

// Starts the inner run of the current test in the private network with hosts as
// /etc/hosts and hostName as the host name, or, in the inner run, says so.
// ipv6: the IPv6 addresses above too; setUp: further commands, as for
// privatehosts::Enter, run after the network is made.
privatehosts::Where Enter(const std::string& hosts, const std::string& hostName, bool ipv6 = false,
                          const std::string& setUp = {});

// A TCP connection made on the remote host from source (kRemoteAddress, or
// kRemoteAddress6 for an IPv6 address) to address:port, for the inner run to
// use as any other socket; -1 on failure.
int ConnectFromRemoteHost(const char* address, std::uint16_t port);

} // namespace privatenet

#define CORVEX_WITH_PRIVATE_NETWORK(hosts, hostName)                                               \
    CORVEX_GO_INSIDE(::privatenet::Enter((hosts), (hostName)))
