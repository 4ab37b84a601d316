// How the main window shows and hides: the three minimize choices, the
// notification icon and its menu, a minimized start, and the remembered
// position, which reaches the store only at Hide, Exit and after setup.
#include "app/CorvexMessages.h"
#include "app/SettingValue.h"
#include "platform/ui/CButton.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"
#include "res/AppResources.h"
#include "tests/app/support/RunningApp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace apptest {
namespace {

using ::testing::ElementsAre;

// The tests set display values in the store, start the application in this process and then work
// the real controls, checking the window state, the recorded notification icon and the stored
// position. Start runs once per test; where a test needs several settings, it reloads the dialog's
// members from the store and applies them again. Changes that arrive through the loop are awaited
// with RunUntil, while direct calls and clicks are checked at once. Questions get their answer
// queued before the command that asks them.
CButton& Button(CCorvexDlg& dialog, int id) {
    return *static_cast<CButton*>(dialog.GetDlgItem(id));
}

// Gives the edges in the form the store keeps, so a rectangle can be compared with the "Window
// Position" value: edges 40, 50, 440 and 250 give "40 50 440 250". Four ints of at most 11
// characters, three spaces and the terminator need 48 bytes, so the buffer cannot cut the text.
std::string RectText(const RECT& rect) {
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", int(rect.left), int(rect.top), int(rect.right),
                  int(rect.bottom));
    return text;
}

class WindowBehaviour : public RunningApp {
protected:
    void SetUp() override {
        RunningApp::SetUp();
        SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", FreePort());
    }
    // The icon is looked up by window handle and number 0, so this needs a started dialog.
    bool IconShown() { return tray.Holds(Dialog().GetSafeHwnd(), 0); }
};

TEST_F(WindowBehaviour, EachMinimizeChoiceHidesTheWayItSaysAndBringsTheWindowBack) {
    // The two values act independently: inSystemTray alone decides the icon, while hideOnMinimize
    // decides both the caption and what the button does. The last row, 1 and 0, shows this with an
    // icon next to a button that still minimizes.
    const struct {
        const char* name;
        DWORD inSystemTray;
        DWORD hideOnMinimize;
        const char* caption;
        bool icon;
        bool minimizes; // else hides
    } choices[] = {
        {"To Taskbar", 0, 0, "Minimize", false, true},
        {"To System Tray", 1, 1, "Hide", true, false},
        {"Hide", 0, 1, "Hide", false, false},
        {"tray with minimize, found in the store", 1, 0, "Minimize", true, true},
    };
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.name);
        SetDword(HKEY_CURRENT_USER, kAppKey, "In System Tray", choice.inSystemTray);
        SetDword(HKEY_CURRENT_USER, kAppKey, "Hide On Minimize", choice.hideOnMinimize);
        // Only the first round can start the program. Later rounds find the dialog there, so they
        // load the changed values into its members and apply them, with the window shown first.
        if (!app.GetMainDialog()) {
            ASSERT_TRUE(Start());
        } else {
            Dialog().inSystemTray.Load(0);
            Dialog().hideOnMinimize.Load(0);
            Dialog().ShowMainWindow();
            Dialog().ApplyDisplaySettings();
        }
        CCorvexDlg& dialog = Dialog();
        ASSERT_TRUE(dialog.IsWindowVisible());
        // The display settings are applied at the next paint.
        dialog.Invalidate();
        EXPECT_TRUE(RunUntil([&] { return ControlText(res::IDC_HIDE) == choice.caption; }));
        EXPECT_EQ(choice.icon, IconShown());

        Button(dialog, res::IDC_HIDE).Click();
        if (choice.minimizes) {
            EXPECT_TRUE(dialog.IsIconic());
        } else {
            EXPECT_FALSE(dialog.IsWindowVisible());
        }

        // With an icon the way back is a double click on it; without one there is nothing to
        // click, so the window is shown directly.
        if (choice.icon) {
            dialog.SendMessage(WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
        } else {
            dialog.ShowMainWindow();
        }
        EXPECT_TRUE(dialog.IsWindowVisible());
        EXPECT_FALSE(dialog.IsIconic());
    }
}

