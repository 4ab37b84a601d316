// The report list as a window uses it: columns and rows by index, texts that
// follow their rows when rows come and go above them, the selection by the user
// (click, Ctrl+click) and by the program with its notifications, column widths
// that fit their texts, and the clipboard's text.
#include "platform/ui/CDialog.h"
#include "platform/ui/CListCtrl.h"
#include "platform/ui/Clipboard.h"
#include "tests/ui/UiEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs CListCtrl inside a real modeless dialog, so selection changes travel as notifications
// through the message map to ListDialog's counters. The fixture creates and shows the dialog
// before a test and destroys it afterwards, so a test starts with empty lists and counters at
// zero. Fill supplies columns and rows, and Selected and Column read the list back for comparison.
// No message loop is pumped, so the counter checks rely on notifications arriving before the list
// call returns. The clipboard test stands apart and needs no window.
constexpr DWORD kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT |
                        LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;

// The two lists differ in LVS_SINGLESEL, so the same steps can be run against both selection
// rules.
const ControlTemplate kControls[] = {
    {"ListView", "", 300, kList, 7, 7, 200, 80},
    {"ListView", "", 301, kList | LVS_SINGLESEL, 7, 90, 200, 60},
};

const DialogTemplate& ListTemplate() {
    // Static, because the function hands out a reference that must outlive the call.
    static const DialogTemplate t{4010, "Lists", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                  214,  157,     kControls};
    return t;
}

// Counts the selection changes each list reports.
class ListDialog : public CDialog {
public:
    ListDialog() : CDialog(ListTemplate()) {}

    // The cast is unchecked, so the id must be that of a list in the template, 300 or 301.
    CListCtrl& List(int id) { return *static_cast<CListCtrl*>(GetDlgItem(id)); }
    int changes300 = 0;
    int changes301 = 0;

protected:
    void OnChanged300(NMHDR* header, LRESULT*) {
        // The notification names no single row; a handler that wants to know what changed has to
        // read the selection again.
        EXPECT_EQ(-1, reinterpret_cast<NMLISTVIEW*>(header)->iItem);
        ++changes300;
    }
    void OnChanged301(NMHDR*, LRESULT*) { ++changes301; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ListDialog, CDialog)
    MapNotify(LVN_ITEMCHANGED, 300, &ListDialog::OnChanged300),
        MapNotify(LVN_ITEMCHANGED, 301, &ListDialog::OnChanged301),
END_MESSAGE_MAP()

class ListCtrlTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(nullptr));
        dialog.ShowWindow(SW_SHOW);
    }
    void TearDown() override { dialog.DestroyWindow(); }

    // Three columns and the rows "r0".."r<n-1>", each "rN a" and "rN b" beside.
    void Fill(CListCtrl& list, int rows) {
        list.InsertColumn(0, "Name");
        list.InsertColumn(1, "A");
        list.InsertColumn(2, "B", LVCFMT_RIGHT);
        for (int i = 0; i < rows; ++i) {
            const std::string name = "r" + std::to_string(i);
            ASSERT_EQ(i, list.InsertItem(i, name));
            list.SetItemText(i, 1, name + " a");
            list.SetItemText(i, 2, name + " b");
        }
    }
    static std::vector<int> Selected(const CListCtrl& list) {
        std::vector<int> rows;
        for (int i = list.GetNextItem(-1, LVNI_SELECTED); i != -1;
             i = list.GetNextItem(i, LVNI_SELECTED))
            rows.push_back(i);
        return rows;
    }
    static std::vector<std::string> Column(const CListCtrl& list, int column) {
        std::vector<std::string> texts;
        for (int i = 0; i < list.GetItemCount(); ++i)
            texts.push_back(list.GetItemText(i, column));
        return texts;
    }

    ListDialog dialog;
};

