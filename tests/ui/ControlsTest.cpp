// Controls as the dialogs use them: the sorted drop-down list with prefix
// selection, the tree view with its navigation and notifications, the up-down
// control's deltas, and the image list's transparent colour.
#include "platform/ui/CComboBox.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CImageList.h"
#include "platform/ui/CSpinButtonCtrl.h"
#include "platform/ui/CTreeCtrl.h"
#include "platform/ui/Icons.h"
#include "platform/ui/UiDriver.h"
#include "tests/ui/TestTemplates.h"
#include "tests/ui/UiEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Records the notifications its controls send.
class ControlsDialog : public CDialog {
public:
    ControlsDialog() : CDialog(uitest::ControlsTemplate()) {}

    // A null handle stands for no selected item, as before the first selection or after the
    // selected item is deleted.
    struct Selection {
        HTREEITEM before, after;
    };
    std::vector<Selection> selections;
    std::vector<HTREEITEM> doubleClicks;
    std::vector<int> deltas;
    int comboChanges = 0;
    // Handed back as the answer to UDN_DELTAPOS: zero lets the step happen, anything else refuses
    // it.
    LRESULT refuseDelta = 0;

    // The casts in these three accessors are unchecked. They rely on the template giving each ID a
    // control of that class, and on the dialog having been created.
    CComboBox& Combo() { return *static_cast<CComboBox*>(GetDlgItem(200)); }
    CTreeCtrl& Tree() { return *static_cast<CTreeCtrl*>(GetDlgItem(201)); }
    CSpinButtonCtrl& Spin() { return *static_cast<CSpinButtonCtrl*>(GetDlgItem(202)); }

protected:
    void OnComboChange() { ++comboChanges; }
    void OnSelChanged(NMHDR* header, LRESULT* result) {
        // NMTREEVIEW begins with its NMHDR, so the header pointer can be cast to the whole
        // structure. That holds only for tree notifications that carry one, which is why the map
        // ties this handler to TVN_SELCHANGED.
        auto* nm = reinterpret_cast<NMTREEVIEW*>(header);
        selections.push_back({nm->itemOld.hItem, nm->itemNew.hItem});
        *result = 0;
    }
    void OnDoubleClick(NMHDR*, LRESULT* result) {
        // Reads the tree's selection at the moment of the notification, which shows whether the
        // click had already moved it.
        doubleClicks.push_back(Tree().GetSelectedItem());
        *result = 1; // handled: no expanding
    }
    void OnDeltaPos(NMHDR* header, LRESULT* result) {
        // Recorded before the answer is given, so refused steps appear in the list too.
        deltas.push_back(reinterpret_cast<NMUPDOWN*>(header)->iDelta);
        *result = refuseDelta;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ControlsDialog, CDialog)
    MapControl(CBN_SELCHANGE, 200, &ControlsDialog::OnComboChange),
        MapNotify(TVN_SELCHANGED, 201, &ControlsDialog::OnSelChanged),
        MapNotify(NM_DBLCLK, 201, &ControlsDialog::OnDoubleClick),
        MapNotify(UDN_DELTAPOS, 202, &ControlsDialog::OnDeltaPos),
END_MESSAGE_MAP()

class ControlsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(nullptr));
        dialog.ShowWindow(SW_SHOW);
    }
    void TearDown() override { dialog.DestroyWindow(); }
    ControlsDialog dialog;
};

TEST_F(ControlsTest, SortedListSelectsByPrefixWithoutLetterCase) {
    CComboBox& combo = dialog.Combo();
    // Sorting ignores case and puts '<' before the letters. "Alpha" and "alpha" differ only in
    // case, and both are kept, at 1 and 2.
    for (const char* name : {"zeta", "Alpha", "beta", "<AutoDetect>", "alpha"})
        combo.AddString(name);
    std::vector<std::string> order;
    for (int i = 0; i < combo.GetCount(); ++i)
        order.push_back(combo.GetLBText(i));
    EXPECT_EQ((std::vector<std::string>{"<AutoDetect>", "Alpha", "alpha", "beta", "zeta"}), order);
    EXPECT_EQ(CB_ERR, combo.GetCurSel()) << "a new list has no selection";

    // -1 searches from the top and finds "Alpha" at 1. Starting after 1, the same prefix finds
    // "alpha" at 2.
    EXPECT_EQ(1, combo.SelectString(-1, "AL"));
    EXPECT_EQ(2, combo.SelectString(1, "al")) << "the search starts after startAfter";
    EXPECT_EQ(CB_ERR, combo.SelectString(-1, "gamma"));
    EXPECT_EQ(2, combo.GetCurSel()) << "a failed search keeps the selection";
    // FindString only looks and does not select, so the entry at 2 is still the dialog's text on
    // the next line.
    EXPECT_EQ(0, combo.FindString(-1, "")) << "the empty prefix matches the first entry";
    EXPECT_EQ("alpha", dialog.GetDlgItemText(200));
    EXPECT_EQ(0, dialog.comboChanges) << "changes by the program notify nothing";

    // Acts as the user would, so unlike SelectString it sends CBN_SELCHANGE. Index 4 is "zeta",
    // the last of the five entries.
    combo.ChooseByUser(4);
    EXPECT_EQ(1, dialog.comboChanges);
    EXPECT_EQ("zeta", dialog.GetDlgItemText(200));
    combo.ResetContent();
    EXPECT_EQ(0, combo.GetCount());
    EXPECT_EQ(CB_ERR, combo.GetCurSel());
}

