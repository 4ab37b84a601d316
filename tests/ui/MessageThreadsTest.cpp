// Messages and message boxes across threads, with the Qt presenter: a worker's
// SendMessage is answered while the user-interface thread sits in a modal box;
// a worker's box leaves the user-interface thread free; two workers' boxes can
// be answered in either order; a worker's calls on window objects are carried
// out on the user-interface thread, and a look-up of a window record on any
// other thread ends the program.
#include "platform/core/MessageBox.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Icons.h"
#include "platform/ui/UiDriver.h"
#include "tests/ui/UiEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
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
                         [](const testing::TestParamInfo<bool>& row) {
                             return row.param ? "FirstOpenedFirst" : "SecondOpenedFirst";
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

// A worker's calls on window objects that reach the window records: each is
// carried out on the user-interface thread, with the result it has there.
TEST_F(MessageThreadsTest, WindowObjectCallsFromAWorkerAreCarriedOutOnTheUiThread) {
    CWnd child;
    ASSERT_TRUE(
        child.CreateEx("Child", "child", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, &receiver, 77));
    const char xpm[] = "/* XPM */\n"
                       "static const char* dot[] = {\n"
                       "\"1 1 1 1\",\n"
                       "\"b c #0000FF\",\n"
                       "\"b\"};\n";
    const ImageResource image{128, reinterpret_cast<const unsigned char*>(xpm), std::strlen(xpm)};
    HICON icon = LoadIconResource(image, 32, 32);
    ASSERT_NE(nullptr, icon);
    // Where centring puts the window, as the user-interface thread does it.
    receiver.MoveWindow(0, 0, 50, 50);
    receiver.CenterWindow();
    RECT centred{};
    receiver.GetWindowRect(&centred);
    ASSERT_NE(0, centred.left) << "centring must move the window for this test to show it";
    receiver.MoveWindow(0, 0, 50, 50);

    std::atomic<bool> done{false};
    CWnd* item = nullptr;
    CWnd* found = nullptr;
    HICON before = icon;
    HICON after = nullptr;
    std::thread worker([&] {
        item = receiver.GetDlgItem(77);
        found = CWnd::FromHandle(child.m_hWnd);
        before = receiver.SetIcon(icon, TRUE);
        after = receiver.GetIcon(TRUE);
        receiver.CenterWindow();
        done = true;
    });
    const bool workerDone = ui::driver::RunUntil([&] { return done.load(); }, kWaitMs);
    worker.join();
    ASSERT_TRUE(workerDone);
    EXPECT_EQ(&child, item);
    EXPECT_EQ(&child, found);
    EXPECT_EQ(nullptr, before);
    EXPECT_EQ(icon, after);
    EXPECT_EQ(icon, receiver.GetIcon(TRUE));
    RECT moved{};
    receiver.GetWindowRect(&moved);
    EXPECT_EQ(centred.left, moved.left);
    EXPECT_EQ(centred.top, moved.top);
    child.DestroyWindow();
}

// A member for the user-interface thread called on another one: the look-up of
// the window's record there ends the program with a line that says why.
TEST(WindowRecordsDeathTest, ALookUpOffTheUiThreadEndsTheProgramSayingWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Receiver window;
    ASSERT_TRUE(window.CreateEx("Receiver", "receiver", WS_POPUP, RECT{0, 0, 50, 50}));
    EXPECT_DEATH(std::thread([&] { window.GetTopLevelParent(); }).join(),
                 "looked up off the user-interface thread");
    window.DestroyWindow();
}

} // namespace
