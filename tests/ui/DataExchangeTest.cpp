// Data exchange and validation: field by field in control order, stopping at
// the first failed check with its message, the focus on that field and its
// text selected; both directions; and a property sheet that refuses to leave a
// page (or close with OK) while the page's exchange fails.
#include "platform/ui/CButton.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CEdit.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/UiDriver.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/ui/TestTemplates.h"
#include "tests/ui/UiEnvironment.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace {

// Shared by the dialog and the EmptyName row, so the expected text cannot drift from the one
// shown.
const char* const kNameMessage = "Please enter a name.";

class FieldsDialog : public CDialog {
public:
    FieldsDialog() : CDialog(uitest::FieldsTemplate()) {}

    std::string name;
    unsigned port = 0;
    int secure = 0;
    // Counts the radio buttons of the group from 0; -1 means that none is checked.
    int choice = -1;
    std::string pick;
    unsigned size = 0;
    CComboBox combo;

protected:
    // Runs in both directions, and its order is the order of checking: with several bad fields,
    // only the first is reported. A failed check leaves the function at once, so later members
    // keep their old values.
    void DoDataExchange(CDataExchange* dx) override {
        // Attaches the member to its control. The exchange made while the dialog is created does
        // this, so SetUp can use combo right afterwards.
        DDX_Control(dx, 104, combo);
        DDX_Text(dx, 100, name);
        DDV_MaxChars(dx, name, 20);
        // Checked only when reading the dialog. The name starts empty, so checking while filling
        // would complain as soon as the dialog is created.
        if (dx->m_bSaveAndValidate && name.empty()) {
            AppMessageBox(kNameMessage, MB_ICONEXCLAMATION);
            dx->Fail();
        }
        DDX_Text(dx, 101, port);
        // Each check must directly follow the exchange of its own field, because a failure puts
        // the focus on the field exchanged last.
        DDV_MinMaxUInt(dx, port, 1, 65535);
        DDX_Check(dx, 102, secure);
        DDX_Radio(dx, 103, choice);
        DDX_CBString(dx, 104, pick);
        DDX_Text(dx, 107, size);
        // While the dialog is being filled, the range checks must let bad values pass: port and
        // size both start at 0, and Create still has to succeed.
        DDV_MinMaxUInt(dx, size, 1, 32);
    }
};

class DataExchangeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(nullptr));
        dialog.ShowWindow(SW_SHOW);
        // Sorted without letter case, these become "home", "Hotel", "Work" at 0, 1 and 2.
        dialog.combo.AddString("Work");
        dialog.combo.AddString("home");
        dialog.combo.AddString("Hotel");
    }
    void TearDown() override { dialog.DestroyWindow(); }

public:
    // Public, with FillValid, because the lambdas in the Refusal rows call it from outside the
    // class.
    void Type(int id, const std::string& text) { dialog.SetDlgItemText(id, text); }
    // Covers the three fields that have checks. A test can then spoil one of them and know which
    // check must fail.
    void FillValid() {
        Type(100, "Example");
        Type(101, "25");
        Type(107, "8");
    }

    FieldsDialog dialog;
    // Built with the fixture, before SetUp runs.
    MessageBoxAnswerer answerer;
};

TEST_F(DataExchangeTest, ValidFieldsAreReadInOrder) {
    FillValid();
    static_cast<CButton*>(dialog.GetDlgItem(102))->Click();
    // Button 105 is the second of the group, after 103, so choice becomes 1. Counting the combo
    // box 104 as well would give 2.
    static_cast<CButton*>(dialog.GetDlgItem(105))->Click();
    dialog.combo.ChooseByUser(dialog.combo.FindString(-1, "hotel"));

    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ("Example", dialog.name);
    EXPECT_EQ(25u, dialog.port);
    EXPECT_EQ(1, dialog.secure);
    EXPECT_EQ(1, dialog.choice) << "the combo box inside the group is not a radio button";
    EXPECT_EQ("Hotel", dialog.pick);
    EXPECT_EQ(8u, dialog.size);
    EXPECT_EQ(0u, answerer.Count());
}

// One bad entry: enter spoils a field of a valid dialog, message is the text expected in the box,
// and focus is the control that must end up with the focus.
struct Refusal {
    const char* name;
    std::function<void(DataExchangeTest&)> enter; // after FillValid
    std::string message;
    int focus;
    // gtest uses this to show the row in its output; without it, it would dump the bytes of the
    // structure.
    friend void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }
};

class RefusalTest : public DataExchangeTest, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, StopsAtFirstFailedFieldWithMessageFocusAndSelection) {
    const Refusal& row = GetParam();
    FillValid();
    Type(107, "99"); // also invalid, but after every field under test
    // Ticked so that reading it would turn secure into 1. The check box is exchanged after name
    // and port, so it must still be 0 at the end.
    static_cast<CButton*>(dialog.GetDlgItem(102))->Click();
    row.enter(*this);

