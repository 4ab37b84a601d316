// The setup sheet and its two pages on real widgets: the sheet's pages and
// buttons, the Options page's values and port check, and the Providers page's
// tree, its Add, Edit, Delete and reorder, and the duplicate-name check.
#include "config/CSetupSheet.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CSpinButtonCtrl.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/UiDriver.h"
#include "res/SetupResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/config/DialogDriver.h"
#include "tests/support/MessageBoxAnswerer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Steps = std::function<void(HWND sheet)>;

// Builds a provider as if it had been read from the store: storedName and storedScope repeat the
// name and the scope. After a rename or a move the two pairs differ, and that is how the tests
// below tell where a record came from. Scope 1 is the user's own, scope 0 the shared one.
Provider Make(const std::string& name, int scope, const std::string& server = "mail.example.com") {
    Provider p;
    p.name = name;
    p.server = server;
    p.scope = scope;
    p.storedName = name; // as loaded from the store
    p.storedScope = scope;
    return p;
}

// Keeps the list's order, so a comparison with the result checks the order of the records as well
// as which ones are there.
std::vector<std::string> Names(const ProviderList& list) {
    std::vector<std::string> names;
    for (const Provider& p : list)
        names.push_back(p.name);
    return names;
}

// The fixture: a sheet whose Providers page holds user providers Home and
// Office and the shared provider Campus.
class SetupSheetTest : public testing::Test {
protected:
    // The lists are filled before the sheet runs, so the Providers page has them when it builds
    // its tree. Port 25 lies within 1 to 65535, so a test that never touches the port field can
    // still leave Options and press OK.
    SetupSheetTest() {
        page.userList.Add(Make("Home", 1, "mail.home.example"));
        page.userList.Add(Make("Office", 1, "smtp.office.example"));
        page.sharedList.Add(Make("Campus", 0, "relay.campus.example"));
        sheet.optionsPage.localPortValue = 25;
    }

    // Runs the sheet with the steps inside its loop; the steps end it.
    int Run(const Steps& steps) {
        // Registered before DoModal, which returns only when the sheet has closed. Tests therefore
        // look at windows and tree items inside the steps, and at the lists and values afterwards.
        drive::OnNextModal(steps);
        return sheet.DoModal();
    }

    // Read anew at each call, because the page's window does not exist yet when the fixture is
    // built. Call it from inside the steps, once the page has been shown.
    HWND Page() { return page.m_hWnd; }
    // Walks the top level of the tree: 0 is the user group, the root item, and 1 the shared group,
    // its next sibling. Mind that this is the reverse of the scope values, where 1 is user and 0
    // is shared.
    HTREEITEM Group(int index) {
        HTREEITEM group = page.providerTree.GetRootItem();
        for (int i = 0; i < index; ++i)
            group = page.providerTree.GetNextSiblingItem(group);
        return group;
    }
    // Counts from the group's first child, so Item(0, 1) takes one step from Home and gives
    // Office. The item is looked up at each call, so after a move or a delete the same index can
    // give another provider.
    HTREEITEM Item(int group, int index) {
        HTREEITEM item = page.providerTree.GetChildItem(Group(group));
        for (int i = 0; i < index; ++i)
            item = page.providerTree.GetNextSiblingItem(item);
        return item;
    }
    // Follows the siblings until there are no more, so the names come in the order shown. An empty
    // group gives an empty vector.
    std::vector<std::string> TreeNames(int group) {
        std::vector<std::string> names;
        for (HTREEITEM i = page.providerTree.GetChildItem(Group(group)); i;
             i = page.providerTree.GetNextSiblingItem(i))
            names.push_back(page.providerTree.GetItemText(i));
        return names;
    }
    void Select(int group, int index) { page.providerTree.SelectItem(Item(group, index)); }
    // Gives an empty string when nothing is selected, rather than asking the tree for the text of
    // a null item.
    std::string SelectedText() {
        HTREEITEM s = page.providerTree.GetSelectedItem();
        return s ? page.providerTree.GetItemText(s) : "";
    }

    // Declared before the sheet, so it is built first and destroyed last: it is there to answer
    // and record message boxes for the sheet's whole life.
    MessageBoxAnswerer boxes;
    CSetupSheet sheet;
    // A reference into the sheet, so it must stay declared after it. It is bound before the
    // constructor's body runs, which already fills the lists through it.
    CSetupDlg& page = sheet.providersPage;
};

