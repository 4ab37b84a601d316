// The ordered set: element order of the string and pointer instances, insertion
// and removal, lookups, and the merge operations.
#include "General/KySet.h"
#include "General/KyString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using StringSet = KySet<KyString>;

// Adds one text at a time, so the order and the repeats of the list given are the set's to sort
// out.
StringSet MakeSet(const std::vector<std::string>& texts) {
    StringSet set;
    for (const std::string& text : texts)
        set.Add(KyString(text));
    return set;
}

// Reads by position, so the result shows the order the set itself keeps.
std::vector<std::string> Texts(const StringSet& set) {
    std::vector<std::string> texts;
    for (int i = 0; i < set.GetSize(); ++i)
        texts.push_back(set.GetAt(i).Text());
    return texts;
}

struct Thread {}; // stands in for the transfer threads a pointer set holds

} // namespace

// The results are exactly -1, 0 or 1, not a difference of bytes. The byte e9 is 233 unsigned but
// -23 as a signed char, which would put it before z.
TEST(KyStringTest, ComparesBytesAsUnsignedCharacters) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"", "", 0},         {"abc", "abc", 0},
        {"B", "a", -1},      {"a", "B", 1},
        {"ab", "abc", -1},   {"", "a", -1},
        {"z", "\xe9", -1}, // a byte above 127 sorts after every ASCII letter
        {"\x80", "\x7f", 1}, {"Local Area Network", "local area network", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KyString::Compare(KyString(c.a), KyString(c.b)), c.expected)
            << '"' << c.a << "\" vs \"" << c.b << '"';
        // Swapped operands must give the opposite sign, or the place of an element in a set would
        // depend on which side it was compared from.
        EXPECT_EQ(KyString::Compare(KyString(c.b), KyString(c.a)), -c.expected);
    }
}

TEST(KyStringTest, ComparisonStopsAtTheFirstNul) {
    // The length 4 keeps the zero and the x in the std::string; what follows the zero does not
    // count.
    EXPECT_EQ(KyString(std::string("ab\0x", 4)), KyString("ab"));
    EXPECT_EQ(KyString(static_cast<const char*>(nullptr)), KyString(""));
}

// The original is assigned after the copy was made; text shared between the two would change in
// both.
TEST(KyStringTest, CopiesAreIndependent) {
    KyString original("10.0.0.5");
    KyString copy(original);
    original = KyString("127.0.0.1");
    EXPECT_EQ(copy.Text(), "10.0.0.5");
}