TEST_F(WindowBehaviour, TheIconFollowsTheSettingAtTheNextRepaint) {
    ASSERT_TRUE(Start());
    ASSERT_FALSE(IconShown());
    SetDword(HKEY_CURRENT_USER, kAppKey, "In System Tray", 1);
    // Loading changes only the member; the icon follows when the window paints, which the next two
    // calls bring about.
    Dialog().inSystemTray.Load(0);
    Dialog().Invalidate();
    Dialog().UpdateWindow();
    EXPECT_TRUE(RunUntil([&] { return IconShown(); }));
    EXPECT_EQ(Dialog().smallIcon, tray.Icon(Dialog().GetSafeHwnd(), 0).hIcon);
    EXPECT_EQ(WM_TRAY_NOTIFY, tray.Icon(Dialog().GetSafeHwnd(), 0).uCallbackMessage);
}

TEST_F(WindowBehaviour, AMinimizedStartHidesOrMinimizesByTheHideMode) {
    // A hidden window is neither visible nor iconic, whereas a minimized one counts as both, hence
    // false, false for 1 and true, true for 0.
    const struct {
        DWORD hideOnMinimize;
        bool visible;
        bool iconic;
    } cases[] = {{1, false, false}, {0, true, true}};
    for (const auto& c : cases) {
        SetDword(HKEY_CURRENT_USER, kAppKey, "Start Minimized", 1);
        SetDword(HKEY_CURRENT_USER, kAppKey, "Hide On Minimize", c.hideOnMinimize);
        if (!app.GetMainDialog()) {
            ASSERT_TRUE(Start());
        } else {
            // The first round left the window hidden, so it is restored before the start-up state
            // is applied again.
            Dialog().ShowWindow(SW_RESTORE);
            Dialog().hideOnMinimize.Load(0);
            Dialog().ApplyStartupWindowState();
        }
        EXPECT_EQ(c.visible, Dialog().IsWindowVisible() != FALSE) << c.hideOnMinimize;
        EXPECT_EQ(c.iconic, Dialog().IsIconic() != FALSE) << c.hideOnMinimize;
    }
}

TEST_F(WindowBehaviour, TheTrayMenuOffersItsCommandsAndShowBringsTheWindowBack) {
    SetDword(HKEY_CURRENT_USER, kAppKey, "In System Tray", 1);
    SetDword(HKEY_CURRENT_USER, kAppKey, "Hide On Minimize", 1);
    ASSERT_TRUE(Start());
    CCorvexDlg& dialog = Dialog();
    Button(dialog, res::IDC_HIDE).Click();
    ASSERT_FALSE(dialog.IsWindowVisible());

    for (LPARAM mouse : {LPARAM(WM_RBUTTONDOWN), LPARAM(WM_CONTEXTMENU)}) {
        std::vector<std::string> items;
        PostTask([&] {
            items = ui::driver::OpenMenuItems();
            ui::driver::ChooseMenuItem(res::ID_TRAY_SHOW);
        });
        dialog.SendMessage(WM_TRAY_NOTIFY, 0, mouse);
        EXPECT_THAT(items,
                    ElementsAre("Sh&ow", "&Connections...", "&Setup...", "E&xit", "", "&About..."));
        EXPECT_TRUE(RunUntil([&] { return dialog.IsWindowVisible() != FALSE; }));
        dialog.ShowWindow(SW_HIDE);
    }

    // Other mouse messages do nothing.
    dialog.SendMessage(WM_TRAY_NOTIFY, 0, WM_LBUTTONDOWN);
    EXPECT_FALSE(ui::driver::IsMenuOpen());
    EXPECT_FALSE(dialog.IsWindowVisible());
}

