// Dialogs and windows: message-map dispatch (commands, control notifications,
// the WM_USER range, registered messages, commands routed on to the
// application), the default OK/Cancel keys, the system menu, pop-up menus from
// resources, the quit request, window states and dynamic creation.
#include "platform/ui/CButton.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/UiDriver.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/ui/TestTemplates.h"
#include "tests/ui/UiEnvironment.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace {

// Tests here drive real dialogs and windows, then compare what their handlers recorded.
// EventsDialog is the shared probe: its handlers append to one vector, so a single comparison
// proves both which handlers ran and in what order. Modal tests queue their actions with PostTask
// before DoModal, because DoModal returns only once something inside its loop ends the run.
// Modeless tests call Create and act directly, pumping with RunUntil where a posted message has to
// arrive.
constexpr UINT WM_PING = WM_USER + 2;
// Used by both the message map and the pop-up template, so choosing that item ends in OnMenu.
constexpr UINT kMenuCommand = 32782;

class EventsDialog : public CDialog {
    DECLARE_DYNCREATE(EventsDialog)

public:
    EventsDialog() : CDialog(uitest::FieldsTemplate()) {}

    // Filled in call order. Creating the window already adds "init", so a size of 2 means one
    // event since creation.
    std::vector<std::string> events;
    // Asks for the id on each call instead of storing it. Equal names give equal ids, which is how
    // the map entry and the senders agree.
    static UINT Registered() { return RegisterWindowMessage("TaskbarCreated"); }

protected:
    BOOL OnInitDialog() override {
        events.push_back("init");
        return CDialog::OnInitDialog();
    }
    // Recorded before the base call, so the entry stands whatever the default handling then does
    // to the window.
    void OnOK() override {
        events.push_back("ok");
        CDialog::OnOK();
    }
    void OnCancel() override {
        events.push_back("cancel");
        CDialog::OnCancel();
    }
    void OnSecure() { events.push_back("secure clicked"); }
    void OnMenu() { events.push_back("menu command"); }
    // The 7 goes back to whoever sent the message; for a posted message nobody receives it.
    LRESULT OnPing(WPARAM w, LPARAM l) {
        events.push_back("ping " + std::to_string(w) + " " + std::to_string(l));
        return 7;
    }
    LRESULT OnRegistered(WPARAM, LPARAM) {
        events.push_back("registered");
        return 0;
    }
    LRESULT OnSysCommand(WPARAM w, LPARAM) {
        // The low four bits of a system command are reserved for the system, so they are masked
        // off before comparing. 16 stays 16, while SC_CLOSE keeps its high bits and falls through
        // to the default handling.
        if ((w & 0xFFF0) == 16) {
            events.push_back("about");
            return 0;
        }
        events.push_back("system " + std::to_string(w));
        // Passes the current message on to the default handling. Without this, SC_CLOSE would be
        // recorded but would never close or cancel the dialog.
        return Default();
    }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(EventsDialog, CDialog)

BEGIN_MESSAGE_MAP(EventsDialog, CDialog)
    MapCommand(102, &EventsDialog::OnSecure), MapCommand(kMenuCommand, &EventsDialog::OnMenu),
        MapMessage(WM_PING, &EventsDialog::OnPing),
        MapMessage(EventsDialog::Registered(), &EventsDialog::OnRegistered),
        MapMessage(WM_SYSCOMMAND, &EventsDialog::OnSysCommand),
END_MESSAGE_MAP()

// Enter, Escape and closing, with the focus in different places.
struct KeyCase {
    const char* name;
    int focusId; // 0: the dialog's own choice (the first field)
    int key;     // VK_RETURN, VK_ESCAPE, or 0 for the window's close button
    int result;
    friend void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.name; }
};

class DialogKeysTest : public testing::TestWithParam<KeyCase> {};