    EXPECT_FALSE(dialog.UpdateData(TRUE));

    const auto boxes = answerer.Boxes();
    // Had the exchange gone on, the size of 99 would have brought a second box.
    ASSERT_EQ(1u, boxes.size()) << "the exchange goes on after the failed field";
    EXPECT_EQ(row.message, boxes[0].text);
    EXPECT_EQ("Corvex Test", boxes[0].caption);
    EXPECT_EQ(MB_ICONEXCLAMATION, boxes[0].style & MB_ICONMASK);
    EXPECT_EQ(dialog.GetDlgItem(row.focus), CWnd::GetFocus());
    // The cast holds because each row's focus is 100 or 101, and both are edit fields.
    auto* edit = static_cast<CEdit*>(dialog.GetDlgItem(row.focus));
    EXPECT_EQ(edit->GetWindowText(), edit->GetSelText()) << "the field's text is selected";
    EXPECT_EQ(0, dialog.secure) << "a field after the failed one was read";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RefusalTest,
    testing::Values(
        Refusal{"EmptyName", [](DataExchangeTest& test) { test.Type(100, ""); }, kNameMessage, 100},
        Refusal{"PortNotANumber", [](DataExchangeTest& test) { test.Type(101, "2x5"); },
                "Please enter a whole number.", 101},
        Refusal{"PortEmpty", [](DataExchangeTest& test) { test.Type(101, ""); },
                "Please enter a whole number.", 101},
        Refusal{"PortNegative", [](DataExchangeTest& test) { test.Type(101, "-1"); },
                "Please enter a whole number.", 101},
        Refusal{"PortTooLargeForNumber",
                [](DataExchangeTest& test) { test.Type(101, "99999999999"); },
                "Please enter a whole number.", 101},
        Refusal{"PortZero", [](DataExchangeTest& test) { test.Type(101, "0"); },
                "Please enter a number from 1 to 65535.", 101},
        Refusal{"PortAboveRange", [](DataExchangeTest& test) { test.Type(101, "65536"); },
                "Please enter a number from 1 to 65535.", 101}),
    [](const testing::TestParamInfo<Refusal>& row) { return row.param.name; });

TEST_F(DataExchangeTest, RangeEndsAndBlanksAroundDigitsAreAccepted) {
    FillValid();
    // The upper ends of both ranges come first, then the lower ends; the blanks must be dropped
    // before the digits are read.
    Type(101, " 65535 ");
    Type(107, "32");
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(65535u, dialog.port);
    EXPECT_EQ(32u, dialog.size);
    Type(101, "1");
    Type(107, "1");
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(1u, dialog.port);
}

TEST_F(DataExchangeTest, TowardsTheDialogFillsEveryControl) {
    dialog.name = "Provider";
    dialog.port = 587;
    dialog.secure = 1;
    dialog.choice = 0;
    dialog.pick = "ho"; // prefix, without letter case: the first of "home", "Hotel" in sorted order
    dialog.size = 24;
    ASSERT_TRUE(dialog.UpdateData(FALSE));

    EXPECT_EQ("Provider", dialog.GetDlgItemText(100));
    EXPECT_EQ("587", dialog.GetDlgItemText(101));
    EXPECT_EQ(BST_CHECKED, static_cast<CButton*>(dialog.GetDlgItem(102))->GetCheck());
    EXPECT_EQ(BST_CHECKED, static_cast<CButton*>(dialog.GetDlgItem(103))->GetCheck());
    EXPECT_EQ(BST_UNCHECKED, static_cast<CButton*>(dialog.GetDlgItem(105))->GetCheck());
    EXPECT_EQ("home", dialog.combo.GetLBText(dialog.combo.GetCurSel()));
    EXPECT_EQ("24", dialog.GetDlgItemText(107));
    // One character more than the limit in DDV_MaxChars, so the last one must be cut off.
    Type(100, std::string(21, 'n'));
    EXPECT_EQ(std::string(20, 'n'), dialog.GetDlgItemText(100)) << "the edit takes 20 at most";

    // Both controls had a selection from the exchange above, so this shows that values without a
    // match clear it instead of leaving the old one.
    dialog.choice = -1;
    dialog.pick = "nowhere";
    ASSERT_TRUE(dialog.UpdateData(FALSE));
    EXPECT_EQ(BST_UNCHECKED, static_cast<CButton*>(dialog.GetDlgItem(103))->GetCheck());
    EXPECT_EQ(CB_ERR, dialog.combo.GetCurSel()) << "no entry qualifies: none is selected";
    FillValid();
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    // Reading back gives the "none" values again: -1 for the group, and an empty string rather
    // than "nowhere" for the list.
    EXPECT_EQ(-1, dialog.choice);
    EXPECT_EQ("", dialog.pick);
}