TEST(KySetTest, StringSetKeepsByteOrderAndLetterCase) {
    struct Case {
        const char* name;
        std::vector<std::string> added;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"upper case before lower case", {"b", "B", "a"}, {"B", "a", "b"}},
        {"a prefix sorts first", {"abc", "ab", "a"}, {"a", "ab", "abc"}},
        {"high bytes after ASCII", {"\xe9", "z", "A"}, {"A", "z", "\xe9"}},
        {"duplicates are dropped", {"x", "y", "x", "y", "x"}, {"x", "y"}},
        {"case variants are distinct",
         {"Local Area Network", "LOCAL AREA NETWORK", "Local Area Network"},
         {"LOCAL AREA NETWORK", "Local Area Network"}},
        {"dotted addresses in text order",
         {"127.0.0.1", "10.0.0.5", "192.168.1.20", "10.0.0.5"},
         {"10.0.0.5", "127.0.0.1", "192.168.1.20"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(MakeSet(c.added)), c.expected) << c.name;
}

TEST(KySetTest, PointerSetOrdersByUnsignedAddress) {
    // Addresses on both sides of the sign bit: a signed comparison would put the
    // high one first.
    const std::uintptr_t high = (std::uintptr_t(1) << (sizeof(void*) * 8 - 1)) + 0x1000;
    // These addresses are only compared, never followed, so nothing has to exist there. With
    // 64-bit pointers the high one is 0x8000000000001000, negative if read as signed.
    Thread* low = reinterpret_cast<Thread*>(std::uintptr_t(0x1000));
    Thread* top = reinterpret_cast<Thread*>(high);
    KySet<Thread*> set;
    set.Add(top);
    set.Add(low);
    // A null pointer is an element like the others, and as address zero it sorts first.
    set.Add(nullptr);
    ASSERT_EQ(set.GetSize(), 3);
    EXPECT_EQ(set.GetAt(0), nullptr);
    EXPECT_EQ(set.GetAt(1), low);
    EXPECT_EQ(set.GetAt(2), top);
    EXPECT_EQ(set.Find(top), 2);
}

// The set does not count how often an element was added: the second Add changes nothing, one
// Remove takes the element out, and the next reports that there was nothing to remove.
TEST(KySetTest, SameThreadAddedTwiceAndRemovedOnceLeavesTheSetEmpty) {
    Thread thread;
    KySet<Thread*> running;
    running.Add(&thread);
    running.Add(&thread);
    EXPECT_EQ(running.GetSize(), 1);
    EXPECT_TRUE(running.Remove(&thread));
    EXPECT_EQ(running.GetSize(), 0);
    EXPECT_FALSE(running.Remove(&thread));
}

TEST(KySetTest, FindGivesThePositionOrMinusOne) {
    const StringSet empty;
    EXPECT_EQ(empty.Find(KyString("a")), -1);
    EXPECT_FALSE(empty.Contains(KyString("a")));

    const StringSet set = MakeSet({"b", "d", "f"});
    struct Case {
        const char* value;
        int expected;
    };
    // The absent values fall before the first element, between two and after the last. D, a
    // smaller byte than b, is not found as d.
    const Case cases[] = {{"b", 0}, {"d", 1}, {"f", 2}, {"a", -1}, {"c", -1}, {"g", -1}, {"D", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(set.Find(KyString(c.value)), c.expected) << c.value;
        EXPECT_EQ(set.Contains(KyString(c.value)), c.expected >= 0) << c.value;
    }
}

TEST(KySetTest, RemoveAndRemoveAtKeepTheRestInOrder) {
    StringSet set = MakeSet({"a", "b", "c", "d"});
    // Removing an absent value answers false and leaves the elements as they are.
    EXPECT_FALSE(set.Remove(KyString("x")));
    EXPECT_EQ(Texts(set), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(set.Remove(KyString("b")));
    EXPECT_EQ(Texts(set), (std::vector<std::string>{"a", "c", "d"}));

    // The relay drops one address that Find located.
    set.RemoveAt(set.Find(KyString("d")));
    // Find gave position 2 in a, c, d, so the last element went.
    EXPECT_EQ(Texts(set), (std::vector<std::string>{"a", "c"}));
    set.RemoveAt(0);
    EXPECT_EQ(Texts(set), (std::vector<std::string>{"c"}));
}

TEST(KySetTest, RemoveAllEmptiesAndTheSetIsUsableAgain) {
    StringSet set;
    set.RemoveAll(); // harmless on an empty set
    EXPECT_EQ(set.GetSize(), 0);

    set = MakeSet({"a", "b"});
    set.RemoveAll();
    EXPECT_EQ(set.GetSize(), 0);
    // A look-up after RemoveAll must not find elements left from before.
    EXPECT_EQ(set.Find(KyString("a")), -1);
    set.Add(KyString("c"));
    set.Add(KyString("a"));
    EXPECT_EQ(Texts(set), (std::vector<std::string>{"a", "c"}));
}

// The copy is made before the edits and must keep a and b, while the assignment comes after them
// and takes b and c.
TEST(KySetTest, CopyHasTheSameElementsAndIsIndependent) {
    StringSet original = MakeSet({"b", "a"});
    StringSet copy(original);
    original.Add(KyString("c"));
    original.Remove(KyString("a"));
    EXPECT_EQ(Texts(copy), (std::vector<std::string>{"a", "b"}));

    StringSet assigned;
    assigned = original;
    EXPECT_EQ(Texts(assigned), (std::vector<std::string>{"b", "c"}));
}

// Runs the same random edits on the set and on a std::set and compares the two after each step.
// The fixed seed gives the same edits in each run, so a failing step can be reached again.
TEST(KySetTest, StaysStrictlyAscendingUnderRandomEdits) {
    std::mt19937 random(12345);
    StringSet set;
    std::set<std::string> model; // std::string's order is unsigned byte order too
    for (int step = 0; step < 2000; ++step) {
        // Twelve letters, a to l, are few enough that adds often meet a letter already there and
        // removals find some present and some absent.
        const std::string value(1, static_cast<char>('a' + random() % 12));
        switch (random() % 3) {
        case 0:
            set.Add(KyString(value));
            model.insert(value);
            break;
        case 1:
            // The model's erase returns 0 or 1, so this also checks the answer of Remove.
            EXPECT_EQ(set.Remove(KyString(value)), model.erase(value) == 1);
            break;
        default:
            // An empty set has no position to remove, and the remainder by a size of zero would be
            // undefined.
            if (set.GetSize() > 0) {
                const int index = static_cast<int>(random() % set.GetSize());
                // The model goes first: after RemoveAt the position holds the next element, or
                // none.
                model.erase(set.GetAt(index).Text());
                set.RemoveAt(index);
            }
        }
        // Stops at the first difference, since the steps after it would only repeat the failure.
        ASSERT_EQ(Texts(set), std::vector<std::string>(model.begin(), model.end())) << step;
    }
}

TEST(KySetTest, MergeOperations) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        V left;
        V right;
        V intersection;
        V unionOf;
    };
    const Case cases[] = {
        {"overlapping",
         {"a", "c", "e", "g"},
         {"b", "c", "g", "h"},
         {"c", "g"},
         {"a", "b", "c", "e", "g", "h"}},
        {"disjoint", {"a", "b"}, {"c", "d"}, {}, {"a", "b", "c", "d"}},
        {"interleaved", {"b", "d"}, {"a", "c", "e"}, {}, {"a", "b", "c", "d", "e"}},
        {"left exhausted first", {"a"}, {"a", "b", "c"}, {"a"}, {"a", "b", "c"}},
        {"right exhausted first", {"a", "b", "c"}, {"a"}, {"a"}, {"a", "b", "c"}},
        {"empty left", {}, {"a", "b"}, {}, {"a", "b"}},
        {"empty right", {"a", "b"}, {}, {}, {"a", "b"}},
        {"equal", {"a", "b"}, {"a", "b"}, {"a", "b"}, {"a", "b"}},
    };
    // Each row is checked through the operations that return a new set and through those that
    // change the set they are called on; the two forms must agree.
    for (const Case& c : cases) {
        const StringSet left = MakeSet(c.left);
        const StringSet right = MakeSet(c.right);

        EXPECT_EQ(left.Intersects(right), !c.intersection.empty()) << c.name;
        EXPECT_EQ(Texts(left.Intersection(right)), c.intersection) << c.name;
        EXPECT_EQ(Texts(left.Union(right)), c.unionOf) << c.name;
        // The operations that return a new set must leave both operands as they were.
        EXPECT_EQ(Texts(left), c.left) << c.name << ": operand changed";
        EXPECT_EQ(Texts(right), c.right) << c.name << ": operand changed";

        // Works on a copy, because IntersectWith changes its set and left is needed again below.
        StringSet narrowed = left;
        narrowed.IntersectWith(right);
        EXPECT_EQ(Texts(narrowed), c.intersection) << c.name;

        StringSet widened = left;
        // UnionWith returns the set itself, not a copy, so that calls can be chained.
        EXPECT_EQ(&widened.UnionWith(right), &widened);
        EXPECT_EQ(Texts(widened), c.unionOf) << c.name;
    }
}

// Target and operand are one set here; a merge that wrote into the target while still reading the
// operand could lose or repeat elements.
TEST(KySetTest, MergingASetWithItselfChangesNothing) {
    StringSet set = MakeSet({"a", "b"});
    set.UnionWith(set);
    set.IntersectWith(set);
    EXPECT_EQ(Texts(set), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(set.Intersects(set));
}
