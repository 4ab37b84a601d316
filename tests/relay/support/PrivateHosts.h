// Name look-ups under the test's control. A test that depends on the machine's
// host name, its own addresses or reverse names runs again in a private mount,
// host-name and network namespace: its own /etc/hosts (bind-mounted), an
// /etc/nsswitch.conf that resolves hosts from that file only (so no look-up ever
// leaves the machine), its own host name, and a network of its own with only the
// loopback interface, up. The look-up of the machine's own name adds the
// addresses of every interface that is up besides loopback, so without the
// private network the machine's real interfaces would join the own addresses
// that the test sets through its hosts file. The machine's files are never
// touched. This needs root; without it the test is skipped with the reason.
//
// Use at the top of a test:
//     CORVEX_WITH_PRIVATE_HOSTS(hostsText, "corvex-host");
// The first run (outside) starts the inner run of the same test and reports its
// result; the inner run goes on past the macro and does the work.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace privatehosts {

enum class Where {
    Inside,     // this is the inner run: go on
    Done,       // the inner run has finished; its failure, if any, is reported
    Impossible, // no private namespace can be made here; see WhyNot()
};

// Starts the inner run of the current test with hosts as /etc/hosts and hostName
// as the host name, or, in the inner run, says so. setUp, when given, is more
// shell commands that the inner run's shell runs (as root, inside the
// namespaces, with lo already up) before the test starts; what they export the
// test sees. When the namespaces or setUp cannot be made, a trial run tells so
// and the test is skipped.
Where Enter(const std::string& hosts, const std::string& hostName, const std::string& setUp = {});
std::string WhyNot();

} // namespace privatehosts

// Goes on in the inner run, skips the test where it cannot be made, and ends
// the outer run, by what an Enter returned.
#define CORVEX_GO_INSIDE(where)                                                                    \
    switch (where) {                                                                               \
    case ::privatehosts::Where::Inside:                                                            \
        break;                                                                                     \
    case ::privatehosts::Where::Impossible:                                                        \
        GTEST_SKIP() << ::privatehosts::WhyNot();                                                  \
    case ::privatehosts::Where::Done:                                                              \
        return;                                                                                    \
    }

#define CORVEX_WITH_PRIVATE_HOSTS(hosts, hostName)                                                 \
    CORVEX_GO_INSIDE(::privatehosts::Enter((hosts), (hostName)))