TEST_F(ControlsTest, TreeNavigationInsertionAndSelectionNotifications) {
    CTreeCtrl& tree = dialog.Tree();
    HTREEITEM user = tree.InsertItem("User Providers", 0, 0);
    HTREEITEM shared = tree.InsertItem("Shared Providers", 1, 1);
    // The three children are added out of order: b first, a ahead of it through TVI_FIRST, then c
    // after b. The siblings must read a, b, c.
    HTREEITEM b = tree.InsertItem("b", 2, 2, user);
    HTREEITEM a = tree.InsertItem("a", 2, 2, user, TVI_FIRST);
    HTREEITEM c = tree.InsertItem("c", 2, 2, user, b);
    tree.Expand(user, TVE_EXPAND);

    EXPECT_EQ(user, tree.GetRootItem());
    EXPECT_EQ(shared, tree.GetNextSiblingItem(user));
    EXPECT_EQ(nullptr, tree.GetNextSiblingItem(shared));
    EXPECT_EQ(nullptr, tree.GetParentItem(user));
    EXPECT_EQ(a, tree.GetChildItem(user));
    EXPECT_EQ(b, tree.GetNextSiblingItem(a));
    EXPECT_EQ(c, tree.GetNextSiblingItem(b));
    EXPECT_EQ(user, tree.GetParentItem(c));
    EXPECT_EQ(nullptr, tree.GetChildItem(shared));
    EXPECT_TRUE(tree.IsExpanded(user));
    // Both start at -1, so a call that reports success without writing the image would fail the
    // check for 1.
    int image = -1, selected = -1;
    ASSERT_TRUE(tree.GetItemImage(shared, image, selected));
    EXPECT_EQ(1, image);
    EXPECT_EQ("c", tree.GetItemText(c));
    // The count covers all levels: two root items and three children.
    EXPECT_EQ(5u, tree.GetCount());
    EXPECT_TRUE(dialog.selections.empty()) << "inserting selects nothing";

    ASSERT_TRUE(tree.SelectItem(b));
    // Asserted rather than expected, because the next lines index into the vector.
    ASSERT_EQ(1u, dialog.selections.size());
    EXPECT_EQ(nullptr, dialog.selections[0].before);
    EXPECT_EQ(b, dialog.selections[0].after);
    EXPECT_EQ(b, tree.GetSelectedItem());

    // Deleting the selected item reports that nothing is selected; its handle
    // is never handed out again.
    ASSERT_TRUE(tree.DeleteItem(b));
    ASSERT_EQ(2u, dialog.selections.size());
    EXPECT_EQ(nullptr, dialog.selections[1].after);
    EXPECT_EQ(nullptr, tree.GetSelectedItem());
    EXPECT_EQ(c, tree.GetNextSiblingItem(a));
    // Same text, parent and place as the deleted item, so only the handle can tell them apart. The
    // old handle must give empty text, not the new item's.
    HTREEITEM again = tree.InsertItem("b", 2, 2, user, a);
    EXPECT_NE(b, again);
    EXPECT_EQ("", tree.GetItemText(b));

    // Nothing was selected after the deletion, so finding c in the handler means the click
    // selected it before notifying.
    tree.DoubleClickByUser(c);
    EXPECT_EQ(std::vector<HTREEITEM>{c}, dialog.doubleClicks) << "selected before NM_DBLCLK";
    EXPECT_EQ(c, dialog.selections.back().after);

    ASSERT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(nullptr, tree.GetRootItem());
    EXPECT_EQ(0u, tree.GetCount());
}

