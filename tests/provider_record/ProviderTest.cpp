// The provider record: defaults, copies that carry every field, the list order
// and ordered insertion into a list.
#include "providers/Provider.h"
#include "tests/support/ProviderRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testproviders::ExpectSameProvider;
using testproviders::ProviderRecord;

// Records made here differ only in name and sequence, so the outcome of a comparison can come from
// nothing else.
Provider Make(const std::string& name, DWORD sequence) {
    return ProviderRecord(name).Sequence(sequence);
}

// A record with every field away from its default.
Provider Filled() {
    return ProviderRecord("Example Net")
        .Sequence(7)
        .Server("mail.example.com")
        .Port(587)
        .Scope(1)
        .AutoSelType(1)
        .DunConnection("Example Dial-Up")
        .Domain("dialup.example.com")
        .Netblock("10.20.0.0", 16)
        .Security(kSecurityStartTls)
        .Stored("Old Name", 0);
}

std::vector<std::string> Names(const ProviderList& list) {
    std::vector<std::string> names;
    for (const Provider& p : list)
        names.push_back(p.name);
    return names;
}

} // namespace

// Port 25 and netblock size 32 are defaults other than zero, so a record that is merely zeroed
// fails here. Filled() uses 587 and 16 instead, which lets the copy test notice if either value is
// dropped.
TEST(ProviderTest, DefaultRecord) {
    const Provider p;
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.sequence, 0u);
    EXPECT_EQ(p.server, "");
    EXPECT_EQ(p.port, 25u);
    EXPECT_EQ(p.scope, 0);
    EXPECT_EQ(p.autoSelType, 0);
    EXPECT_EQ(p.dunConnection, "");
    EXPECT_EQ(p.domain, "");
    EXPECT_EQ(p.netblock, "");
    EXPECT_EQ(p.netblockSize, 32u);
    EXPECT_EQ(p.security, kSecurityNone);
    EXPECT_EQ(p.storedName, "");
    EXPECT_EQ(p.storedScope, 0);
}

TEST(ProviderTest, CopyAndAssignmentCarryEveryField) {
    const Provider original = Filled();
    const Provider copy(original);
    ExpectSameProvider(copy, original);

    // Starting from a default record makes this go through the assignment operator. Writing the
    // value in the declaration would call the copy constructor again.
    Provider assigned;
    assigned = original;
    ExpectSameProvider(assigned, original);

    // The stored name and scope travel with the copy, so saving it finds the old key.
    EXPECT_EQ(assigned.storedName, "Old Name");

    // Self-assignment must not clear the record before reading from it. The reference hides from
    // the compiler that both sides are one object, and the result is compared with original, since
    // comparing self with itself would prove nothing.
    Provider self = Filled();
    const Provider& alias = self;
    self = alias;
    ExpectSameProvider(self, original);
}

TEST(ProviderTest, CompareProviders) {
    struct Case {
        const char* name;
        Provider a;
        Provider b;
        int expected;
    };
    // Two rows guard against signed comparison. As a signed number 4294967295 would be -1 and sort
    // before 0, and as a signed char the byte E9 would be negative and sort before "z". Names
    // compare by byte value, so "B" (0x42) comes before "a" (0x61).
    const Case cases[] = {
        {"lower sequence first", Make("z", 1), Make("a", 2), -1},
        {"sequence is unsigned", Make("a", 4294967295u), Make("b", 0), 1},
        {"equal sequence: by name", Make("a", 3), Make("b", 3), -1},
        {"upper case before lower case", Make("a", 0), Make("B", 0), 1},
        {"prefix first", Make("Net", 0), Make("Net2", 0), -1},
        {"high bytes after ASCII", Make("\xe9", 0), Make("z", 0), 1},
        {"identical", Make("Same", 5), Make("Same", 5), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareProviders(c.a, c.b), c.expected) << c.name;
        // Swapping the arguments must give the exact opposite, so the order does not depend on
        // which record is passed first. The results are exactly -1, 0 or 1, not just any negative
        // or positive number.
        EXPECT_EQ(CompareProviders(c.b, c.a), -c.expected) << c.name << " (swapped)";
    }
}

TEST(ProviderTest, OrderedInsertionGivesTheLoadedOrder) {
    struct Case {
        const char* name;
        std::vector<Provider> inserted;
        std::vector<std::string> expected;
    };
    // In the first row the list grows as two, then zero two, then zero one two. This covers
    // insertion into an empty list, at the front and in the middle; the last row covers appending.
    const Case cases[] = {
        {"sequence 2, 0, 1",
         {Make("two", 2), Make("zero", 0), Make("one", 1)},
         {"zero", "one", "two"}},
        {"equal sequences by name", {Make("b", 5), Make("a", 5), Make("c", 1)}, {"c", "a", "b"}},
        {"largest sequence last", {Make("max", 4294967295u), Make("min", 0)}, {"min", "max"}},
        {"already ordered", {Make("a", 0), Make("b", 1), Make("c", 2)}, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        ProviderList list;
        for (const Provider& p : c.inserted)
            InsertProviderInOrder(list, p);
        EXPECT_EQ(Names(list), c.expected) << c.name;
    }
}

// CompareProviders finds both records named Same equal, so the server serves only to tell them
// apart afterwards.
TEST(ProviderTest, EqualRecordGoesAfterThoseAlreadyPresent) {
    ProviderList list;
    Provider first = Make("Same", 1);
    first.server = "first.example.com";
    Provider second = Make("Same", 1);
    second.server = "second.example.com";
    // The return value is the index where the record landed. Later takes 0 in the empty list,
    // first takes 0 and moves Later to 1, and second goes past its equal to 1, which leaves Later
    // at 2.
    EXPECT_EQ(InsertProviderInOrder(list, Make("Later", 2)), 0);
    EXPECT_EQ(InsertProviderInOrder(list, first), 0);
    EXPECT_EQ(InsertProviderInOrder(list, second), 1);
    // The size is asserted first because the lines below index up to 2.
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_EQ(list[0].server, "first.example.com");
    EXPECT_EQ(list[1].server, "second.example.com");
    EXPECT_EQ(list[2].name, "Later");
}