TEST_F(WindowBehaviour, ExitFromTheTrayMenuShowsTheHiddenWindowForTheQuestion) {
    SetDword(HKEY_CURRENT_USER, kAppKey, "In System Tray", 1);
    SetDword(HKEY_CURRENT_USER, kAppKey, "Hide On Minimize", 1);
    ASSERT_TRUE(Start());
    Button(Dialog(), res::IDC_HIDE).Click();
    ASSERT_FALSE(Dialog().IsWindowVisible());

    // Answering No keeps the program running, so the window and the exiting flag can still be
    // checked after the command.
    boxes.Answer(IDNO);
    Dialog().SendMessage(WM_COMMAND, res::ID_TRAY_EXIT);
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(Dialog().GetSafeHwnd(), boxes.Boxes()[0].owner);
    EXPECT_TRUE(Dialog().IsWindowVisible());
    EXPECT_FALSE(Dialog().exiting);
}

TEST_F(WindowBehaviour, TheRememberedPositionIsStoredAtHideAndExitButNotAtTheCloseButton) {
    SetDword(HKEY_CURRENT_USER, kAppKey, "Remember Window Position", 1);
    ASSERT_TRUE(Start());
    CCorvexDlg& dialog = Dialog();
    // No stored position: the window stays where it was placed, nothing is written.
    EXPECT_EQ("<absent>", GetString(HKEY_CURRENT_USER, kAppKey, "Window Position"));

    dialog.MoveWindow(40, 50, 400, 200);
    RECT moved;
    // The rectangle is read back, not worked out from the move, so the comparison uses what the
    // window really got.
    dialog.GetWindowRect(&moved);
    EXPECT_EQ("<absent>", GetString(HKEY_CURRENT_USER, kAppKey, "Window Position"));

    // The close button asks, and stores nothing.
    boxes.Answer(IDNO);
    dialog.SendMessage(WM_CLOSE);
    EXPECT_EQ("<absent>", GetString(HKEY_CURRENT_USER, kAppKey, "Window Position"));

    // Exit stores first, then asks.
    boxes.Answer(IDNO);
    Button(dialog, res::IDC_EXIT).Click();
    EXPECT_EQ(RectText(moved), GetString(HKEY_CURRENT_USER, kAppKey, "Window Position"));
    // One question came from the close button and one from Exit; the No to the second did not undo
    // the stored position.
    EXPECT_EQ(2u, boxes.Count());

    dialog.MoveWindow(70, 80, 400, 200);
    RECT again;
    dialog.GetWindowRect(&again);
    // Hide stores the new rectangle without asking, replacing the one Exit wrote.
    Button(dialog, res::IDC_HIDE).Click();
    EXPECT_EQ(RectText(again), GetString(HKEY_CURRENT_USER, kAppKey, "Window Position"));

    // Hidden and shown again, it stays at the remembered rectangle.
    dialog.ShowMainWindow();
    RECT shown;
    dialog.GetWindowRect(&shown);
    EXPECT_EQ(RectText(again), RectText(shown));
}

TEST_F(WindowBehaviour, WithoutRememberingNoPositionIsEverStored) {
    ASSERT_TRUE(Start());
    Dialog().MoveWindow(40, 50, 400, 200);
    // Hide and Exit are the two commands that store a position when remembering is on; here that
    // value was not set.
    Button(Dialog(), res::IDC_HIDE).Click();
    boxes.Answer(IDNO);
    Button(Dialog(), res::IDC_EXIT).Click();
    EXPECT_EQ("<absent>", GetString(HKEY_CURRENT_USER, kAppKey, "Window Position"));
}

TEST_F(WindowBehaviour, AStoredPositionIsLoadedAndTakenByTheStartPlacement) {
    SetDword(HKEY_CURRENT_USER, kAppKey, "Remember Window Position", 1);
    ASSERT_TRUE(Start());
    RECT start;
    Dialog().GetWindowRect(&start);
    // Shifting the real start rectangle by 30 and 40 keeps its size and makes sure the stored
    // place differs from the current one, so the check cannot pass without a move.
    const RECT stored{start.left + 30, start.top + 40, start.right + 30, start.bottom + 40};
    SetString(HKEY_CURRENT_USER, kAppKey, "Window Position", RectText(stored));

    Dialog().ApplyStartupWindowState();
    RECT placed;
    Dialog().GetWindowRect(&placed);
    EXPECT_EQ(RectText(stored), RectText(placed));
    EXPECT_TRUE(Dialog().IsWindowVisible());
}

} // namespace
} // namespace apptest