TEST_F(ListCtrlTest, RowsAndColumnsByIndexKeepTheirTextsWhenOthersComeAndGo) {
    CListCtrl& list = dialog.List(300);
    EXPECT_EQ(-1, list.InsertItem(0, "x")) << "a list without columns takes no rows";
    Fill(list, 3);
    EXPECT_EQ(3, list.GetColumnCount());
    EXPECT_EQ("B", list.GetColumnHeading(2));

    EXPECT_EQ(0, list.InsertItem(0, "top"));
    // There are four rows by now, "top" and r0 to r2, so index 99 is cut down to 4.
    EXPECT_EQ(4, list.InsertItem(99, "end")) << "past the end appends";
    EXPECT_EQ(2, list.InsertItem(2, "middle"));
    EXPECT_EQ((std::vector<std::string>{"top", "r0", "middle", "r1", "r2", "end"}),
              Column(list, 0));
    // r1 began at row 1 and was pushed down by "top" and "middle" to row 3, with its column texts
    // still attached.
    EXPECT_EQ("r1 b", list.GetItemText(3, 2));
    EXPECT_EQ("", list.GetItemText(2, 1)) << "a new row's other columns are empty";

    // A column put in the middle moves the texts on its right along.
    EXPECT_EQ(1, list.InsertColumn(1, "New"));
    EXPECT_EQ(4, list.GetColumnCount());
    EXPECT_EQ("A", list.GetColumnHeading(2));
    EXPECT_EQ("", list.GetItemText(1, 1));
    EXPECT_EQ("r0 a", list.GetItemText(1, 2));
    EXPECT_EQ("r0 b", list.GetItemText(1, 3));
    EXPECT_EQ(4, list.InsertColumn(50, "Last")) << "past the end appends";

    ASSERT_TRUE(list.DeleteItem(0));
    EXPECT_EQ("r0", list.GetItemText(0, 0)) << "the rows below move up";
    // Six rows less one leaves 0 to 4, so 5 is the first index out of range. The same holds for
    // column 5 below, after "Last" became column 4.
    EXPECT_FALSE(list.DeleteItem(5));
    EXPECT_FALSE(list.SetItemText(0, 5, "x"));
    EXPECT_FALSE(list.SetItemText(-1, 0, "x"));
    // Reading out of range gives an empty text, while writing there reports FALSE.
    EXPECT_EQ("", list.GetItemText(9, 0));
    EXPECT_EQ("", list.GetColumnHeading(7));

    ASSERT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(0, list.GetItemCount());
    EXPECT_EQ(-1, list.GetNextItem(-1, LVNI_ALL));
    EXPECT_EQ(0, dialog.changes300) << "nothing was selected";
}

TEST_F(ListCtrlTest, TheUserSelectsByClickAndCtrlClickAsTheStyleAllows) {
    const struct {
        int id;
        std::vector<int> afterCtrlClick; // row 1 clicked, then row 3 with Ctrl
    } lists[] = {
        {300, {1, 3}}, // several rows
        {301, {3}},    // LVS_SINGLESEL: one row at most
    };
    for (const auto& c : lists) {
        SCOPED_TRACE(c.id);
        CListCtrl& list = dialog.List(c.id);
        Fill(list, 5);
        // A reference, so the checks below see the counter as it stands after each click.
        int& changes = c.id == 300 ? dialog.changes300 : dialog.changes301;

        list.ClickItemByUser(1);
        EXPECT_EQ(std::vector<int>{1}, Selected(list));
        EXPECT_EQ(1, changes);
        list.ClickItemByUser(3, true);
        EXPECT_EQ(c.afterCtrlClick, Selected(list));
        // In the single-selection list the mark moves from row 1 to row 3, yet this counts as one
        // change, not as one off and one on.
        EXPECT_EQ(2, changes);
        EXPECT_EQ(c.afterCtrlClick.size(), list.GetSelectedCount());
        list.ClickItemByUser(4);
        EXPECT_EQ(std::vector<int>{4}, Selected(list)) << "a plain click selects only its row";
        EXPECT_EQ(LVIS_SELECTED, list.GetItemState(4, LVIS_SELECTED));
        EXPECT_EQ(0u, list.GetItemState(3, LVIS_SELECTED));
    }
}

