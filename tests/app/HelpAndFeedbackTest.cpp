// The About box, the help commands and F1, Feedback and Website, and the four
// places the contact values are looked for in. The shell's opener is a small
// script of the test (CORVEX_OPEN) that records the address it was given.
#include "app/CorvexMessages.h"
#include "platform/ui/CButton.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"
#include "res/AppResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/RunningApp.h"
#include "tests/support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace apptest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The opener is chosen through the environment before Start, so a test that wants another one sets
// CORVEX_OPEN again at its top, after SetUp has run.
class HelpAndFeedback : public RunningApp {
protected:
    void SetUp() override {
        RunningApp::SetUp();
        SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", FreePort());
        recordFile = testenv::PathIn("opened.txt");
        const std::string script = testenv::PathIn("opener.sh");
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is made executable or run. Each run appends its first argument as one
        // line, so two addresses opened in a row give two lines in order.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << recordFile << "'\n";
        ::chmod(script.c_str(), 0755);
        ::setenv("CORVEX_OPEN", script.c_str(), 1);
    }

    // Reads the record afresh on each call. If the opener has not run there is no file, the stream
    // fails to open and the result is empty. Nothing here waits for the script, so it must have
    // finished before the call.
    std::vector<std::string> Opened() {
        std::vector<std::string> lines;
        std::ifstream in(recordFile);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Written into the text of the script as well, so it has to be set before the script is made.
    std::string recordFile;
};

TEST_F(HelpAndFeedback, EveryWayToTheAboutBoxShowsTheSameBoxFromTheVersionBlock) {
    ASSERT_TRUE(Start());
    CCorvexDlg& dialog = Dialog();
    // The button on the window, the system menu command and the tray menu command.
    const std::function<void()> ways[] = {
        [&] { static_cast<CButton*>(dialog.GetDlgItem(res::IDC_ABOUT))->Click(); },
        [&] { dialog.SendMessage(WM_SYSCOMMAND, res::IDM_ABOUTBOX, 0); },
        [&] { dialog.SendMessage(WM_COMMAND, res::ID_TRAY_ABOUT, 0); },
    };
    for (const auto& open : ways) {
        std::string caption, product, notice;
        // Posted before the box is opened, because open() does not return until the box is closed.
        // The task runs in the box's own loop, copies the texts while the controls exist, and ends
        // the box with Return.
        PostTask([&] {
            const HWND about = ui::driver::ModalWindow();
            caption = ::GetWindowText(about);
            product = ::GetWindowText(::GetDlgItem(about, res::IDC_ABOUT_PRODUCT));
            notice = ::GetWindowText(::GetDlgItem(about, res::IDC_ABOUT_NOTICE));
            ui::driver::PressKey(about, VK_RETURN);
        });
        open();
        // These texts are spelled out instead of loaded from the resources, so a change to the
        // version block shows up here.
        EXPECT_EQ("About Corvex", caption);
        EXPECT_EQ("Corvex Version 1.1", product);
        EXPECT_EQ("Copyright (C) 2026 Halvane Software\nHalvane Software", notice);
    }
}

TEST_F(HelpAndFeedback, TheSystemMenuCarriesTheAboutItemBelowASeparator) {
    ASSERT_TRUE(Start());
    CMenu* systemMenu = Dialog().GetSystemMenu(FALSE);
    ASSERT_NE(nullptr, systemMenu);
    const UINT count = systemMenu->GetMenuItemCount();
    // Keeps the index of the third item from the end from going below zero.
    ASSERT_GE(count, 3u);
    // An id of 0 marks the separator. With nine items, for example, the separator is at 6, the
    // connections item at 7 and About at 8.
    EXPECT_EQ(0u, systemMenu->GetMenuItemID(int(count) - 3));
    EXPECT_EQ(res::IDM_CONNECTIONS, systemMenu->GetMenuItemID(int(count) - 2));
    EXPECT_EQ(res::IDM_ABOUTBOX, systemMenu->GetMenuItemID(int(count) - 1));
    EXPECT_EQ("&About Corvex...", systemMenu->GetMenuString(count - 1, MF_BYPOSITION));
}

TEST_F(HelpAndFeedback, HelpCommandsAskTheViewerForTheirTopics) {
    ASSERT_TRUE(Start());
    struct Asked {
        std::string file;
        UINT command;
        DWORD data;
    };
    std::vector<Asked> asked;
    // The viewer holds a reference to the local list, so it is taken out again before the test can
    // return. No ASSERT may stand between the two calls, since a failing one would leave the
    // function with the viewer still set.
    SetHelpViewer([&](const std::string& file, UINT command, DWORD data) {
        asked.push_back({file, command, data});
    });
    CCorvexDlg& dialog = Dialog();

    // The Help button's menu, then each of its commands.
    std::vector<std::string> items;
    // The click does not return while the menu is open, so the task that reads and dismisses it
    // has to be waiting already.
    PostTask([&] {
        items = ui::driver::OpenMenuItems();
        ui::driver::DismissMenu();
    });
    static_cast<CButton*>(dialog.GetDlgItem(res::IDC_HELP_MENU))->Click();
    // The empty text is the separator.
    EXPECT_THAT(items,
                ElementsAre("Contents", "Introduction", "This window", "", "Feedback", "Website"));

    dialog.SendMessage(WM_COMMAND, res::ID_HELP_CONTENTS);
    dialog.SendMessage(WM_COMMAND, res::ID_HELP_INTRODUCTION);
    dialog.SendMessage(WM_COMMAND, res::ID_HELP_THIS_WINDOW);
    dialog.SetFocus();
    ui::driver::PressKey(dialog.GetSafeHwnd(), VK_F1);
    SetHelpViewer(nullptr);

    // The entries below are indexed, so a missing call must end the test here. They stand in the
    // order of the requests: the three commands, then F1, which has to ask for the same topic as
    // "This window".
    ASSERT_EQ(4u, asked.size());
    EXPECT_EQ(UINT(HELP_FINDER), asked[0].command);
    EXPECT_EQ(UINT(HELP_CONTENTS), asked[1].command);
    EXPECT_EQ(UINT(HELP_CONTEXT), asked[2].command);
    EXPECT_EQ(0x20066u, asked[2].data);
    EXPECT_EQ(UINT(HELP_CONTEXT), asked[3].command);
    EXPECT_EQ(0x20066u, asked[3].data);
    EXPECT_EQ(app.m_pszHelpFilePath, asked[0].file);
}

TEST_F(HelpAndFeedback, FeedbackMailsTheStoredContactAndLeavesTheDirectionsOpenBeside) {
    SetString(HKEY_CURRENT_USER, kAppKey, "Contact Email", "help@corvex.example");
    ASSERT_TRUE(Start());
    CCorvexDlg& dialog = Dialog();
    dialog.SendMessage(WM_COMMAND, res::ID_HELP_FEEDBACK);
    // The stored address replaces the built-in one and is handed to the opener behind "mailto:".
    EXPECT_THAT(Opened(), ElementsAre("mailto:help@corvex.example"));

    // Modeless: the main window goes on working while it is open.
    const HWND directions = ::FindWindow(nullptr, "Feedback Directions");
    ASSERT_NE(nullptr, directions);
    EXPECT_TRUE(::IsWindowVisible(directions));
    EXPECT_TRUE(dialog.IsWindowEnabled());
    EXPECT_EQ(LoadResourceString(IDS_PRODUCT_TIP),
              ::GetWindowText(::GetDlgItem(directions, res::IDC_FEEDBACK_PRODUCT)));
    EXPECT_EQ(LoadResourceString(IDS_VERSION_TEXT),
              ::GetWindowText(::GetDlgItem(directions, res::IDC_FEEDBACK_VERSION)));

    // The window need not be gone when the click returns, so the loop runs until its handle is no
    // longer valid.
    static_cast<CButton*>(CWnd::FromHandle(::GetDlgItem(directions, IDOK)))->Click();
    EXPECT_TRUE(RunUntil([&] { return !::IsWindow(directions); }));

    // Escape ends a second one the same way.
    dialog.SendMessage(WM_COMMAND, res::ID_HELP_FEEDBACK);
    const HWND second = ::FindWindow(nullptr, "Feedback Directions");
    ASSERT_NE(nullptr, second);
    ui::driver::PressKey(second, VK_ESCAPE);
    EXPECT_TRUE(RunUntil([&] { return !::IsWindow(second); }));
    // Neither round brought up a message box.
    EXPECT_THAT(BoxTexts(), IsEmpty());
}

TEST_F(HelpAndFeedback, AMailProgramThatCannotStartGivesOnlyTheMessage) {
    ::setenv("CORVEX_OPEN", testenv::PathIn("no-such-opener").c_str(), 1);
    // The path set above names no file, so starting the opener fails for both commands.
    ASSERT_TRUE(Start());
    for (UINT command : {res::ID_HELP_FEEDBACK, res::ID_HELP_WEBSITE})
        Dialog().SendMessage(WM_COMMAND, command);
    // One message for each command, in the order they were sent.
    EXPECT_THAT(BoxTexts(), ElementsAre(LoadResourceString(IDS_BROWSER_FAILED),
                                        LoadResourceString(IDS_BROWSER_FAILED)));
    // The directions are of use only beside an open mail, so a failed start must not leave them on
    // the screen.
    EXPECT_EQ(nullptr, ::FindWindow(nullptr, "Feedback Directions"));
}

TEST_F(HelpAndFeedback, WebsiteOpensTheBuiltInPageWhenNoneIsStored) {
    ASSERT_TRUE(Start());
    Dialog().SendMessage(WM_COMMAND, res::ID_HELP_WEBSITE);
    // The page goes to the opener as it is, without the prefix that a mail address gets.
    EXPECT_THAT(Opened(), ElementsAre(LoadResourceString(IDS_UPDATE_URL)));
    EXPECT_EQ(nullptr, ::FindWindow(nullptr, "Feedback Directions"));
}

TEST_F(HelpAndFeedback, ContactValuesComeFromTheFirstOfFourPlaces) {
    const std::string companyKey = "SOFTWARE\\Halvane Software";
    const struct {
        HKEY root;
        std::string path;
        std::string value;
    } places[] = {
        {HKEY_LOCAL_MACHINE, companyKey, "fourth@example.org"},
        {HKEY_LOCAL_MACHINE, kAppKey, "third@example.org"},
        {HKEY_CURRENT_USER, companyKey, "second@example.org"},
        {HKEY_CURRENT_USER, kAppKey, "first@example.org"},
    };
    ASSERT_TRUE(Start());
    // With none of the four places filled, the values come from the string table.
    EXPECT_EQ(LoadResourceString(IDS_CONTACT_ADDRESS), Dialog().GetContactAddress());
    EXPECT_EQ(LoadResourceString(IDS_UPDATE_URL), Dialog().GetUpdateUrl());
    // Each place added in turn, from the last to the first, wins over those before.
    for (const auto& place : places) {
        SetString(place.root, place.path, "Contact Email", place.value);
        SetString(place.root, place.path, "Update URL", "https://" + place.value);
        // The program is not restarted or notified between the writes, so a value kept from
        // start-up would fail here.
        EXPECT_EQ(place.value, Dialog().GetContactAddress());
        EXPECT_EQ("https://" + place.value, Dialog().GetUpdateUrl());
    }
}

} // namespace
} // namespace apptest
