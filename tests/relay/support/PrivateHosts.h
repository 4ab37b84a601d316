// Name look-ups under the test's control. A test that depends on the machine's
// host name, its own addresses or reverse names runs again in a private mount
// and host-name namespace: its own /etc/hosts (bind-mounted), an
// /etc/nsswitch.conf that resolves hosts from that file only (so no look-up ever
// leaves the machine), and its own host name. The machine's files are never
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

Where Enter(const std::string& hosts, const std::string& hostName);
std::string WhyNot();

} // namespace privatehosts

#define CORVEX_WITH_PRIVATE_HOSTS(hosts, hostName)                                                 \
    switch (::privatehosts::Enter((hosts), (hostName))) {                                          \
    case ::privatehosts::Where::Inside:                                                            \
        break;                                                                                     \
    case ::privatehosts::Where::Impossible:                                                        \
        GTEST_SKIP() << ::privatehosts::WhyNot();                                                  \
    case ::privatehosts::Where::Done:                                                              \
        return;                                                                                    \
    }