TEST_P(DialogKeysTest, EndTheModalRunAsTheDefaultHandlingSays) {
    const KeyCase& row = GetParam();
    MessageBoxAnswerer answerer;
    EventsDialog dialog;
    // Runs inside DoModal's loop, when the window exists. A failing ASSERT leaves only this
    // lambda, not the test, so the modal run would then go on until the fallback ends it.
    PostTask([&] {
        HWND modal = ui::driver::ModalWindow();
        ASSERT_EQ(dialog.m_hWnd, modal);
        dialog.SetDlgItemText(100, "Name");
        dialog.SetDlgItemText(101, "25");
        dialog.SetDlgItemText(107, "4");
        if (row.focusId)
            dialog.GetDlgItem(row.focusId)->SetFocus();
        if (row.key)
            ui::driver::PressKey(modal, row.key);
        else
            SendMessage(modal, WM_SYSCOMMAND, SC_CLOSE);
    });
    // -5 equals neither IDOK nor IDCANCEL, so a key without effect gives a failed comparison
    // instead of a test that hangs.
    auto fallback = uitest::PostFallback([&] { dialog.EndDialog(-5); }); // if the key did nothing
    EXPECT_EQ(row.result, dialog.DoModal());
    EXPECT_EQ("init", dialog.events.front());
    EXPECT_EQ(nullptr, dialog.m_hWnd) << "the window is gone after the run";
}

INSTANTIATE_TEST_SUITE_P(Keys, DialogKeysTest,
                         testing::Values(KeyCase{"EnterInAnEdit", 100, VK_RETURN, IDOK},
                                         KeyCase{"EnterOnCancelButton", IDCANCEL, VK_RETURN,
                                                 IDCANCEL},
                                         KeyCase{"EnterOnCheckBox", 102, VK_RETURN, IDOK},
                                         KeyCase{"Escape", 100, VK_ESCAPE, IDCANCEL},
                                         KeyCase{"CloseButton", 0, 0, IDCANCEL}),
                         [](const testing::TestParamInfo<KeyCase>& row) { return row.param.name; });

TEST(DialogTest, MessageMapDispatchesEveryKindOfMessage) {
    EventsDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    EXPECT_FALSE(dialog.IsWindowVisible()) << "a modeless dialog without WS_VISIBLE starts hidden";
    static_cast<CButton*>(dialog.GetDlgItem(102))->Click();
    EXPECT_EQ(7, dialog.SendMessage(WM_PING, 3, 4));
    EXPECT_EQ(RegisterWindowMessage("taskbarcreated"), EventsDialog::Registered());
    EXPECT_GE(EventsDialog::Registered(), kFirstRegisteredMessage);
    EXPECT_NE(RegisterWindowMessage("Another"), EventsDialog::Registered());
    SendMessage(dialog.m_hWnd, EventsDialog::Registered());
    ASSERT_TRUE(dialog.PostMessage(WM_PING, 5, 6));
    // The click and the two sent messages have run their handlers by the time they return, which
    // with "init" makes four entries. The posted ping is the fifth and needs the loop to run.
    ASSERT_TRUE(ui::driver::RunUntil([&] { return dialog.events.size() == 5; }, 20000));
    EXPECT_EQ(
        (std::vector<std::string>{"init", "secure clicked", "ping 3 4", "registered", "ping 5 6"}),
        dialog.events);
    dialog.DestroyWindow();
}

TEST(DialogTest, UnhandledCommandsGoOnToTheApplicationsHelp) {
    std::vector<std::pair<UINT, DWORD>> requests;
    SetHelpViewer([&](const std::string& file, UINT command, DWORD data) {
        EXPECT_NE(std::string::npos, file.find(".hlp"));
        requests.emplace_back(command, data);
    });
    EventsDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    dialog.ShowWindow(SW_SHOW);
    ui::driver::PressKey(dialog.m_hWnd, VK_F1); // ID_HELP: the base application maps nothing
    EXPECT_TRUE(requests.empty());
    dialog.OnHelp();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(HELP_CONTEXT, requests[0].first);
    // The help context is the dialog's number added to the base for dialog resources.
    EXPECT_EQ(HID_BASE_RESOURCE + 4000, requests[0].second);
    // Removes the viewer, whose lambda refers to this test's local vector.
    SetHelpViewer(nullptr);
    dialog.DestroyWindow();
}

