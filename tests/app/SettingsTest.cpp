// Start at login through the desktop's autostart folder, and the one
// configuration session at a time.
#include "app/CCorvexApp.h"
#include "platform/core/Locations.h"
#include "platform/core/NamedMutex.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/RunningApp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace apptest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test writes into the store what the program should find, calls Start, then drives the
// dialog and compares its members with what lies outside it. For the login setting that is the Run
// value and the desktop entry file; for the configuration session it is a named lock.
const std::string kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class Settings : public RunningApp {
protected:
    void SetUp() override {
        RunningApp::SetUp();
        SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", FreePort());
    }
    std::filesystem::path Entry() {
        return std::filesystem::path(locations::AutostartDir()) / "Corvex.desktop";
    }
};

TEST_F(Settings, RunAtLoginWritesAndRemovesTheAutostartEntryOfThisExecutable) {
    ASSERT_TRUE(Start());
    CCorvexDlg& dialog = Dialog();
    ASSERT_FALSE(dialog.runAtLogin);

    dialog.WriteRunAtLogin(TRUE);
    EXPECT_TRUE(dialog.runAtLogin);
    ASSERT_TRUE(std::filesystem::exists(Entry()));
    EXPECT_EQ(GetModulePath(), GetString(HKEY_CURRENT_USER, kRunKey, "Corvex"));
    std::stringstream text;
    // The temporary stream lives only for this statement, so the file is closed again before the
    // entry is removed below.
    text << std::ifstream(Entry()).rdbuf();
    EXPECT_THAT(text.str(), HasSubstr("Exec="));

    dialog.WriteRunAtLogin(FALSE);
    EXPECT_FALSE(dialog.runAtLogin);
    EXPECT_FALSE(std::filesystem::exists(Entry()));
}

TEST_F(Settings, AnEntryMadeOutsideTheProgramIsSeenAtStart) {
    SetString(HKEY_CURRENT_USER, kRunKey, "Corvex", "/opt/corvex/bin/corvex");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Dialog().runAtLogin);
}

TEST_F(Settings, ASecondConfigurationSessionIsRefusedWhileOneIsOpen) {
    ASSERT_TRUE(Start());
    NamedMutex otherSession("Corvex_configLock");
    ASSERT_TRUE(otherSession.try_lock());
    Dialog().ShowWindow(SW_HIDE);

    EXPECT_FALSE(Dialog().RunSetup());
    EXPECT_TRUE(Dialog().IsWindowVisible());
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(LoadResourceString(IDS_ALREADY_CONFIGURING), boxes.Boxes()[0].text);
    EXPECT_EQ(UINT(MB_ICONEXCLAMATION), boxes.Boxes()[0].style);
    EXPECT_TRUE(otherSession.IsLocked());
    otherSession.unlock();
}

} // namespace
} // namespace apptest
