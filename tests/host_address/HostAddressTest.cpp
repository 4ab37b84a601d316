// The host address utilities against a name service under the test's control:
// a private host table and host name (tests/relay/support/PrivateHosts.h), so
// that no look-up leaves the machine and the answers are known.
#include "relay/HostAddress.h"
#include "tests/relay/support/PrivateHosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* kHosts = "127.0.0.1 localhost\n"
                     "10.0.0.5 corvex-test-host corvex-alias\n"
                     "192.0.2.11 multi.example.test\n"
                     "192.0.2.10 multi.example.test\n"
                     "127.0.0.1 loopback-host\n";

// Copies the set out in index order, so one comparison checks contents, order and count together.
std::vector<std::string> Texts(const KySet<KyString>& set) {
    std::vector<std::string> texts;
    for (int i = 0; i < set.GetSize(); ++i) {
        texts.push_back(set.GetAt(i).Text());
    }
    return texts;
}

} // namespace

TEST(HostAddress, DottedAddressesAreWhatTheClassicConversionAccepts) {
    struct Case {
        const char* text;
        bool dotted;
    };
    const Case cases[] = {
        {"127.0.0.1", true},        {"10.1", true}, {"0x0a.0.0.1", true},    {"017", true},
        {"255.255.255.255", false}, {"", false},    {"mail.example", false}, {"1.2.3.4.5", false},
        {"300.1.1.1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDottedAddress(c.text), c.dotted) << c.text;
    }
}

TEST(HostAddress, NamesAndAddressesConvertBothWays) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-test-host");
    struct Case {
        const char* text;
        std::string address; // ToAddressText
        std::string name;    // ToHostName
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", "localhost"},
        {"10.0.0.5", "10.0.0.5", "corvex-test-host"},
        {"corvex-alias", "10.0.0.5", "corvex-test-host"},
        {"multi.example.test", "192.0.2.11", "multi.example.test"}, // the first answer
        // A dotted text comes back as it is, known or not; it has no reverse name.
        {"10.1.2.3", "10.1.2.3", ""},
        {"nowhere.example.test", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToAddressText(c.text), c.address);
        EXPECT_EQ(ToHostName(c.text), c.name);
    }
    const std::optional<HostRecord> record = LookUpHost("corvex-alias");
    // Stops the test here if there is no record, because the lines below dereference the optional.
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->name, "corvex-test-host");
    EXPECT_EQ(record->aliases, std::vector<std::string>{"corvex-alias"});
    // ToAddressText hands this same text back unchanged, yet no host record exists for it.
    EXPECT_FALSE(LookUpHost("10.1.2.3").has_value());
}

TEST(HostAddress, HostAddressesComeInTextOrder) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-test-host");
    KySet<KyString> set;
    // Must be gone after the call: the result replaces the set's contents instead of adding to
    // them.
    set.Add(KyString("left over"));
    EXPECT_TRUE(GetHostAddresses("multi.example.test", set));
    EXPECT_EQ(Texts(set), (std::vector<std::string>{"192.0.2.10", "192.0.2.11"}));
    // The set still holds the two addresses from the call above, so a size of 0 shows that a
    // failed look-up empties it too.
    EXPECT_FALSE(GetHostAddresses("nowhere.example.test", set));
    EXPECT_EQ(set.GetSize(), 0);
}

TEST(HostAddress, LocalAddressesAreTheHostNamesAndLoopback) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "corvex-test-host");
    KySet<KyString> set;
    EXPECT_TRUE(GetLocalAddresses(set));
    EXPECT_EQ(Texts(set), (std::vector<std::string>{"10.0.0.5", "127.0.0.1"}));
}

TEST(HostAddress, LoopbackIsListedOnceWhenTheNameResolvesToIt) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "loopback-host");
    KySet<KyString> set;
    EXPECT_TRUE(GetLocalAddresses(set));
    EXPECT_EQ(Texts(set), std::vector<std::string>{"127.0.0.1"});
}

TEST(HostAddress, AnUnresolvableHostNameGivesNoAddressesAtAll) {
    CORVEX_WITH_PRIVATE_HOSTS(kHosts, "unknown-host");
    KySet<KyString> set;
    set.Add(KyString("10.9.9.9"));
    EXPECT_FALSE(GetLocalAddresses(set));
    EXPECT_EQ(set.GetSize(), 0); // and no loopback address either
}