TEST(DialogTest, ModelessOkHidesTheWindowAndKeepsIt) {
    MessageBoxAnswerer answerer;
    EventsDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    dialog.ShowWindow(SW_SHOW);
    dialog.SetDlgItemText(100, "Name");
    dialog.SetDlgItemText(101, "25");
    dialog.SetDlgItemText(107, "4");
    ui::driver::PressKey(dialog.m_hWnd, VK_RETURN);
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    // Shown again so that the next visibility check tests Escape and not the hiding already done
    // by Enter.
    dialog.ShowWindow(SW_SHOW);
    ui::driver::PressKey(dialog.m_hWnd, VK_ESCAPE);
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_EQ((std::vector<std::string>{"init", "ok", "cancel"}), dialog.events);
    dialog.DestroyWindow();
}

TEST(DialogTest, SystemMenuCarriesAppendedItemAndSendsSysCommands) {
    EventsDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    // FALSE asks for the window's own menu, which may be changed; TRUE would put the standard menu
    // back.
    CMenu* system = dialog.GetSystemMenu(FALSE);
    ASSERT_NE(nullptr, system);
    // Measured rather than written as a number, so the test does not depend on how many standard
    // entries there are.
    const UINT standard = system->GetMenuItemCount();
    system->AppendMenu(MF_SEPARATOR);
    // The id must be a multiple of 16 to survive the mask in OnSysCommand; 17, for example, would
    // be read as 16.
    system->AppendMenu(MF_STRING, 16, "&About Corvex...");
    EXPECT_EQ(standard + 2, system->GetMenuItemCount());
    EXPECT_EQ("&About Corvex...", system->GetMenuString(16, MF_BYCOMMAND));
    EXPECT_EQ(system, dialog.GetSystemMenu(FALSE)) << "one menu per window";

    dialog.ShowWindow(SW_SHOW);
    SendMessage(dialog.m_hWnd, WM_SYSCOMMAND, 16);
    SendMessage(dialog.m_hWnd, WM_SYSCOMMAND, SC_CLOSE); // default: WM_CLOSE, then Cancel
    EXPECT_EQ(
        (std::vector<std::string>{"init", "about", "system " + std::to_string(SC_CLOSE), "cancel"}),
        dialog.events);
    EXPECT_FALSE(dialog.IsWindowVisible());
    dialog.DestroyWindow();
}

TEST(DialogTest, PopupMenuFromResourceSendsTheChosenCommandToItsOwner) {
    // The first number is the nesting depth: rows of depth 1 belong to the depth 0 pop-up before
    // them. "Tray" thus gets four items, counting the separator, and "Second" gets one.
    static const MenuItemTemplate items[] = {
        {0, "Tray", 0, MF_POPUP}, {1, "Sh&ow", kMenuCommand}, {1, "&Setup...", 32779},
        {1, "", 0, MF_SEPARATOR}, {1, "&About...", 32781},    {0, "Second", 0, MF_POPUP},
        {1, "Contents", 32771},
    };
    static const MenuTemplate resource{145, items};
    EventsDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(resource));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(nullptr, popup);
    EXPECT_EQ(4u, popup->GetMenuItemCount());
    // Position 2 is the separator, which still takes a position but has no command id.
    EXPECT_EQ(0u, popup->GetMenuItemID(2));
    EXPECT_EQ(32771u, menu.GetSubMenu(1)->GetMenuItemID(0));

    std::vector<std::string> shown;
    // Must be queued beforehand, since TrackPopupMenu keeps control until an item is chosen or the
    // menu closes.
    PostTask([&] {
        shown = ui::driver::OpenMenuItems();
        ui::driver::ChooseMenuItem(kMenuCommand);
    });
    ASSERT_TRUE(popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, 10, 10, &dialog));
    EXPECT_EQ((std::vector<std::string>{"Sh&ow", "&Setup...", "", "&About..."}), shown);
    EXPECT_EQ(1u, dialog.events.size()) << "the command is posted, handled after the menu closed";
    ASSERT_TRUE(ui::driver::RunUntil([&] { return dialog.events.size() == 2; }, 20000));
    EXPECT_EQ("menu command", dialog.events.back());
    EXPECT_TRUE(menu.DestroyMenu());
    dialog.DestroyWindow();
}

