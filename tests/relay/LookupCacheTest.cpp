// The name service's answers are kept for a moment by the socket library, and
// no kept answer outlives a change the user can see: an address added or gone,
// an interface up or down, an edited hosts file, a new host name. Each row makes
// its change between two look-ups in a private network
// (tests/relay/support/NetworkNamespace.h) and expects the second look-up to
// show it at once.
#include "relay/HostAddress.h"
#include "tests/relay/support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kHosts = "127.0.0.1 localhost\n"
                               "127.0.1.1 corvex-host\n"
                               "198.51.100.7 pc17.office.example.com\n";

std::vector<std::string> OwnAddresses() {
    KySet<KyString> set;
    GetLocalAddresses(set);
    std::vector<std::string> texts;
    for (int i = 0; i < set.GetSize(); ++i)
        texts.push_back(set.GetAt(i).Text());
    return texts;
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
    for (const std::string& t : texts)
        if (t == text)
            return true;
    return false;
}

void RewriteHosts(const std::string& text) {
    std::ofstream out("/etc/hosts", std::ios::trunc); // the private file mounted there
    out << text;
}

struct Change {
    const char* name;
    const char* command;    // a shell command, or nullptr
    const char* hosts;      // the new hosts file, or nullptr
    const char* appears;    // an own address that is there only after the change
    const char* disappears; // one that is there only before it
};

const Change changes[] = {
    {"AddressAdded", "ip addr add 10.9.8.7/24 dev corvex0", nullptr, "10.9.8.7", nullptr},
    {"AddressRemoved", "ip addr del 198.51.100.7/24 dev corvex0", nullptr, nullptr, "198.51.100.7"},
    {"InterfaceDown", "ip link set corvex0 down", nullptr, nullptr, "192.0.2.2"},
    {"InterfaceUp", "ip link set corvex2 up", nullptr, "203.0.113.9", nullptr},
    {"HostsFileEdited", nullptr,
     "127.0.0.1 localhost\n127.0.1.9 corvex-host\n198.51.100.7 pc17.office.example.com\n",
     "127.0.1.9", "127.0.1.1"},
    {"HostNameChanged", "hostname other-host", nullptr, nullptr, "127.0.1.1"},
};

void PrintTo(const Change& change, std::ostream* out) {
    *out << change.name;
}

class KeptAnswers : public testing::TestWithParam<Change> {};

TEST_P(KeptAnswers, FollowEveryChangeOfTheMachineAtOnce) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    const Change& change = GetParam();
    const std::vector<std::string> before = OwnAddresses();
    ASSERT_EQ(OwnAddresses(), before); // asked again at once: the same answer
    ASSERT_EQ(ToHostName("198.51.100.7"), "pc17.office.example.com");
    if (change.appears) {
        ASSERT_FALSE(Has(before, change.appears));
    }
    if (change.disappears) {
        ASSERT_TRUE(Has(before, change.disappears));
    }

    if (change.command) {
        ASSERT_EQ(std::system(change.command), 0) << change.command;
    }
    if (change.hosts)
        RewriteHosts(change.hosts);

    const std::vector<std::string> after = OwnAddresses();
    if (change.appears) {
        EXPECT_TRUE(Has(after, change.appears)) << change.appears << " is missing";
    }
    if (change.disappears) {
        EXPECT_FALSE(Has(after, change.disappears)) << change.disappears << " is still there";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptAnswers, testing::ValuesIn(changes),
                         [](const testing::TestParamInfo<Change>& row) { return row.param.name; });

TEST(KeptAnswers, AReverseNameFollowsAnEditOfTheHostsFile) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    ASSERT_EQ(ToHostName("198.51.100.7"), "pc17.office.example.com");
    ASSERT_EQ(ToAddressText("pc17.office.example.com"), "198.51.100.7");
    RewriteHosts("127.0.0.1 localhost\n127.0.1.1 corvex-host\n"
                 "198.51.100.7 pc18.office.example.com\n");
    EXPECT_EQ(ToHostName("198.51.100.7"), "pc18.office.example.com");
    EXPECT_EQ(ToAddressText("pc17.office.example.com"), "");
}

} // namespace
