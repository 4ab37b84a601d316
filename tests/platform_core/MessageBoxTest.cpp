#include "platform/core/MessageBox.h"
#include "tests/support/MessageBoxAnswerer.h"

#include <gtest/gtest.h>

#include <thread>

TEST(MessageBoxTest, DefaultButtonFollowsTheStyle) {
    struct Case {
        const char* name;
        UINT style;
        int expected;
    };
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
    testing::internal::CaptureStderr();
    const int button = MessageBox(nullptr, "Really exit?", "Corvex", MB_YESNO | MB_DEFBUTTON2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corvex: Really exit?\n");
    EXPECT_EQ(button, IDNO);
}

TEST(MessageBoxTest, AnswererRecordsBoxesFromEveryThreadAndRestoresThePresenter) {
    {
        MessageBoxAnswerer answerer;
        answerer.Answer(IDYES);
        std::thread worker([] { EXPECT_EQ(MessageBox(nullptr, "a", "c", MB_YESNO), IDYES); });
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
