/*
 * Exercises message boxes along two routes: printed on standard error when nothing can show them,
 * and recorded by a MessageBoxAnswerer while one is alive. The blocking call returns a button,
 * taken from the answerer or from the style's default. The call that does not wait returns at once
 * and leaves its box on another thread, so its tests synchronise through WaitForCount and
 * WaitForMessageBoxes before they read what happened. Held answers must be released before
 * WaitForMessageBoxes, or the wait would be for a box that nobody closes.
 */
#include "platform/core/MessageBox.h"
#include "tests/support/MessageBoxAnswerer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

TEST(MessageBoxTest, DefaultButtonFollowsTheStyle) {
    struct Case {
        const char* name;
        UINT style;
        int expected;
    };
    // MB_DEFBUTTON2 and MB_DEFBUTTON3 choose a position, not a button, so the same flag gives IDNO
    // for yes/no and IDCANCEL for ok/cancel. Icon bits in the same style word must not disturb the
    // choice.
    const Case cases[] = {
        {"ok", MB_OK, IDOK},
        {"ok with icon", MB_OK | MB_ICONSTOP, IDOK},
        {"yes/no first", MB_YESNO | MB_ICONQUESTION, IDYES},
        {"yes/no second", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
        {"ok/cancel second", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {"yes/no/cancel third", MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultButton(c.style), c.expected) << c.name;
}

TEST(MessageBoxTest, WithoutADisplayTheBoxIsOneLineAndTakesTheDefault) {
    // Capturing has to start before the box, and GetCapturedStderr also ends it, so each capture
    // is read once.
    testing::internal::CaptureStderr();
    const int button = MessageBox(nullptr, "Really exit?", "Corvex", MB_YESNO | MB_DEFBUTTON2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corvex: Really exit?\n");
    EXPECT_EQ(button, IDNO);
}

// A server's or provider's name in a box reaches the terminal as text: its C1
// controls, other controls and bytes that are not UTF-8 are escaped.
TEST(MessageBoxTest, WithoutADisplayNamesCannotSteerTheTerminal) {
    struct Case {
        const char* name;
        std::string text;
        std::string line;
    };
    // The first text is split in two because a hex escape takes every hex digit that follows:
    // \x9B31 would be read as one number. The bytes C2 9B are valid UTF-8 for the control U+009B
    // and are still escaped, byte by byte. FC and the unfinished C3 are not valid UTF-8 and are
    // escaped as well, while C3 BC is a letter and passes unchanged.
    const Case cases[] = {
        {"CSI as a C1 control",
         "Server \xC2\x9B"
         "31m red",
         "Corvex: Server \\xC2\\x9B31m red\n"},
        {"escape", "a\x1B[2Jb", "Corvex: a\\x1B[2Jb\n"},
        {"bytes that are not UTF-8", "B\xFCro \xC3", "Corvex: B\\xFCro \\xC3\n"},
        {"letters beyond ASCII stay", "B\xC3\xBCro", "Corvex: B\xC3\xBCro\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        MessageBox(nullptr, c.text, "Corvex", MB_OK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
    }
}

TEST(MessageBoxTest, AnswererRecordsBoxesFromEveryThreadAndRestoresThePresenter) {
    {
        MessageBoxAnswerer answerer;
        // This answer serves one box. The worker's box uses it up, and the next box falls back to
        // its style's default, which MB_DEFBUTTON2 makes IDNO.
        answerer.Answer(IDYES);
        std::thread worker([] { EXPECT_EQ(MessageBox(nullptr, "a", "c", MB_YESNO), IDYES); });
        // Joining before the second box settles the order of the records, so index 0 is the
        // worker's box.
        worker.join();
        EXPECT_EQ(MessageBox(nullptr, "b", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
        ASSERT_EQ(answerer.Count(), 2u);
        EXPECT_EQ(answerer.Boxes()[0].text, "a");
        EXPECT_EQ(answerer.Boxes()[1].style, MB_YESNO | MB_DEFBUTTON2);
    }
    testing::internal::CaptureStderr();
    MessageBox(nullptr, "after", "Corvex", MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corvex: after\n");
}

// Boxes shown without waiting, answered by a holding answerer: a box stays
// open until the test releases it.
class BoxWithoutWaiting : public ::testing::Test {
protected:
    // Holding starts before the test body, so no box can close before the test has looked at it.
    void SetUp() override { answerer.HoldAnswers(); }
    // This also runs after a failed ASSERT, when a box may still be held. Waiting for the boxes
    // here lets them finish while the answerer member still exists.
    void TearDown() override {
        answerer.ReleaseAnswers();
        WaitForMessageBoxes();
    }

    bool Show(const std::string& text, std::function<void()> beforeShowing = {}) {
        return MessageBoxWithoutWaiting(nullptr, text, "Corvex", MB_ICONEXCLAMATION,
                                        std::move(beforeShowing));
    }

    MessageBoxAnswerer answerer;
};

TEST_F(BoxWithoutWaiting, TheCallerReturnsWhileItsBoxIsOpen) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id shownOn;
    // 99 is a count that cannot occur here, so a callback that never ran is not mistaken for one
    // that saw 0 boxes.
    std::size_t boxesBeforeShowing = 99;
    ASSERT_TRUE(Show("No provider", [&] {
        shownOn = std::this_thread::get_id();
        boxesBeforeShowing = answerer.Count();
    }));
    // Returned, and the box is still there, unanswered.
    ASSERT_TRUE(answerer.WaitForCount(1));
    EXPECT_EQ(1u, answerer.OpenCount());
    EXPECT_EQ(1u, PendingMessageBoxCount());

    const MessageBoxRequest box = answerer.Boxes()[0];
    EXPECT_EQ("No provider", box.text);
    EXPECT_EQ("Corvex", box.caption);
    EXPECT_EQ(UINT(MB_ICONEXCLAMATION), box.style);
    // beforeShowing ran first, on the box's thread.
    EXPECT_EQ(0u, boxesBeforeShowing);
    EXPECT_NE(caller, shownOn);

    answerer.ReleaseAnswers();
    WaitForMessageBoxes();
    EXPECT_EQ(0u, PendingMessageBoxCount());
    EXPECT_EQ(0u, answerer.OpenCount());
}

TEST_F(BoxWithoutWaiting, TheSameTextIsNotStackedWhileItsBoxIsOpen) {
    // The folded count runs on for the whole process, so the test compares against its starting
    // value: ten equal calls give one box and add 9.
    const std::size_t foldedBefore = FoldedMessageBoxCount();
    int shown = 0;
    std::vector<bool> results;
    for (int i = 0; i < 10; ++i)
        results.push_back(Show("No provider", [&] { ++shown; }));
    EXPECT_EQ(
        std::vector<bool>({true, false, false, false, false, false, false, false, false, false}),
        results);
    EXPECT_EQ(foldedBefore + 9, FoldedMessageBoxCount());

    // Another text has a box of its own beside the open one.
    EXPECT_TRUE(Show("Cannot connect"));
    ASSERT_TRUE(answerer.WaitForCount(2));
    EXPECT_EQ(2u, answerer.OpenCount());
    EXPECT_EQ(foldedBefore + 9, FoldedMessageBoxCount());

    answerer.ReleaseAnswers();
    WaitForMessageBoxes();
    ASSERT_EQ(2u, answerer.Count());
    // Two boxes open at the same time may be recorded in either order, so the texts are sorted
    // before they are compared.
    std::vector<std::string> texts = {answerer.Boxes()[0].text, answerer.Boxes()[1].text};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::vector<std::string>({"Cannot connect", "No provider"}), texts);
    // A folded call shows nothing, the window included.
    EXPECT_EQ(1, shown);

    // Once answered, the text shows again.
    answerer.HoldAnswers();
    // The answerer's records add up across release and hold, so this box is the third, at index 2.
    // TearDown releases it.
    EXPECT_TRUE(Show("No provider"));
    ASSERT_TRUE(answerer.WaitForCount(3));
    EXPECT_EQ("No provider", answerer.Boxes()[2].text);
    EXPECT_EQ(foldedBefore + 9, FoldedMessageBoxCount());
}

// Folding is for boxes that stay open. On standard error all ten calls must return true and print,
// even if their threads overlap.
TEST(MessageBoxTest, WithoutADisplayEveryBoxShownWithoutWaitingPrintsItsLine) {
    // The standard-error presenter, by default and installed by name.
    for (const bool byName : {false, true}) {
        // Only the second pass installs a presenter, so only that pass has a previous one to put
        // back.
        const MessageBoxPresenter previous =
            byName ? SetMessageBoxPresenter(&PresentOnStandardError) : MessageBoxPresenter();
        const std::size_t foldedBefore = FoldedMessageBoxCount();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(MessageBoxWithoutWaiting(nullptr, "No provider", "Corvex", MB_OK)) << i;
        // The lines may still be on their way from other threads, so the capture is read after
        // this wait. All ten are identical, so their order does not matter, but a lost or broken
        // line does.
        WaitForMessageBoxes();
        std::string expected;
        for (int i = 0; i < 10; ++i)
            expected += "Corvex: No provider\n";
        EXPECT_EQ(expected, testing::internal::GetCapturedStderr()) << byName;
        EXPECT_EQ(foldedBefore, FoldedMessageBoxCount()) << byName;
        if (byName)
            SetMessageBoxPresenter(previous);
    }
}