// ---- property sheet ----

class PortPage : public CPropertyPage {
public:
    PortPage() : CPropertyPage(uitest::PortPageTemplate()) {}
    // Starts within the range, so the page can be left unless a test types something bad.
    unsigned port = 25;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, 101, port);
        DDV_MinMaxUInt(dx, port, 1, 65535);
    }
};

class NotesPage : public CPropertyPage {
public:
    NotesPage() : CPropertyPage(uitest::SecondPageTemplate()) {}
    std::string notes;
    // Counts how often the page's window is set up. It must stay at 1 however often the page is
    // shown again.
    int initialised = 0;

protected:
    BOOL OnInitDialog() override {
        ++initialised;
        return CPropertyPage::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, 110, notes); }
};

TEST(PropertySheetTest, RefusesToLeaveOrCloseAPageWithInvalidData) {
    MessageBoxAnswerer answerer;
    // The sheet is given pointers to the pages, so they are declared before it and outlive it.
    PortPage ports;
    NotesPage notes;
    CPropertySheet sheet("Setup", nullptr, 0);
    // Set before DoModal, since the sheet's buttons are made when its window is.
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    sheet.AddPage(&ports);
    sheet.AddPage(&notes);

    // DoModal does not return until the sheet closes, so the steps are queued beforehand and run
    // from its message loop.
    PostTask([&] {
        ASSERT_EQ(0, sheet.GetActiveIndex());
        EXPECT_EQ(0, notes.initialised) << "a page's window is made when it is first shown";
        EXPECT_EQ(nullptr, sheet.GetDlgItem(0x3021)) << "no Apply button";
        EXPECT_EQ("25", ports.GetDlgItemText(101));
        // A number, but below the minimum of 1. The page change, the OK button and the Return key
        // must each be refused with one box, which makes the three boxes counted at the end.
        ports.SetDlgItemText(101, "0");

        EXPECT_FALSE(sheet.SetActivePage(1));
        EXPECT_EQ(0, sheet.GetActiveIndex());
        EXPECT_EQ(ports.GetDlgItem(101), CWnd::GetFocus());
        sheet.PressButton(PSBTN_OK); // refused as well: the sheet stays open
        EXPECT_EQ(0, sheet.GetActiveIndex());
        ui::driver::PressKey(sheet.m_hWnd, VK_RETURN); // the default OK button, refused too

        // Now valid, so leaving the page stores 2525 in the member and the sheet moves on.
        ports.SetDlgItemText(101, "2525");
        ASSERT_TRUE(sheet.SetActivePage(1));
        EXPECT_EQ(1, notes.initialised);
        notes.SetDlgItemText(110, "typed on the second page");
        ASSERT_TRUE(sheet.SetActivePage(0));
        EXPECT_EQ("2525", ports.GetDlgItemText(101)) << "coming back keeps the typed value";
        ASSERT_TRUE(sheet.SetActivePage(1));
        EXPECT_EQ("typed on the second page", notes.GetDlgItemText(110));
        sheet.PressButton(PSBTN_OK);
    });
    // A failed ASSERT only leaves the lambda, and the sheet would stay open for good. Cancel
    // closes it, and the test then fails because the result is not IDOK.
    auto fallback =
        uitest::PostFallback([&] { sheet.PressButton(PSBTN_CANCEL); }); // if a step failed
    ASSERT_EQ(IDOK, sheet.DoModal());

    // Both members are filled although OK was pressed on the second page: the port was stored when
    // its page was left.
    EXPECT_EQ(2525u, ports.port);
    EXPECT_EQ("typed on the second page", notes.notes);
    const auto boxes = answerer.Boxes();
    ASSERT_EQ(3u, boxes.size());
    for (const auto& box : boxes)
        EXPECT_EQ("Please enter a number from 1 to 65535.", box.text);
    EXPECT_EQ(1, notes.initialised);
}

TEST(PropertySheetTest, CancelDiscardsAndEscapeCancels) {
    MessageBoxAnswerer answerer;
    PortPage ports;
    CPropertySheet sheet("Setup", nullptr, 0);
    sheet.AddPage(&ports);
    PostTask([&] {
        // Text that would be refused if it were read, so an exchange on cancelling would show up
        // as a box.
        ports.SetDlgItemText(101, "not a port");
        ui::driver::PressKey(ui::driver::ModalWindow(), VK_ESCAPE);
    });
    EXPECT_EQ(IDCANCEL, sheet.DoModal());
    // Still the starting value: what was typed never reached the member.
    EXPECT_EQ(25u, ports.port);
    EXPECT_EQ(0u, answerer.Count()) << "Cancel checks nothing";
}

} // namespace