TEST_F(ListCtrlTest, TheSelectionFollowsItsRowsAndEveryChangeIsReported) {
    CListCtrl& list = dialog.List(300);
    Fill(list, 4);
    // The arguments are the row, the new state and the mask of bits to change. A state of 0 with
    // the LVIS_SELECTED mask therefore clears the selection.
    ASSERT_TRUE(list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
    ASSERT_TRUE(list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_EQ(2, dialog.changes300) << "changes by the program are reported too";

    // Rows put above the selection push it down with its rows.
    list.InsertItem(0, "new");
    EXPECT_EQ((std::vector<int>{2, 3}), Selected(list));
    EXPECT_EQ("r1", list.GetItemText(2, 0));
    EXPECT_EQ(2, dialog.changes300) << "inserting changes no selection";

    // Deleting an unselected row reports nothing; a selected one, one change.
    ASSERT_TRUE(list.DeleteItem(4));
    EXPECT_EQ(2, dialog.changes300);
    ASSERT_TRUE(list.DeleteItem(3));
    EXPECT_EQ(std::vector<int>{2}, Selected(list));
    EXPECT_EQ(3, dialog.changes300);

    ASSERT_TRUE(list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_EQ(3u, list.GetSelectedCount()) << "row -1 stands for every row";
    EXPECT_TRUE(list.SetItemState(0, 0, 0)) << "a mask without LVIS_SELECTED changes nothing";
    EXPECT_EQ(3u, list.GetSelectedCount());
    ASSERT_TRUE(list.SetItemState(-1, 0, LVIS_SELECTED));
    EXPECT_EQ(0u, list.GetSelectedCount());
    // Three rows remain, so index 3 is just past the end.
    EXPECT_FALSE(list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED));
    // Taken afresh because the calls for row -1 above do not have their number of reports checked.
    // From here one report comes from selecting row 0 and one from deleting it.
    const int before = dialog.changes300;
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(before + 2, dialog.changes300) << "the selected row went with the rest";
    EXPECT_EQ(0u, list.GetSelectedCount());
}

TEST_F(ListCtrlTest, ColumnsFitTheirHeadingsAndTexts) {
    CListCtrl& list = dialog.List(300);
    list.InsertColumn(0, "Provider");
    list.InsertColumn(1, "X", LVCFMT_LEFT, 40);
    EXPECT_EQ(40, list.GetColumnWidth(1));
    // No width was given for column 0, so it starts at the width of its heading. This is the
    // baseline for the widening below.
    const int heading = list.GetColumnWidth(0);
    ASSERT_TRUE(list.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER));
    const int xHeading = list.GetColumnWidth(1);
    EXPECT_GT(heading, xHeading) << "each as wide as its heading";

    list.InsertItem(0, "a provider with a rather long name indeed");
    ASSERT_TRUE(list.SetColumnWidth(0, LVSCW_AUTOSIZE_USEHEADER));
    EXPECT_GT(list.GetColumnWidth(0), heading) << "widened to the long text";
    ASSERT_TRUE(list.SetColumnWidth(1, 200));
    EXPECT_EQ(200, list.GetColumnWidth(1));
    // The only row has no text in column 1, so its heading alone decides the width and the earlier
    // value must return exactly.
    ASSERT_TRUE(list.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER));
    EXPECT_EQ(xHeading, list.GetColumnWidth(1)) << "narrowed back to its heading";
    // Only columns 0 and 1 exist.
    EXPECT_FALSE(list.SetColumnWidth(2, 10));
}

TEST(ClipboardTest, HoldsTheTextCopiedLast) {
    // Tabs, line ends, quotes and a non-ASCII letter must all come back unchanged.
    const std::string text = "Time\tProvider\n12:00:01\tBüro \"Nord\"\n";
    ASSERT_TRUE(SetClipboardText(text));
    EXPECT_EQ(text, GetClipboardText());
    // A second copy replaces the first text and is not added to it.
    ASSERT_TRUE(SetClipboardText("second"));
    EXPECT_EQ("second", GetClipboardText());
}

} // namespace
