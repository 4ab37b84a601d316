// The relay's boxes through the main window: a relay thread that cannot route
// a connection shows its box with ShowRelayMessage and goes on at once, without
// waiting for the answer or for the user-interface thread, while the box and
// the window it brings up appear on the screen. Both with the answerer, which
// records what the box says, and with the real boxes offscreen.
#include "platform/core/MessageBox.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/RunningApp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace apptest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RelayBoxes : public RunningApp {
protected:
    void SetUp() override {
        RunningApp::SetUp();
        SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", FreePort());
    }

    // Starts the program with its window hidden, as it is while it sits in the
    // background.
    void StartHidden() {
        ASSERT_TRUE(Start());
        Dialog().ShowWindow(SW_HIDE);
        ASSERT_FALSE(Dialog().IsWindowVisible());
    }

    // Calls ShowRelayMessage on a thread of its own, as a relay thread does,
    // while this (the user-interface) thread runs no loop. True when the call
    // returned like that. Otherwise the result is false, after the loop has run
    // with every box answered until the call returned, so that the thread ends.
    bool ShowsWithoutWaiting(UINT id, UINT style) {
        std::mutex lock;
        std::condition_variable wake;
        bool returned = false;
        std::thread relay([&] {
            Dialog().ShowRelayMessage(id, style);
            std::lock_guard<std::mutex> hold(lock);
            returned = true;
            wake.notify_all();
        });
        bool withoutTheLoop = false;
        {
            std::unique_lock<std::mutex> hold(lock);
            withoutTheLoop =
                wake.wait_for(hold, std::chrono::seconds(20), [&] { return returned; });
        }
        if (!withoutTheLoop) {
            boxes.ReleaseAnswers();
            RunUntil([&] {
                for (const std::string& open : ui::driver::OpenMessageBoxes())
                    ui::driver::AnswerMessageBox(open, IDOK);
                std::lock_guard<std::mutex> hold(lock);
                return returned;
            });
        }
        relay.join();
        return withoutTheLoop;
    }

    bool Visible() { return Dialog().IsWindowVisible() != FALSE; }
};

TEST_F(RelayBoxes, TheBoxComesWithTheWindowWhileTheRelayThreadGoesOn) {
    StartHidden();
    const std::string noProvider = LoadResourceString(IDS_NO_PROVIDER_SELECTED);
    const std::string cannotStart = LoadResourceString(IDS_THREAD_START_FAILED);
    boxes.HoldAnswers();

    ASSERT_TRUE(ShowsWithoutWaiting(IDS_NO_PROVIDER_SELECTED, MB_ICONEXCLAMATION));
    // The box's thread shows the window through the loop, then the box.
    ASSERT_TRUE(RunUntil([&] { return boxes.Count() == 1; }));
    EXPECT_TRUE(Visible());
    EXPECT_EQ(1u, boxes.OpenCount());
    const MessageBoxRequest box = boxes.Boxes()[0];
    EXPECT_EQ(noProvider, box.text);
    EXPECT_EQ("Corvex", box.caption);
    EXPECT_EQ(UINT(MB_ICONEXCLAMATION), box.style);
    EXPECT_EQ(Dialog().GetSafeHwnd(), box.owner);

    // The same box again is not stacked on the open one; another one is.
    const std::size_t folded = FoldedMessageBoxCount();
    ASSERT_TRUE(ShowsWithoutWaiting(IDS_NO_PROVIDER_SELECTED, MB_ICONEXCLAMATION));
    EXPECT_EQ(folded + 1, FoldedMessageBoxCount());
    ASSERT_TRUE(ShowsWithoutWaiting(IDS_THREAD_START_FAILED, MB_ICONSTOP));
    ASSERT_TRUE(RunUntil([&] { return boxes.Count() == 2; }));
    EXPECT_EQ(cannotStart, boxes.Boxes()[1].text);
    EXPECT_EQ(UINT(MB_ICONSTOP), boxes.Boxes()[1].style);
    EXPECT_EQ("Corvex", boxes.Boxes()[1].caption);

    boxes.ReleaseAnswers();
    ASSERT_TRUE(RunUntil([] { return PendingMessageBoxCount() == 0; }));
    EXPECT_THAT(BoxTexts(), ElementsAre(noProvider, cannotStart));
}

TEST_F(RelayBoxes, ARealBoxStaysOnScreenUntilAnsweredAndThenCanComeAgain) {
    StartHidden();
    const MessageBoxPresenter previous = SetMessageBoxPresenter(&PresentWithQt);
    const std::string text = LoadResourceString(IDS_CONNECT_FAILED);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::size_t folded = FoldedMessageBoxCount();
        ASSERT_TRUE(ShowsWithoutWaiting(IDS_CONNECT_FAILED, MB_ICONEXCLAMATION));
        ASSERT_TRUE(ShowsWithoutWaiting(IDS_CONNECT_FAILED, MB_ICONEXCLAMATION));
        // The second call found the first box's text on screen and added nothing.
        EXPECT_EQ(folded + 1, FoldedMessageBoxCount());
        EXPECT_EQ(1u, PendingMessageBoxCount());
        ASSERT_TRUE(RunUntil([&] { return !ui::driver::OpenMessageBoxes().empty(); }));
        EXPECT_TRUE(Visible());
        EXPECT_THAT(ui::driver::OpenMessageBoxes(), ElementsAre(text));

        ASSERT_TRUE(ui::driver::AnswerMessageBox(text, IDOK));
        ASSERT_TRUE(RunUntil([] { return PendingMessageBoxCount() == 0; }));
        EXPECT_THAT(ui::driver::OpenMessageBoxes(), IsEmpty());
        Dialog().ShowWindow(SW_HIDE);
    }
    SetMessageBoxPresenter(previous);
    // The real boxes took the place of the answerer.
    EXPECT_THAT(BoxTexts(), IsEmpty());
}

} // namespace
} // namespace apptest