TEST_F(SetupSheetTest, OpensOnOptionsWithOkAndCancelOnly) {
    EXPECT_EQ(&sheet.optionsPage, sheet.GetPage(0));
    EXPECT_EQ(&sheet.providersPage, sheet.GetPage(1));
    std::string caption;
    int active = -1;
    // Each flag starts as the opposite of what is expected, so the test fails if the steps never
    // run. The same is done with the flags in the port test below.
    bool ok = false, cancel = false, apply = true;
    Run([&](HWND s) {
        caption = ::GetWindowText(s);
        active = sheet.GetActiveIndex();
        ok = drive::Control(s, IDOK) != nullptr;
        cancel = drive::Control(s, IDCANCEL) != nullptr;
        apply = drive::Control(s, 0x3021) != nullptr; // the framework's Apply button
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_EQ("Corvex Setup", caption);
    EXPECT_EQ(0, active);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(cancel);
    EXPECT_FALSE(apply);
}

// Help in the sheet opens the topic of the page being shown.
TEST_F(SetupSheetTest, HelpIsAboutThePageShown) {
    // Collects the help requests in place of a real viewer. The first comes from Options (131),
    // the second from Providers (129), so the topic has to follow the active page and not the
    // sheet.
    std::vector<std::pair<UINT, DWORD>> asked;
    SetHelpViewer(
        [&](const std::string&, UINT command, DWORD data) { asked.emplace_back(command, data); });
    Run([&](HWND) {
        sheet.OnHelp();
        ASSERT_TRUE(sheet.SetActivePage(1));
        sheet.OnHelp();
        sheet.PressButton(PSBTN_CANCEL);
    });
    // The viewer holds a reference to the local vector, so it has to be taken out before the test
    // returns; a later help request would otherwise write to a vector that is gone.
    SetHelpViewer({});
    using Asked = std::vector<std::pair<UINT, DWORD>>;
    EXPECT_EQ(
        (Asked{{HELP_CONTEXT, HID_BASE_RESOURCE + 131}, {HELP_CONTEXT, HID_BASE_RESOURCE + 129}}),
        asked);
}

// Values typed on Options survive a visit to Providers; the tree survives a
// visit to Options (the same items, not rebuilt).
TEST_F(SetupSheetTest, SwitchingPagesKeepsWhatEachShows) {
    std::string portAfter;
    HTREEITEM before = nullptr, after = nullptr;
    std::vector<std::string> namesAfter;
    ASSERT_EQ(IDOK, Run([&](HWND) {
                  // The handle is taken once and used again after the switch to Providers and
                  // back, so the test also relies on the page's window living on while another
                  // page is shown.
                  HWND options = sheet.optionsPage.m_hWnd;
                  drive::SetText(options, res::IDC_OPT_LOCAL_PORT, "2525");
                  drive::Click(options, res::IDC_OPT_AUTO_SELECT);
                  ASSERT_TRUE(sheet.SetActivePage(1));
                  // The handle of Office on the first visit. A rebuilt tree could show the same
                  // names, so the handles of both visits are compared as well as the names.
                  before = Item(0, 1);
                  ASSERT_TRUE(sheet.SetActivePage(0));
                  portAfter = drive::Text(options, res::IDC_OPT_LOCAL_PORT);
                  ASSERT_TRUE(sheet.SetActivePage(1));
                  after = Item(0, 1);
                  namesAfter = TreeNames(0);
                  sheet.PressButton(PSBTN_OK);
              }));
    EXPECT_EQ("2525", portAfter);
    EXPECT_EQ(before, after);
    EXPECT_EQ((std::vector<std::string>{"Home", "Office"}), namesAfter);
    // Checked after DoModal has returned: the typed text and the single click, which turns the
    // flag from 0 to 1, have reached the page's members although the Providers page was the active
    // one when OK was pressed.
    EXPECT_EQ(2525u, sheet.optionsPage.localPortValue);
    EXPECT_EQ(1, sheet.optionsPage.autoSelectFlag);
}

// --- Options page ----------------------------------------------------------

struct MinimizeCase {
    const char* name;
    int tray, hide; // stored
    int shown;      // radio button checked when the page opens
    int click;      // radio button the user clicks, 0 for none
    // The flags expected after OK. They can differ from the stored ones even without a click: tray
    // 1 with hide 0 comes back as 0 and 0.
    int trayOut, hideOut;
};

// The three choices shown from the two stored flags and stored back from the
// choice; the combination "tray on, hide off" shows To Taskbar and OK then
// stores both off.
TEST_F(SetupSheetTest, MinimizeChoiceMapsToTheTwoFlags) {
    using namespace res;
    // The first four rows go through all combinations of the two flags without a click, the last
    // three choose each button once. To Tray stands for both flags on and Hide for the hide flag
    // alone, so going from To Tray to Hide turns 1, 1 into 0, 1.
    const MinimizeCase cases[] = {
        {"both off", 0, 0, IDC_OPT_TO_TASKBAR, 0, 0, 0},
        {"both on", 1, 1, IDC_OPT_TO_TRAY, 0, 1, 1},
        {"hide only", 0, 1, IDC_OPT_HIDE, 0, 0, 1},
        {"tray only", 1, 0, IDC_OPT_TO_TASKBAR, 0, 0, 0},
        {"to system tray chosen", 0, 0, IDC_OPT_TO_TASKBAR, IDC_OPT_TO_TRAY, 1, 1},
        {"hide chosen", 1, 1, IDC_OPT_TO_TRAY, IDC_OPT_HIDE, 0, 1},
        {"to taskbar chosen", 0, 1, IDC_OPT_HIDE, IDC_OPT_TO_TASKBAR, 0, 0},
    };
    for (const MinimizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a sheet of its own, so no choice carries over from the case before. The
        // fixture's constructor does not reach this sheet, so it needs its own valid port for OK
        // to go through.
        CSetupSheet s;
        s.optionsPage.localPortValue = 25;
        s.optionsPage.inSystemTrayFlag = c.tray;
        s.optionsPage.hideOnMinimizeFlag = c.hide;
        // Gathers every checked button instead of stopping at the first, so the comparison with a
        // single id also fails when two are checked or none is.
        std::vector<int> checked;
        drive::OnNextModal([&](HWND) {
            HWND options = s.optionsPage.m_hWnd;
            for (int id : {IDC_OPT_TO_TASKBAR, IDC_OPT_TO_TRAY, IDC_OPT_HIDE})
                if (drive::IsChecked(options, id))
                    checked.push_back(id);
            if (c.click)
                drive::Click(options, c.click);
            s.PressButton(PSBTN_OK);
        });
        ASSERT_EQ(IDOK, s.DoModal());
        EXPECT_EQ(std::vector<int>{c.shown}, checked);
        EXPECT_EQ(c.trayOut, s.optionsPage.inSystemTrayFlag);
        EXPECT_EQ(c.hideOut, s.optionsPage.hideOnMinimizeFlag);
    }
}

// Each check box shows its value and gives the user's choice back.
TEST_F(SetupSheetTest, CheckBoxesShowAndReturnTheirValues) {
    using namespace res;
    COptionsDlg& o = sheet.optionsPage;
    // The values alternate, 1 0 1 0 1, so two neighbouring boxes bound to each other's flag would
    // show up. One click on each must then give 0 1 0 1 0. The ids in the loop below stand in the
    // same order as these flags.
    o.autoSelectFlag = 1;
    o.runAtLoginFlag = 0;
    o.startMinimizedFlag = 1;
    o.rememberPositionFlag = 0;
    o.logConnectionsFlag = 1;
    o.localPortValue = 2525;
    std::vector<bool> shown;
    std::string port;
    ASSERT_EQ(IDOK, Run([&](HWND) {
                  HWND optionsPage = o.m_hWnd;
                  for (int id : {IDC_OPT_AUTO_SELECT, IDC_OPT_RUN_AT_LOGIN, IDC_OPT_START_MINIMIZED,
                                 IDC_OPT_REMEMBER_POSITION, IDC_OPT_LOG_CONNECTIONS}) {
                      shown.push_back(drive::IsChecked(optionsPage, id));
                      drive::Click(optionsPage, id);
                  }
                  port = drive::Text(optionsPage, IDC_OPT_LOCAL_PORT);
                  // The blanks around the number are deliberate: they are accepted and the value
                  // read is 587. The old text is fetched first, since this replaces it.
                  drive::SetText(optionsPage, IDC_OPT_LOCAL_PORT, " 587 ");
                  sheet.PressButton(PSBTN_OK);
              }));
    EXPECT_EQ((std::vector<bool>{true, false, true, false, true}), shown);
    EXPECT_EQ("2525", port);
    EXPECT_EQ(0, o.autoSelectFlag);
    EXPECT_EQ(1, o.runAtLoginFlag);
    EXPECT_EQ(0, o.startMinimizedFlag);
    EXPECT_EQ(1, o.rememberPositionFlag);
    EXPECT_EQ(0, o.logConnectionsFlag);
    EXPECT_EQ(587u, o.localPortValue);
}

// An invalid local port keeps the user on Options: neither the Providers tab
// nor OK gets through, the message is the framework's and the focus is on the
// port. 1 and 65535 are taken.
TEST_F(SetupSheetTest, LocalPortOutsideOneTo65535IsRefused) {
    struct PortCase {
        std::string text;
        std::string message; // empty: accepted
    };
    // The two numbers just outside the range, a word and an empty field, then the two bounds
    // themselves. An empty field counts as not a number rather than as 0, so its message differs
    // from that of "0". The texts come from the framework's own functions, so its wording is not
    // repeated here.
    const PortCase cases[] = {
        {"0", OutOfRangeMessage(1, 65535)},
        {"65536", OutOfRangeMessage(1, 65535)},
        {"smtp", NotANumberMessage()},
        {"", NotANumberMessage()},
        {"1", ""},
        {"65535", ""},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE("port '" + c.text + "'");
        // The recorder belongs to the fixture and outlives the case, so it is emptied here for the
        // counts below to hold for one port only.
        boxes.Clear();
        CSetupSheet s;
        s.optionsPage.localPortValue = 25;
        bool switched = true, closed = true, focused = false;
        int active = -1;
        drive::OnNextModal([&](HWND sheetWnd) {
            HWND options = s.optionsPage.m_hWnd;
            drive::SetText(options, res::IDC_OPT_LOCAL_PORT, c.text);
            // An accepted port closes the sheet with this OK, so the steps must stop here: the
            // rest of them needs the sheet still open.
            if (c.message.empty()) {
                s.PressButton(PSBTN_OK);
                return;
            }
            switched = s.SetActivePage(1);
            active = s.GetActiveIndex();
            s.PressButton(PSBTN_OK);
            // If the sheet is still the modal window after OK, the button was refused. The message
            // box has been answered by then and is no longer in front.
            closed = ui::driver::ModalWindow() != sheetWnd;
            focused = drive::HasFocus(options, res::IDC_OPT_LOCAL_PORT);
            // A refused port would keep the sheet open for good, so Cancel ends it. Cancel does
            // not check the port: the count of two boxes below leaves no room for a third.
            s.PressButton(PSBTN_CANCEL);
        });
        const int result = s.DoModal();
        if (c.message.empty()) {
            EXPECT_EQ(IDOK, result);
            EXPECT_EQ(std::stoul(c.text), s.optionsPage.localPortValue);
            EXPECT_EQ(0u, boxes.Count());
            continue;
        }
        EXPECT_EQ(IDCANCEL, result);
        EXPECT_FALSE(switched);
        EXPECT_EQ(0, active);
        EXPECT_FALSE(closed);
        EXPECT_TRUE(focused);
        ASSERT_EQ(2u, boxes.Count()); // once for the tab, once for OK
        EXPECT_EQ(c.message, boxes.Boxes()[0].text);
        EXPECT_EQ(c.message, boxes.Boxes()[1].text);
    }
}

// --- Providers page ----------------------------------------------------------

TEST_F(SetupSheetTest, TreeShowsBothGroupsAndEnablesEditOnProvidersOnly) {
    // Replaces the fixture's providers with the test's own before the sheet runs, while there is
    // no tree yet that would have to follow the change.
    page.userList.RemoveAll();
    page.sharedList.RemoveAll();
    page.userList.Add(Make("Home", 1));
    page.userList.Add(Make("Office", 1));
    page.sharedList.Add(Make("Campus", 0));
    ASSERT_EQ(IDCANCEL, Run([&](HWND) {
                  ASSERT_TRUE(sheet.SetActivePage(1));
                  CIndexedTreeCtrl& tree = page.providerTree;
                  int image = -1, selected = -1;
                  EXPECT_EQ("User Providers", tree.GetItemText(Group(0)));
                  // The images tell the kinds of item apart: 0 for the user group, 1 for the
                  // shared group and 2 for a provider. Both outputs are checked here, so the group
                  // keeps its image when it is selected.
                  tree.GetItemImage(Group(0), image, selected);
                  EXPECT_EQ(0, image);
                  EXPECT_EQ(0, selected);
                  EXPECT_EQ("Shared Providers", tree.GetItemText(Group(1)));
                  tree.GetItemImage(Group(1), image, selected);
                  EXPECT_EQ(1, image);
                  // Nothing follows the shared group, so the top level holds exactly two items.
                  EXPECT_EQ(nullptr, tree.GetNextSiblingItem(Group(1)));
                  EXPECT_TRUE(tree.IsExpanded(Group(0)));
                  EXPECT_TRUE(tree.IsExpanded(Group(1)));
                  EXPECT_EQ((std::vector<std::string>{"Home", "Office"}), TreeNames(0));
                  EXPECT_EQ((std::vector<std::string>{"Campus"}), TreeNames(1));
                  tree.GetItemImage(Item(1, 0), image, selected);
                  EXPECT_EQ(2, image);
                  EXPECT_EQ(3, page.treeImages.GetImageCount());

                  // With no provider selected yet, both buttons are off. Selecting Campus turns
                  // them on, and going back to a group turns them off again, so they have to
                  // follow each change of selection.
                  EXPECT_FALSE(drive::IsEnabled(Page(), res::IDC_PROVIDER_EDIT));
                  EXPECT_FALSE(drive::IsEnabled(Page(), res::IDC_PROVIDER_DELETE));
                  Select(1, 0);
                  EXPECT_TRUE(drive::IsEnabled(Page(), res::IDC_PROVIDER_EDIT));
                  EXPECT_TRUE(drive::IsEnabled(Page(), res::IDC_PROVIDER_DELETE));
                  tree.SelectItem(Group(0));
                  EXPECT_FALSE(drive::IsEnabled(Page(), res::IDC_PROVIDER_EDIT));
                  EXPECT_FALSE(drive::IsEnabled(Page(), res::IDC_PROVIDER_DELETE));

                  // A double click on a group opens nothing.
                  bool opened = false;
                  bool looked = false; // the posted look at the modal window has run
                  HWND sheetWnd = sheet.m_hWnd;
                  // When the double click opens nothing, this runs with the sheet itself as the
                  // modal window, and that is the expected outcome. Any other window is noted and
                  // closed with Escape, so that a failure does not leave it standing in front of
                  // the sheet.
                  drive::OnNextModal([&](HWND w) {
                      if (w != sheetWnd) {
                          opened = true;
                          ui::driver::PressKey(w, VK_ESCAPE);
                      }
                      looked = true;
                  });
                  tree.DoubleClickByUser(Group(1));
                  // The look is posted, so messages have to be handled until it has run; checking
                  // at once would pass before anything could have opened. Waiting also keeps the
                  // callback from running after the locals it refers to are gone.
                  ASSERT_TRUE(ui::driver::RunUntil([&] { return looked; }, 20000));
                  EXPECT_FALSE(opened);
                  sheet.PressButton(PSBTN_CANCEL);
              }));
}

// The strip's three images keep their colours where they are drawn and are
// transparent where bitmap 147 is magenta.
TEST(ProviderTreeImages, MagentaIsTransparent) {
    CImageList images;
    // Cuts the strip into images 16 pixels wide and takes magenta as the mask colour. The three
    // images expected next correspond to a strip 48 pixels wide.
    ASSERT_TRUE(images.Create(res::ProviderTreeBitmap(), 16, 0, RGB(255, 0, 255)));
    ASSERT_EQ(3, images.GetImageCount());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The top byte of the pixel is its alpha, and the shift leaves just that: 0 is
        // transparent, anything else counts as drawn.
        EXPECT_EQ(0u, images.GetPixel(i, 0, 0) >> 24); // corner: background
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (images.GetPixel(i, x, y) >> 24)
                    ++drawn;
        // Of the 256 pixels in an image more than 60 must be drawn, so a mask that swallowed the
        // picture along with the background would fail.
        EXPECT_GT(drawn, 60);
    }
}

// Sets these two fields and leaves the rest as the dialog opened them, so the scope stays the one
// offered unless the test clicks the other.
void FillEditor(HWND dlg, const std::string& name, const std::string& server) {
    drive::SetText(dlg, res::IDC_EDIT_NAME, name);
    drive::SetText(dlg, res::IDC_EDIT_SERVER, server);
}

// Add opens the dialog on a new record offering "User"; OK appends the record
// to the group the user chose and shows it last there.
TEST_F(SetupSheetTest, AddAppendsToTheChosenGroup) {
    bool offeredUser = false;
    std::string port, blockSize;
    ASSERT_EQ(IDOK, Run([&](HWND) {
                  ASSERT_TRUE(sheet.SetActivePage(1));
                  // Registered before the click on Add, because that click returns only when the
                  // dialog has closed. Each registration serves one dialog, so the second Add gets
                  // its own.
                  drive::OnNextModal([&](HWND dlg) {
                      offeredUser = drive::IsChecked(dlg, res::IDC_SCOPE_USER);
                      port = drive::Text(dlg, res::IDC_EDIT_PORT);
                      blockSize = drive::Text(dlg, res::IDC_EDIT_BLOCK_SIZE);
                      FillEditor(dlg, "Laptop", "smtp.laptop.example");
                      drive::Click(dlg, IDOK);
                  });
                  drive::Click(Page(), res::IDC_PROVIDER_ADD);
                  drive::OnNextModal([&](HWND dlg) {
                      FillEditor(dlg, "Library", "smtp.library.example");
                      drive::Click(dlg, res::IDC_SCOPE_SHARED);
                      drive::Click(dlg, IDOK);
                  });
                  drive::Click(Page(), res::IDC_PROVIDER_ADD);
                  EXPECT_EQ((std::vector<std::string>{"Home", "Office", "Laptop"}), TreeNames(0));
                  EXPECT_EQ((std::vector<std::string>{"Campus", "Library"}), TreeNames(1));
                  sheet.PressButton(PSBTN_OK);
              }));
    EXPECT_TRUE(offeredUser);
    EXPECT_EQ("25", port);
    EXPECT_EQ("32", blockSize);
    ASSERT_EQ((std::vector<std::string>{"Home", "Office", "Laptop"}), Names(page.userList));
    ASSERT_EQ((std::vector<std::string>{"Campus", "Library"}), Names(page.sharedList));
    // The third user record, after Home and Office. Its empty stored name marks it as never saved,
    // unlike the records from Make, which carry the name they were loaded under.
    const Provider& added = page.userList[2];
    EXPECT_EQ(1, added.scope);
    EXPECT_EQ("smtp.laptop.example", added.server);
    EXPECT_EQ("", added.storedName);
    EXPECT_EQ(0, page.sharedList[1].scope);
    EXPECT_EQ(0u, boxes.Count());
}

// A name another provider has, in either group and in any letter case, is
// refused with 106 once per provider that has it; the dialog opens again with
// the typed values. Keeping one's own name is fine.
TEST_F(SetupSheetTest, DuplicateNameReopensTheDialogWithTheInput) {
    const std::string duplicate = LoadResourceString(IDS_DUPLICATE_PROVIDER);
    std::string reopenedName, reopenedServer;
    ASSERT_EQ(IDOK, Run([&](HWND) {
                  ASSERT_TRUE(sheet.SetActivePage(1));
                  {
                      SCOPED_TRACE("Add with the name of a shared provider in capitals");
                      drive::OnNextModal([&](HWND dlg) {
                          FillEditor(dlg, "CAMPUS", "typed.example");
                          drive::Click(dlg, IDOK);
                          // The steps for the second dialog are registered from within the first
                          // one's, since the click on Add does not return between the two: the
                          // refusal and the reopening both happen inside it.
                          drive::OnNextModal([&](HWND again) {
                              reopenedName = drive::Text(again, res::IDC_EDIT_NAME);
                              reopenedServer = drive::Text(again, res::IDC_EDIT_SERVER);
                              drive::Click(again, IDCANCEL);
                          });
                      });
                      drive::Click(Page(), res::IDC_PROVIDER_ADD);
                      EXPECT_EQ("CAMPUS", reopenedName);
                      EXPECT_EQ("typed.example", reopenedServer);
                      ASSERT_EQ(1u, boxes.Count());
                      EXPECT_EQ(duplicate, boxes.Boxes()[0].text);
                      EXPECT_EQ(MB_ICONEXCLAMATION, boxes.Boxes()[0].style & MB_ICONMASK);
                      // Cancelling the reopened dialog drops the refused record, so the user group
                      // is as it was before Add.
                      EXPECT_EQ((std::vector<std::string>{"Home", "Office"}), TreeNames(0));
                  }
                  {
                      SCOPED_TRACE("Edit keeping the provider's own name");
                      boxes.Clear();
                      Select(0, 0);
                      drive::OnNextModal([&](HWND dlg) {
                          drive::SetText(dlg, res::IDC_EDIT_SERVER, "new.home.example");
                          drive::Click(dlg, IDOK);
                      });
                      drive::Click(Page(), res::IDC_PROVIDER_EDIT);
                      // The record being edited is left out of the comparison. Otherwise each edit
                      // that keeps its name would be refused because of the record itself.
                      EXPECT_EQ(0u, boxes.Count());
                  }
                  {
                      SCOPED_TRACE("Edit renaming to another user provider, then mending");
                      boxes.Clear();
                      Select(0, 0);
                      drive::OnNextModal([&](HWND dlg) {
                          // Differs from Office in its first letter's case alone, and is still
                          // refused.
                          drive::SetText(dlg, res::IDC_EDIT_NAME, "office");
                          drive::Click(dlg, IDOK);
                          drive::OnNextModal([&](HWND again) {
                              reopenedName = drive::Text(again, res::IDC_EDIT_NAME);
                              drive::SetText(again, res::IDC_EDIT_NAME, "Home Office");
                              drive::Click(again, IDOK);
                          });
                      });
                      drive::Click(Page(), res::IDC_PROVIDER_EDIT);
                      EXPECT_EQ("office", reopenedName);
                      // One box, for "office". The mended name goes through the same check and
                      // matches nothing, so no second box follows.
                      EXPECT_EQ(1u, boxes.Count());
                  }
                  sheet.PressButton(PSBTN_OK);
              }));
    EXPECT_EQ((std::vector<std::string>{"Home Office", "Office"}), Names(page.userList));
    // The server comes from the edit before the rename, so edits in one run of the sheet add up.
    // The stored name stays Home through both, still naming the record as it was loaded.
    EXPECT_EQ("new.home.example", page.userList[0].server);
    EXPECT_EQ("Home", page.userList[0].storedName);
}

// A second provider of the same name is reported once for each provider that
// has it.
TEST_F(SetupSheetTest, DuplicateNameIsReportedForEachProviderThatHasIt) {
    // With the fixture's Home this makes one match in each group. The search therefore may not
    // stop at the first match: typing "Home" below has to bring two boxes.
    page.sharedList.Add(Make("home", 0));
    ASSERT_EQ(IDOK, Run([&](HWND) {
                  ASSERT_TRUE(sheet.SetActivePage(1));
                  drive::OnNextModal([&](HWND dlg) {
                      FillEditor(dlg, "Home", "x.example");
                      drive::Click(dlg, IDOK);
                      drive::OnNextModal([&](HWND again) { drive::Click(again, IDCANCEL); });
                  });
                  drive::Click(Page(), res::IDC_PROVIDER_ADD);
                  sheet.PressButton(PSBTN_OK);
              }));
    EXPECT_EQ(2u, boxes.Count());
    // The cancelled Add leaves two records in each list: Home and Office, and Campus and the
    // "home" added above.
    EXPECT_EQ(2, page.userList.GetSize());
    EXPECT_EQ(2, page.sharedList.GetSize());
}

// Editing the server or the name keeps the item where it is, selected; a new
// scope moves the record to the end of the other group with the name and
// scope it was stored under, so saving can move its key.
TEST_F(SetupSheetTest, EditKeepsTheItemOrMovesItToTheOtherGroup) {
    HTREEITEM before = nullptr, afterServer = nullptr, afterRename = nullptr;
    std::string selectedAfterRename;
    ASSERT_EQ(IDOK, Run([&](HWND) {
                  ASSERT_TRUE(sheet.SetActivePage(1));
                  Select(0, 1);
                  // The item's handle before any edit. It is compared with the selection after
                  // each of the two edits, so an item removed and inserted anew would be noticed
                  // even with the right text in the right place.
                  before = Item(0, 1);
                  drive::OnNextModal([&](HWND dlg) {
                      drive::SetText(dlg, res::IDC_EDIT_SERVER, "smtp2.office.example");
                      drive::Click(dlg, IDOK);
                  });
                  drive::Click(Page(), res::IDC_PROVIDER_EDIT);
                  afterServer = page.providerTree.GetSelectedItem();

                  drive::OnNextModal([&](HWND dlg) {
                      drive::SetText(dlg, res::IDC_EDIT_NAME, "Work");
                      drive::Click(dlg, IDOK);
                  });
                  page.providerTree.DoubleClickByUser(Item(0, 1)); // double click edits too
                  afterRename = page.providerTree.GetSelectedItem();
                  selectedAfterRename = SelectedText();
                  EXPECT_EQ((std::vector<std::string>{"Home", "Work"}), TreeNames(0));

                  Select(0, 0);
                  // Only the scope is changed here, from user to shared. Home leaves the first
                  // place of its group, so Work moves up to index 0, where the checks after the
                  // run look for it.
                  drive::OnNextModal([&](HWND dlg) {
                      drive::Click(dlg, res::IDC_SCOPE_SHARED);
                      drive::Click(dlg, IDOK);
                  });
                  drive::Click(Page(), res::IDC_PROVIDER_EDIT);
                  EXPECT_EQ((std::vector<std::string>{"Work"}), TreeNames(0));
                  EXPECT_EQ((std::vector<std::string>{"Campus", "Home"}), TreeNames(1));
                  sheet.PressButton(PSBTN_OK);
              }));
    EXPECT_EQ(before, afterServer);
    EXPECT_EQ(before, afterRename);
    EXPECT_EQ("Work", selectedAfterRename);
    ASSERT_EQ((std::vector<std::string>{"Work"}), Names(page.userList));
    EXPECT_EQ("smtp2.office.example", page.userList[0].server);
    EXPECT_EQ("Office", page.userList[0].storedName);
    ASSERT_EQ((std::vector<std::string>{"Campus", "Home"}), Names(page.sharedList));
    // The new scope is 0 while the stored one is still 1: the record says both where it belongs
    // now and where its saved copy lies. The server comes along unchanged.
    const Provider& moved = page.sharedList[1];
    EXPECT_EQ(0, moved.scope);
    EXPECT_EQ("Home", moved.storedName);
    EXPECT_EQ(1, moved.storedScope);
    EXPECT_EQ("mail.home.example", moved.server);
}

// Delete asks with 109 (Yes and No, No the default); No keeps the provider,
// Yes removes it and records it for the removal of its stored key.
TEST_F(SetupSheetTest, DeleteAsksAndRecordsTheDeletedRecord) {
    ASSERT_EQ(IDOK, Run([&](HWND) {
                  ASSERT_TRUE(sheet.SetActivePage(1));
                  Select(0, 0);
                  // The answer has to be set before the click, since the box opens and is answered
                  // while the click is being handled.
                  boxes.Answer(IDNO);
                  drive::Click(Page(), res::IDC_PROVIDER_DELETE);
                  EXPECT_EQ((std::vector<std::string>{"Home", "Office"}), TreeNames(0));
                  Select(1, 0);
                  boxes.Answer(IDYES);
                  drive::Click(Page(), res::IDC_PROVIDER_DELETE);
                  EXPECT_TRUE(TreeNames(1).empty());
                  // Campus was the one shared provider, so no provider is selected after its
                  // removal and Delete is off again.
                  EXPECT_FALSE(drive::IsEnabled(Page(), res::IDC_PROVIDER_DELETE));
                  sheet.PressButton(PSBTN_OK);
              }));
    ASSERT_EQ(2u, boxes.Count());
    EXPECT_EQ(LoadResourceString(IDS_CONFIRM_REMOVE_PROVIDER), boxes.Boxes()[0].text);
    EXPECT_EQ(UINT(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), boxes.Boxes()[0].style);
    EXPECT_EQ((std::vector<std::string>{"Home", "Office"}), Names(page.userList));
    EXPECT_TRUE(page.sharedList.IsEmpty());
    // One record and not two: the No for Home leaves no trace here. The stored name and scope are
    // what is checked, because they identify the saved copy, which a rename or a move in the
    // dialog would not have changed.
    ASSERT_EQ(1, page.deletedList.GetSize());
    EXPECT_EQ("Campus", page.deletedList[0].storedName);
    EXPECT_EQ(0, page.deletedList[0].storedScope);
}

// The arrows move the selected provider within its group by the step the
// control reports, never out of it and without wrapping; the moved provider
// stays selected. A group does not move.
TEST_F(SetupSheetTest, ArrowsMoveTheSelectedProviderWithinItsGroup) {
    struct MoveCase {
        const char* name;
        int index; // selected user provider; -1 for the user group itself
        bool up;
        int step;
        // The user group's expected order, which the list and the tree must both show.
        std::vector<std::string> order;
        std::string selected;
    };
    // A move takes the provider out and puts it in at index plus or minus the step; it does not
    // swap. A down by two goes from 0 to 2 and gives B, C, A, where a swap would give C, B, A. A
    // target outside 0 to 2 leaves the order alone instead of stopping at the edge: A down by five
    // would land on 5 and stays first.
    const MoveCase cases[] = {
        {"first up", 0, true, 1, {"A", "B", "C"}, "A"},
        {"last down", 2, false, 1, {"A", "B", "C"}, "C"},
        {"middle up", 1, true, 1, {"B", "A", "C"}, "B"},
        {"middle down", 1, false, 1, {"A", "C", "B"}, "B"},
        {"first down by two", 0, false, 2, {"B", "C", "A"}, "A"},
        {"last up by two", 2, true, 2, {"C", "A", "B"}, "C"},
        {"first down by five", 0, false, 5, {"A", "B", "C"}, "A"},
        {"group", -1, false, 1, {"A", "B", "C"}, "User Providers"},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSetupSheet s;
        s.optionsPage.localPortValue = 25;
        CSetupDlg& p = s.providersPage;
        for (const char* n : {"A", "B", "C"})
            p.userList.Add(Make(n, 1));
        // A provider in the neighbouring group, to show that a move past the end of the user group
        // neither reaches nor changes the shared one.
        p.sharedList.Add(Make("Z", 0));
        std::vector<std::string> tree;
        std::string selected;
        drive::OnNextModal([&](HWND) {
            ASSERT_TRUE(s.SetActivePage(1));
            HTREEITEM group = p.providerTree.GetRootItem();
            HTREEITEM item = group;
            // For index -1 the item stays the group itself, which the arrows must leave where it
            // is.
            if (c.index >= 0)
                item = p.providerTree.GetSiblingAt(p.providerTree.GetChildItem(group), c.index);
            p.providerTree.SelectItem(item);
            auto* spin = static_cast<CSpinButtonCtrl*>(
                CWnd::FromHandle(drive::Control(p.m_hWnd, res::IDC_PROVIDER_SPIN)));
            spin->PressArrowByUser(c.up, c.step);
            // The tree is read as well as the list, because a move has to change both: if only one
            // of them followed, the order shown would not be the order kept.
            for (HTREEITEM i = p.providerTree.GetChildItem(group); i;
                 i = p.providerTree.GetNextSiblingItem(i))
                tree.push_back(p.providerTree.GetItemText(i));
            selected = p.providerTree.GetItemText(p.providerTree.GetSelectedItem());
            s.PressButton(PSBTN_OK);
        });
        ASSERT_EQ(IDOK, s.DoModal());
        EXPECT_EQ(c.order, Names(p.userList));
        EXPECT_EQ(c.order, tree);
        EXPECT_EQ(c.selected, selected);
        EXPECT_EQ(std::vector<std::string>{"Z"}, Names(p.sharedList));
    }
}

} // namespace
