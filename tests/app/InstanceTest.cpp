// The single-instance rule with real processes: this test process is the
// running instance (or holds its lock), and the real corvex executable is the
// later start that hands its request over and ends.
#include "app/CorvexMessages.h"
#include "platform/core/NamedMutex.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/RunningApp.h"
#include "tests/app/support/SpawnedProgram.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace apptest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Instance : public RunningApp {
protected:
    void SetUp() override {
        RunningApp::SetUp();
        SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", FreePort());
    }

    // Runs this process's loop (so that it answers the other process) until
    // the child has ended and condition holds.
    bool ServeUntil(SpawnedProgram& child, const std::function<bool()>& condition) {
        return RunUntil([&] { return child.Ended() && condition(); }, std::chrono::seconds(30));
    }
};

TEST_F(Instance, ASecondStartRestoresTheHiddenInstanceAndEnds) {
    SetDword(HKEY_CURRENT_USER, kAppKey, "Start Minimized", 1);
    SetDword(HKEY_CURRENT_USER, kAppKey, "Hide On Minimize", 1);
    ASSERT_TRUE(Start());
    ASSERT_FALSE(Dialog().IsWindowVisible());

    SpawnedProgram second(CORVEX_EXECUTABLE, {});
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(ServeUntil(second, [&] { return Dialog().IsWindowVisible() != FALSE; }))
        << second.Errors();
    EXPECT_EQ(0, second.Status());
    EXPECT_FALSE(Dialog().IsIconic());
    EXPECT_THAT(second.Errors(), Not(HasSubstr(LoadResourceString(IDS_ALREADY_RUNNING))));
    // The running instance goes on as it was: relay up, no message.
    EXPECT_FALSE(Dialog().IsRelayStopped());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Instance, AConfigStartAsksTheRunningInstanceForItsSession) {
    ASSERT_TRUE(Start());
    // A session of the running instance is open already, so the request that
    // arrives is refused there with its message, and the sheet stays as it is.
    NamedMutex openSession("Corvex_configLock");
    ASSERT_TRUE(openSession.try_lock());

    SpawnedProgram configStart(CORVEX_EXECUTABLE, {"-config"});
    ASSERT_TRUE(ServeUntil(configStart, [&] { return boxes.Count() == 1; }))
        << configStart.Errors();
    EXPECT_EQ(0, configStart.Status());
    EXPECT_EQ(LoadResourceString(IDS_ALREADY_CONFIGURING), boxes.Boxes()[0].text);
    // The later start showed nothing of its own.
    EXPECT_THAT(configStart.Errors(), Not(HasSubstr(LoadResourceString(IDS_ALREADY_CONFIGURING))));
    EXPECT_THAT(configStart.Errors(), Not(HasSubstr(LoadResourceString(IDS_ALREADY_RUNNING))));
    openSession.unlock();
}

TEST_F(Instance, AConfigStartOpensTheSetupSheetOfTheRunningInstance) {
    SetDword(HKEY_CURRENT_USER, kAppKey, "Start Minimized", 1);
    SetDword(HKEY_CURRENT_USER, kAppKey, "Hide On Minimize", 1);
    ASSERT_TRUE(Start());
    ASSERT_FALSE(Dialog().IsWindowVisible());

    // Closes the sheet as soon as it is open, from inside its own loop.
    std::string sheetTitle;
    bool windowShown = false;
    std::function<void()> closeSheet = [&] {
        if (const HWND sheet = ui::driver::ModalWindow()) {
            sheetTitle = ::GetWindowText(sheet);
            windowShown = Dialog().IsWindowVisible() != FALSE;
            ui::driver::PressKey(sheet, VK_ESCAPE);
        } else {
            PostTask(closeSheet);
        }
    };
    PostTask(closeSheet);

    SpawnedProgram configStart(CORVEX_EXECUTABLE, {"/config"});
    ASSERT_TRUE(ServeUntil(configStart, [&] { return !sheetTitle.empty(); }))
        << configStart.Errors();
    EXPECT_EQ(0, configStart.Status());
    EXPECT_EQ(LoadResourceString(IDS_SETUP_CAPTION), sheetTitle);
    EXPECT_TRUE(windowShown);
    EXPECT_TRUE(boxes.Boxes().empty());
    // Once the sheet has closed, the one Corvex still relays.
    EXPECT_FALSE(Dialog().IsRelayStopped());
    EXPECT_TRUE(Accepts(Dialog().GetLocalPort()));
}

// The other order: a setup-only session is open (this process) when the
// plain start comes. It hands over and ends; once the sheet closes, the
// session goes on as the relaying instance instead of ending.
TEST_F(Instance, AStartDuringASetupOnlySessionHasItRelayOnceTheSheetCloses) {
    std::unique_ptr<SpawnedProgram> plainStart;
    std::function<void()> step = [&] {
        const HWND sheet = ui::driver::ModalWindow();
        if (sheet && !plainStart)
            plainStart =
                std::make_unique<SpawnedProgram>(CORVEX_EXECUTABLE, std::vector<std::string>{});
        if (sheet && plainStart->Ended())
            ui::driver::PressKey(sheet, VK_ESCAPE);
        else
            PostTask(step);
    };
    PostTask(step);
    EXPECT_TRUE(Start({"-config"})) << "the session ended with its sheet";
    ASSERT_NE(nullptr, plainStart);
    EXPECT_EQ(0, plainStart->Status()) << plainStart->Errors();
    EXPECT_THAT(plainStart->Errors(), Not(HasSubstr(LoadResourceString(IDS_ALREADY_RUNNING))));
    EXPECT_TRUE(WaitForStatus("Idle"));
    EXPECT_TRUE(Accepts(Dialog().GetLocalPort()));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Instance, AHeldLockWithoutARunningWindowIsReportedAndTheStartEnds) {
    NamedMutex heldByAnother("Corvex_instanceLock");
    ASSERT_TRUE(heldByAnother.try_lock());

    SpawnedProgram second(CORVEX_EXECUTABLE, {});
    ASSERT_TRUE(second.Wait(std::chrono::seconds(30)));
    EXPECT_EQ(0, second.Status());
    EXPECT_THAT(second.Errors(), HasSubstr("Corvex: " + LoadResourceString(IDS_ALREADY_RUNNING)));
    heldByAnother.unlock();
}

} // namespace
} // namespace apptest
