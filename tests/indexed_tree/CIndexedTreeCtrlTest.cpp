// The indexed tree control: sibling positions and the sibling at a position,
// and its one-item cache across the changes the Providers page makes.
#include "General/ui/CIndexedTreeCtrl.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CDialog.h"
#include "tests/ui/TestTemplates.h"
#include "tests/ui/UiEnvironment.h"

#include <gtest/gtest.h>

namespace {

class Host : public CDialog {
public:
    Host() : CDialog(uitest::ControlsTemplate()) {}
    CIndexedTreeCtrl tree;

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 201, tree); }
};

class CIndexedTreeCtrlTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Create(nullptr));
        CIndexedTreeCtrl& t = host.tree;
        user = t.InsertItem("User Providers", 0, 0);
        shared = t.InsertItem("Shared Providers", 1, 1);
        for (const char* name : {"a", "b", "c"})
            kids.push_back(t.InsertItem(name, 2, 2, user));
        sharedKid = t.InsertItem("s", 2, 2, shared);
    }
    void TearDown() override { host.DestroyWindow(); }

    Host host;
    HTREEITEM user = nullptr, shared = nullptr, sharedKid = nullptr;
    std::vector<HTREEITEM> kids;
};

TEST_F(CIndexedTreeCtrlTest, PositionsAmongSiblings) {
    CIndexedTreeCtrl& t = host.tree;
    EXPECT_EQ(2, t.GetSiblingIndex(kids[2]));
    EXPECT_EQ(0, t.GetSiblingIndex(kids[0]));
    EXPECT_EQ(1, t.GetSiblingIndex(shared)) << "a root item among the root items";
    EXPECT_EQ(0, t.GetSiblingIndex(sharedKid));
    EXPECT_EQ(-1, t.GetSiblingIndex(nullptr));

    EXPECT_EQ(kids[0], t.GetFirstSibling(kids[2]));
    EXPECT_EQ(user, t.GetFirstSibling(shared));
    EXPECT_EQ(nullptr, t.GetFirstSibling(nullptr));

    EXPECT_EQ(kids[0], t.GetSiblingAt(kids[1], 0));
    EXPECT_EQ(kids[2], t.GetSiblingAt(kids[0], 2));
    EXPECT_EQ(nullptr, t.GetSiblingAt(kids[0], 3)) << "beyond the last sibling";
    EXPECT_EQ(nullptr, t.GetSiblingAt(kids[0], -1));
    EXPECT_EQ(shared, t.GetSiblingAt(user, 1));
    EXPECT_EQ(nullptr, t.GetSiblingAt(nullptr, 0));
}

TEST_F(CIndexedTreeCtrlTest, CacheFollowsTheItemAskedAbout) {
    CIndexedTreeCtrl& t = host.tree;
    EXPECT_EQ(2, t.GetSiblingIndex(kids[2]));
    // Asking about another item of another level must not reuse the cached
    // first sibling or index.
    EXPECT_EQ(0, t.GetSiblingIndex(sharedKid));
    EXPECT_EQ(sharedKid, t.GetSiblingAt(sharedKid, 0));
    EXPECT_EQ(1, t.GetSiblingIndex(kids[1]));
    EXPECT_EQ(kids[0], t.GetSiblingAt(kids[1], 0));

    // The Providers page's reorder: the cached item is deleted (after a reset)
    // and a new item put in its place; the new item's index is counted afresh.
    t.ResetIndexCache();
    t.DeleteItem(kids[1]);
    HTREEITEM moved = t.InsertItem("b", 2, 2, user, TVI_FIRST);
    EXPECT_EQ(0, t.GetSiblingIndex(moved));
    EXPECT_EQ(1, t.GetSiblingIndex(kids[0]));
    EXPECT_EQ(2, t.GetSiblingIndex(kids[2]));

    // Refilled tree: after ResetIndexCache nothing of the old tree is used.
    t.DeleteAllItems();
    t.ResetIndexCache();
    HTREEITEM root = t.InsertItem("only", 0, 0);
    EXPECT_EQ(0, t.GetSiblingIndex(root));
    EXPECT_EQ(root, t.GetSiblingAt(root, 0));
    EXPECT_EQ(-1, t.GetSiblingIndex(kids[2])) << "an item of the old tree is on no level";
}

} // namespace
