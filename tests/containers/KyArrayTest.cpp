// The plain array: caller's order, insertion and removal at positions, the growth
// rule of its storage, and the whole-array copy and append.
#include "General/KyArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the elements out through begin and end, so that one comparison checks both their order
// and their number.
std::vector<std::string> Items(const KyArray<std::string>& array) {
    return std::vector<std::string>(array.begin(), array.end());
}

KyArray<std::string> MakeArray(const std::vector<std::string>& items) {
    KyArray<std::string> array;
    for (const std::string& item : items)
        array.Add(item);
    return array;
}

} // namespace

// The list goes from c a to c a b, then first c a b, then first c x x a b. Each position counts in
// the list as the call before it left it.
TEST(KyArrayTest, KeepsTheCallersOrderThroughInsertAndRemove) {
    KyArray<std::string> array = MakeArray({"c", "a"});
    EXPECT_EQ(array.Add("b"), 2);
    array.InsertAt(0, "first");
    array.InsertAt(2, "x", 2);
    EXPECT_EQ(Items(array), (std::vector<std::string>{"first", "c", "x", "x", "a", "b"}));
    // The higher position goes first: taking out position 0 before it would move the two x down to
    // 1 and 2.
    array.RemoveAt(2, 2);
    array.RemoveAt(0);
    EXPECT_EQ(Items(array), (std::vector<std::string>{"c", "a", "b"}));
    array.SetAt(1, "A");
    array[2] = "B";
    EXPECT_EQ(Items(array), (std::vector<std::string>{"c", "A", "B"}));
    EXPECT_EQ(array.GetUpperBound(), 2);
}

TEST(KyArrayTest, InsertOrSetBeyondTheEndGrowsWithDefaultElements) {
    KyArray<int> array;
    // Inserting at 2 in an empty array makes three elements: positions 0 and 1 are filled with
    // int's default, zero.
    array.InsertAt(2, 7);
    ASSERT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array[0], 0);
    EXPECT_EQ(array[1], 0);
    EXPECT_EQ(array[2], 7);
    array.SetAtGrow(4, 9);
    ASSERT_EQ(array.GetSize(), 5);
    EXPECT_EQ(array[3], 0);
    EXPECT_EQ(array[4], 9);
}

// The element added lives in the storage that growth replaces, so its text has to be copied before
// the old storage goes. Twenty adds pass several growth steps.
TEST(KyArrayTest, AddingAnElementOfTheSameArraySurvivesGrowth) {
    KyArray<std::string> array = MakeArray({std::string(40, 'x')});
    for (int i = 0; i < 20; ++i)
        array.Add(array[0]);
    array.InsertAt(0, array[array.GetUpperBound()]);
    for (const std::string& item : array)
        EXPECT_EQ(item, std::string(40, 'x'));
}

// The step is an eighth of the size, held between 4 and 1024: 1 gives 0, raised to 4; 100 gives
// 12; 20000 gives 2500, cut to 1024.
TEST(KyArrayTest, StorageGrowsByAnEighthBetweenFourAnd1024) {
    struct Case {
        const char* name;
        int startSize; // set with SetSize from empty: exactly this capacity
        int expectedAfterAdd;
    };
    const Case cases[] = {
        {"first allocation is exact", 0, 1},
        {"small arrays grow by four", 1, 5},
        {"an eighth of the size", 100, 112},
        {"at most 1024", 20000, 21024},
    };
    for (const Case& c : cases) {
        KyArray<int> array;
        array.SetSize(c.startSize);
        EXPECT_EQ(array.GetCapacity(), c.startSize) << c.name;
        array.Add(1);
        EXPECT_EQ(array.GetCapacity(), c.expectedAfterAdd) << c.name;
    }

    KyArray<int> array;
    array.SetSize(100);
    // One step from 100 would reach only 112.
    array.SetSize(200); // more than one step: straight to the needed size
    EXPECT_EQ(array.GetCapacity(), 200);
}

TEST(KyArrayTest, RemoveAllAndSizeZeroFreeTheStorage) {
    KyArray<int> array;
    array.SetSize(10);
    array.RemoveAll();
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
    array.SetSize(3);
    array.SetSize(0);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_TRUE(array.IsEmpty());
    array.Add(5);
    EXPECT_EQ(array.GetSize(), 1);
}

TEST(KyArrayTest, CopyReplacesTheWholeArray) {
    const KyArray<std::string> source = MakeArray({"a", "b", "c"});
    KyArray<std::string> longer = MakeArray({"1", "2", "3", "4", "5"});
    longer.Copy(source);
    EXPECT_EQ(Items(longer), Items(source));

    KyArray<std::string> shorter = MakeArray({"1"});
    shorter = source;
    EXPECT_EQ(Items(shorter), Items(source));

    KyArray<std::string> copy(source);
    // A copy that shared storage with its source would show this change in source[0].
    copy[0] = "changed";
    EXPECT_EQ(source[0], "a");

    KyArray<std::string> empty;
    copy.Copy(empty);
    EXPECT_EQ(copy.GetSize(), 0);

    copy = source;
    // The reference names copy itself; an assignment that emptied its target first would lose the
    // elements.
    const KyArray<std::string>& self = copy;
    copy = self;
    EXPECT_EQ(Items(copy), Items(source));
}

// Append returns the position of the first element added, which is the old size, even when nothing
// is added.
TEST(KyArrayTest, AppendAddsTheOtherArrayInOrder) {
    KyArray<std::string> user = MakeArray({"u1", "u2"});
    const KyArray<std::string> shared = MakeArray({"s1", "s2", "s3"});
    EXPECT_EQ(user.Append(shared), 2);
    EXPECT_EQ(Items(user), (std::vector<std::string>{"u1", "u2", "s1", "s2", "s3"}));

    EXPECT_EQ(user.Append(KyArray<std::string>()), 5);
    EXPECT_EQ(user.GetSize(), 5);

    KyArray<std::string> twice = MakeArray({"a", "b"});
    // The source grows while it is read, so its size must be taken beforehand: two elements are
    // added, not an endless run.
    twice.Append(twice);
    EXPECT_EQ(Items(twice), (std::vector<std::string>{"a", "b", "a", "b"}));
}
