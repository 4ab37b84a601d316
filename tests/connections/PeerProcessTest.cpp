// The look-up of the program behind a connection, on real connections to a
// listener of this test: a child process holds the connecting end, as this
// user or with another user's ids, from an IPv4 or an IPv6 socket, or has
// ended; each case is looked up through the kernel's socket diagnostics and
// through the socket tables.
#include "platform/core/PeerProcess.h"
#include "tests/connections/PeerChild.h"
#include "tests/relay/support/Loopback.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace {

using Search = PeerProcessFinder::SocketSearch;

struct Row {
    const char* name;
    PeerUser user;
    bool ipv6;
    const char* from;        // the address the child connects from; nullptr: the system's choice
    bool ended;              // the child has ended before the look-up
    const char* connectedTo; // the address the look-up names; empty: not known
    bool found;              // the child's name is the answer, else ""
};

const Row rows[] = {
    {"HeldByAProcessOfThisUser", PeerUser::Same, false, nullptr, false, "127.0.0.1", true},
    {"AddressConnectedToNotKnown", PeerUser::Same, false, nullptr, false, "", true},
    // Not known, the address connected to is taken to be the peer's own, then
    // loopback: the second finds it.
    {"FromAnotherLoopbackAddress", PeerUser::Same, false, "127.0.0.2", false, "", true},
    {"HeldFromAnIpv6Socket", PeerUser::Same, true, nullptr, false, "127.0.0.1", true},
    {"ConnectedToAnotherAddress", PeerUser::Same, false, nullptr, false, "127.0.0.2", false},
    {"HolderHasEnded", PeerUser::Same, false, nullptr, true, "127.0.0.1", false},
    {"HolderNowRunsAsAnotherUser", PeerUser::OtherAfterConnect, false, nullptr, false, "127.0.0.1",
     false},
    {"MadeAndHeldByAnotherUser", PeerUser::OtherBeforeConnect, false, nullptr, false, "127.0.0.1",
     false},
    // The real user id decides, not the effective one.
    {"RealUserAnother", PeerUser::OtherRealOnly, false, nullptr, false, "127.0.0.1", false},
    {"OnlyTheEffectiveUserAnother", PeerUser::OtherEffectiveOnly, false, nullptr, false,
     "127.0.0.1", true},
};

struct Case {
    Row row;
    Search search;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.row.name << (c.search == Search::Tables ? " (tables)" : " (kernel)");
}

class PeerLookUp : public testing::TestWithParam<Case> {};

TEST_P(PeerLookUp, NamesTheHolderAsTheRowSays) {
    const Row& row = GetParam().row;
    if (row.user != PeerUser::Same && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to take another user's ids";
    if (row.ipv6 && !std::filesystem::exists("/proc/net/tcp6"))
        GTEST_SKIP() << "no IPv6 here";

    std::uint16_t port = 0;
    const int listener = loopback::Listen("127.0.0.1", port);
    ASSERT_GE(listener, 0);
    PeerChild child(port, row.user, row.ipv6, row.from);
    ASSERT_NE(0, child.LocalPort()) << "the child could not connect";
    const int accepted = loopback::Accept(listener);
    ASSERT_GE(accepted, 0);
    if (row.ended)
        child.End(); // this end stays open: the connection is half there

    PeerProcessFinder finder(GetParam().search);
    const PeerSocket socket{row.from ? row.from : "127.0.0.1", child.LocalPort(), row.connectedTo,
                            port};
    EXPECT_EQ(row.found ? std::string(kPeerChildName) : std::string(), finder.Find(socket));
    // Asked again, the process found last is looked at first: the same answer.
    EXPECT_EQ(row.found ? std::string(kPeerChildName) : std::string(), finder.Find(socket));
    ::close(accepted);
    ::close(listener);
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Row& row : rows)
        for (Search search : {Search::KernelQuery, Search::Tables})
            cases.push_back({row, search});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerLookUp, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& row) {
                             return std::string(row.param.row.name) +
                                    (row.param.search == Search::Tables ? "_Tables" : "_Kernel");
                         });

// A finder that found one program finds the next one, held by another
// process, too: the process found last is only looked at first.
TEST(PeerLookUp, AfterOneProgramFindsTheNextHeldElsewhere) {
    std::uint16_t port = 0;
    const int listener = loopback::Listen("127.0.0.1", port);
    ASSERT_GE(listener, 0);
    PeerProcessFinder finder;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PeerChild child(port, PeerUser::Same, false);
        ASSERT_NE(0, child.LocalPort());
        const int accepted = loopback::Accept(listener);
        ASSERT_GE(accepted, 0);
        finder.NewBatch(); // each round is a batch of its own, as the log's writer makes them
        EXPECT_EQ(kPeerChildName, finder.Find({"127.0.0.1", child.LocalPort(), "127.0.0.1", port}));
        ::close(accepted);
    }
    ::close(listener);
}

// One walk over the processes per batch: a connection made after the batch's
// walk is not looked for again in that batch (so a batch's misses cost one
// walk in all), and the next batch finds it.
TEST(PeerLookUp, TheProcessesAreWalkedOncePerBatch) {
    std::uint16_t port = 0;
    const int listener = loopback::Listen("127.0.0.1", port);
    ASSERT_GE(listener, 0);
    PeerProcessFinder finder;
    PeerChild first(port, PeerUser::Same, false);
    const int firstAccepted = loopback::Accept(listener);
    ASSERT_GE(firstAccepted, 0);
    finder.NewBatch();
    EXPECT_EQ(kPeerChildName, finder.Find({"127.0.0.1", first.LocalPort(), "127.0.0.1", port}));

    PeerChild later(port, PeerUser::Same, false);
    const int laterAccepted = loopback::Accept(listener);
    ASSERT_GE(laterAccepted, 0);
    const PeerSocket socket{"127.0.0.1", later.LocalPort(), "127.0.0.1", port};
    EXPECT_EQ("", finder.Find(socket)) << "the same batch walked the processes again";
    finder.NewBatch();
    EXPECT_EQ(kPeerChildName, finder.Find(socket));
    ::close(laterAccepted);
    ::close(firstAccepted);
    ::close(listener);
}

// An address that is not a dotted IPv4 address names no connection.
TEST(PeerLookUp, AnAddressThatIsNotDottedFindsNothing) {
    PeerProcessFinder finder;
    EXPECT_EQ("", finder.Find({"localhost", 1, "", 25}));
    EXPECT_EQ("", finder.Find({"127.0.0.1", 1, "::1", 25}));
    EXPECT_EQ("", finder.Find({"", 1, "", 25}));
}

} // namespace