TEST(DialogTest, DialogWithoutParentIsModalToTheRunningSheetOrDialog) {
    MessageBoxAnswerer answerer;
    EventsDialog outer;
    EventsDialog inner;
    bool outerDisabled = false;
    // The outer task runs in the outer dialog's loop and queues the second one before starting the
    // inner run, so the second runs in the inner loop. There it samples the outer dialog's state
    // and ends the inner run, after which the outer task continues and ends its own.
    PostTask([&] {
        PostTask([&] {
            outerDisabled = !outer.IsWindowEnabled();
            EXPECT_EQ(inner.m_hWnd, ui::driver::ModalWindow());
            inner.EndDialog(IDCANCEL);
        });
        inner.DoModal(); // no parent: owned by the dialog that runs now
        EXPECT_TRUE(outer.IsWindowEnabled()) << "enabled again once the inner run ended";
        outer.EndDialog(IDOK);
    });
    EXPECT_EQ(IDOK, outer.DoModal());
    EXPECT_TRUE(outerDisabled);
}

TEST(DialogTest, QuitEndsModalRunsAndThenTheLoop) {
    CWinApp& app = uitest::App();
    EventsDialog dialog;
    // Handled inside the modal loop. No one calls EndDialog, so the run ends as cancelled, and the
    // exit code 3 is left for Run to return.
    PostTask([] { PostQuitMessage(3); });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(3, app.Run()) << "the quit request is still pending for the outer loop";

    // The first Run used up its quit request, so the second needs one of its own.
    PostQuitMessage(4); // before the loop runs
    EXPECT_EQ(4, app.Run());
}

// Notes WM_MOVE and a minimizing WM_SIZE.
class Mover : public CWnd {
public:
    std::vector<UINT> seen;
    LRESULT OnMove(WPARAM, LPARAM) {
        seen.push_back(WM_MOVE);
        return Default();
    }
    LRESULT OnSize(WPARAM w, LPARAM) {
        // Other size changes are not noted, so plain resizing adds nothing to the list.
        if (w == SIZE_MINIMIZED)
            seen.push_back(WM_SIZE);
        return Default();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Mover, CWnd)
    MapMessage(WM_MOVE, &Mover::OnMove), MapMessage(WM_SIZE, &Mover::OnSize),
END_MESSAGE_MAP()

TEST(DialogTest, WindowStatesAndMovesReachTheWindow) {
    Mover window;
    ASSERT_TRUE(window.CreateEx("Mover", "Mover", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                RECT{10, 10, 210, 110}));
    window.ShowWindow(SW_SHOW);
    window.MoveWindow(40, 50, 200, 100);
    RECT rect;
    window.GetWindowRect(&rect);
    EXPECT_EQ(40, rect.left);
    EXPECT_EQ(50, rect.top);
    EXPECT_EQ(200, rect.right - rect.left);
    ui::driver::RunUntil([&] { return !window.seen.empty(); }, 20000);
    EXPECT_FALSE(window.seen.empty()) << "a move reports WM_MOVE";

    window.ShowWindow(SW_MINIMIZE);
    EXPECT_TRUE(window.IsIconic());
    window.ShowWindow(SW_RESTORE);
    EXPECT_FALSE(window.IsIconic());
    EXPECT_TRUE(window.IsWindowVisible());
    window.ShowWindow(SW_HIDE);
    EXPECT_FALSE(window.IsWindowVisible());
    window.DestroyWindow();
}

TEST(DialogTest, ClassesAreCreatedByName) {
    // Lookup by name works because IMPLEMENT_DYNCREATE registered the class.
    const CRuntimeClass* cls = CRuntimeClass::FromName("EventsDialog");
    ASSERT_NE(nullptr, cls);
    CObject* object = cls->CreateObject();
    ASSERT_NE(nullptr, object);
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CDialog)));
    EXPECT_STREQ("EventsDialog", object->GetRuntimeClass()->className);
    // The caller owns the created object. It never had a window, so deleting it is enough.
    delete object;
    // CDialog is found by name, but it has no factory, so the result is null.
    EXPECT_EQ(nullptr, CRuntimeClass::FromName("CDialog")->CreateObject())
        << "only DECLARE_DYNCREATE classes are made by name";
}

} // namespace