TEST_F(ControlsTest, UpDownProposesDeltasInTheDefaultRange) {
    CSpinButtonCtrl& spin = dialog.Spin();
    int lower = 0, upper = 0;
    spin.GetRange(lower, upper);
    // The lower limit is greater than the upper, so moving up counts down: the up arrow proposes
    // -1 and the down arrow +1.
    EXPECT_EQ(100, lower);
    EXPECT_EQ(0, upper);

    spin.PressArrowByUser(TRUE);
    spin.PressArrowByUser(FALSE);
    // The second argument sets the size of the step, so this one proposes 5.
    spin.PressArrowByUser(FALSE, 5);
    ui::driver::PressKey(dialog.m_hWnd, VK_UP); // nobody has the focus yet: not the spin's
    spin.SetFocus();
    ui::driver::PressKey(dialog.m_hWnd, VK_UP);
    ui::driver::PressKey(dialog.m_hWnd, VK_DOWN);
    // Six actions but five deltas: the key pressed before SetFocus must leave no entry.
    EXPECT_EQ((std::vector<int>{-1, 1, 5, -1, 1}), dialog.deltas);

    dialog.refuseDelta = 1;
    // Read just before the refused step, since the earlier ones were accepted and may have moved
    // the position.
    const int before = spin.GetPos();
    spin.PressArrowByUser(FALSE);
    EXPECT_EQ(before, spin.GetPos()) << "a refused change leaves the position";
    EXPECT_EQ(6u, dialog.deltas.size());
}

// Two images 2 pixels wide: magenta is the transparent colour.
const char xpm[] = "/* XPM */\n"
                   "static const char* strip[] = {\n"
                   "\"4 2 2 1\",\n"
                   "\"m c #FF00FF\",\n"
                   "\"b c #0000FF\",\n"
                   "\"mbbm\",\n"
                   "\"bmmb\"};\n";

TEST(ImageListTest, CutsTheStripAndMakesTheMaskColourTransparent) {
    // strlen leaves out the closing null, so the resource holds the text alone.
    const ImageResource bitmap{147, reinterpret_cast<const unsigned char*>(xpm), std::strlen(xpm)};
    CImageList images;
    // The strip is 4 pixels wide and is cut every 2. Its top row "mbbm" becomes "mb" in image 0
    // and "bm" in image 1.
    ASSERT_TRUE(images.Create(bitmap, 2, 0, RGB(255, 0, 255)));
    ASSERT_EQ(2, images.GetImageCount());
    // The arguments are image, x and y. The shift leaves only the alpha byte, so the colour under
    // a transparent pixel does not matter.
    EXPECT_EQ(0u, images.GetPixel(0, 0, 0) >> 24) << "magenta is transparent";
    // Below the alpha byte the colour is in COLORREF order, with blue in bits 16 to 23, so opaque
    // blue is 0xFFFF0000 and not 0xFF0000FF.
    EXPECT_EQ(0xFFFF0000u, images.GetPixel(0, 1, 0)) << "blue stays, opaque";
    EXPECT_EQ(0xFFFF0000u, images.GetPixel(1, 0, 0));
    EXPECT_EQ(0u, images.GetPixel(1, 1, 0) >> 24);

    CImageList broken;
    // A single byte is no image, and Create must report that by returning false.
    EXPECT_FALSE(broken.Create(ImageResource{1, reinterpret_cast<const unsigned char*>("x"), 1}, 2,
                               0, RGB(255, 0, 255)));
}

TEST(IconTest, BigAndSmallIconsOfAWindow) {
    const ImageResource image{128, reinterpret_cast<const unsigned char*>(xpm), std::strlen(xpm)};
    // The source is only 4 by 2 pixels; the icon must come out at the size asked for, here 32
    // wide.
    HICON big = LoadIconResource(image, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    HICON small = LoadIconResource(image, GetSystemMetrics(SM_CXSMICON), 16);
    ASSERT_NE(nullptr, big);
    int cx = 0, cy = 0;
    ASSERT_TRUE(GetIconSize(big, cx, cy));
    EXPECT_EQ(32, cx);
    ASSERT_TRUE(GetIconSize(small, cx, cy));
    EXPECT_EQ(16, cy);
    // A resource without data gives a null handle.
    EXPECT_EQ(nullptr, LoadIconResource(ImageResource{}, 32, 32));

    ControlsDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    // SetIcon returns the icon its slot held before. Big and small are separate slots, so the
    // first call for each returns null.
    EXPECT_EQ(nullptr, dialog.SetIcon(big, TRUE));
    EXPECT_EQ(nullptr, dialog.SetIcon(small, FALSE));
    EXPECT_EQ(big, dialog.GetIcon(TRUE));
    EXPECT_EQ(small, dialog.GetIcon(FALSE));
    EXPECT_EQ(big, dialog.SetIcon(small, TRUE)) << "the icon set before";
    dialog.DestroyWindow();
}

} // namespace
