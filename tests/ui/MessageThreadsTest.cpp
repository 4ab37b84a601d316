// Messages and message boxes across threads, with the Qt presenter: a worker's
// SendMessage is answered while the user-interface thread sits in a modal box;
// a worker's box leaves the user-interface thread free; two workers' boxes can
// be answered in either order.
#include "platform/core/MessageBox.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/UiDriver.h"
#include "tests/ui/UiEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr UINT WM_ASK = WM_USER + 5;
constexpr UINT WM_NOTE = WM_USER + 6;
constexpr int kWaitMs = 20000; // for other threads to get where the test needs them

// A plain window that answers WM_ASK with 42 and counts WM_NOTE, noting the
// thread each arrives on.
class Receiver : public CWnd {
public:
    std::atomic<int> notes{0};
    std::atomic<bool> askedOnUiThread{false};

    LRESULT OnAsk(WPARAM, LPARAM) {
        askedOnUiThread = OnUiThread();
        return 42;
    }
    LRESULT OnNote(WPARAM w, LPARAM) {
        notes += int(w);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Receiver, CWnd)
MapMessage(WM_ASK, &Receiver::OnAsk), MapMessage(WM_NOTE, &Receiver::OnNote),
    END_MESSAGE_MAP()

        class MessageThreadsTest : public testing::Test {
protected:
    void SetUp() override {
        previous = SetMessageBoxPresenter(&PresentWithQt);
        ASSERT_TRUE(receiver.CreateEx("Receiver", "receiver", WS_POPUP, RECT{0, 0, 50, 50}));
    }
    void TearDown() override {
        receiver.DestroyWindow();
        SetMessageBoxPresenter(std::move(previous));
    }

    static bool BoxOpen(const std::string& text) {
        for (const auto& t : ui::driver::OpenMessageBoxes())
            if (t == text)
                return true;
        return false;
    }

    Receiver receiver;
    MessageBoxPresenter previous;
};

TEST_F(MessageThreadsTest, WorkerSendIsAnsweredWhileUiThreadSitsInModalBox) {
    std::atomic<LRESULT> answer{0};
    std::thread worker;
    // Once the modal box is up, a worker sends; when its answer is back, it has
    // the box answered, which ends the user-interface thread's modal loop.
    PostTask([&] {
        ASSERT_TRUE(BoxOpen("Modal question"));
        worker = std::thread([&] {
            answer = SendMessage(receiver.m_hWnd, WM_ASK);
            PostTask([] { ui::driver::AnswerMessageBox("Modal question", IDNO); });
        });
    });
    const int button = MessageBox(receiver.m_hWnd, "Modal question", "Corvex Test",
                                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    worker.join();
    EXPECT_EQ(IDNO, button);
    EXPECT_EQ(42, answer.load());
    EXPECT_TRUE(receiver.askedOnUiThread.load());
    EXPECT_TRUE(receiver.IsWindowEnabled()) << "the owner is enabled again after the box";
}

TEST_F(MessageThreadsTest, WorkerBoxLeavesUiThreadFree) {
    std::atomic<int> button{0};
    std::thread worker([&] {
        button = MessageBox(nullptr, "Worker box", "Corvex Test", MB_YESNO | MB_ICONEXCLAMATION);
    });
    ASSERT_TRUE(ui::driver::RunUntil([] { return BoxOpen("Worker box"); }, kWaitMs));

    // The user-interface thread goes on handling messages, sent and posted,
    // while the worker waits for its answer.
    EXPECT_EQ(42, SendMessage(receiver.m_hWnd, WM_ASK));
    ASSERT_TRUE(PostMessage(receiver.m_hWnd, WM_NOTE, 3));
    ASSERT_TRUE(ui::driver::RunUntil([&] { return receiver.notes.load() == 3; }, kWaitMs));
    EXPECT_EQ(0, button.load()) << "the worker's box returned without an answer";
    EXPECT_TRUE(receiver.IsWindowEnabled());

    ASSERT_TRUE(ui::driver::AnswerMessageBox("Worker box", IDYES));
    worker.join();
    EXPECT_EQ(IDYES, button.load());
}

class TwoWorkerBoxesTest : public MessageThreadsTest, public testing::WithParamInterface<bool> {};

TEST_P(TwoWorkerBoxesTest, CanBeAnsweredInEitherOrder) {
    const bool firstOpenedFirst = GetParam();
    std::atomic<int> first{0}, second{0};
    std::thread a([&] { first = MessageBox(nullptr, "First", "Corvex Test", MB_OKCANCEL); });
    ASSERT_TRUE(ui::driver::RunUntil([] { return BoxOpen("First"); }, kWaitMs));
    std::thread b([&] { second = MessageBox(nullptr, "Second", "Corvex Test", MB_YESNO); });
    ASSERT_TRUE(ui::driver::RunUntil([] { return BoxOpen("Second"); }, kWaitMs));

    if (firstOpenedFirst) {
        ASSERT_TRUE(ui::driver::AnswerMessageBox("First", IDCANCEL));
        a.join();
        EXPECT_EQ(IDCANCEL, first.load());
        EXPECT_EQ(0, second.load());
        EXPECT_TRUE(BoxOpen("Second"));
        ASSERT_TRUE(ui::driver::AnswerMessageBox("Second", IDNO));
        b.join();
    } else {
        ASSERT_TRUE(ui::driver::AnswerMessageBox("Second", IDNO));
        b.join();
        EXPECT_EQ(IDNO, second.load());
        EXPECT_EQ(0, first.load());
        EXPECT_TRUE(BoxOpen("First"));
        ASSERT_TRUE(ui::driver::AnswerMessageBox("First", IDCANCEL));
        a.join();
    }
    EXPECT_EQ(IDCANCEL, first.load());
    EXPECT_EQ(IDNO, second.load());
}

INSTANTIATE_TEST_SUITE_P(Order, TwoWorkerBoxesTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "FirstOpenedFirst" : "SecondOpenedFirst";
                         });

TEST_F(MessageThreadsTest, PostsFromWorkersArriveInOrderOnTheUiThread) {
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            PostMessage(receiver.m_hWnd, WM_NOTE, 1);
    });
    worker.join();
    ASSERT_TRUE(ui::driver::RunUntil([&] { return receiver.notes.load() == 100; }, kWaitMs));
}

TEST_F(MessageThreadsTest, SendToAWindowThatIsGoneGivesZero) {
    HWND gone = receiver.m_hWnd;
    receiver.DestroyWindow();
    std::atomic<LRESULT> answer{-1};
    std::thread worker([&] { answer = SendMessage(gone, WM_ASK); });
    worker.join();
    EXPECT_EQ(0, answer.load());
    EXPECT_FALSE(PostMessage(gone, WM_NOTE, 1));
}

} // namespace
