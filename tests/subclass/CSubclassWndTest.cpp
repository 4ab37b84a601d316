// Window hooks: the chain order, removal from the head and from inside the
// chain, the window's own procedure given back, and the destruction of a
// watched window.
#include "General/ui/CSubclassWnd.h"
#include "platform/ui/CWnd.h"
#include "tests/ui/UiEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Numbers from WM_USER up are left to the window class, so the system does not send this one by
// itself and the trail holds just what a test sent.
constexpr UINT WM_PROBE = WM_USER + 9;
// The windows and hooks all append here, so the order across objects is visible. It has to be
// cleared before each action under test.
std::vector<std::string> trail; // who saw each message, in order

class Watched : public CWnd {
public:
    // The 1 tells the window's own answer apart from the 100 of a hook that stops the message.
    LRESULT OnProbe(WPARAM, LPARAM) {
        trail.push_back("window");
        return 1;
    }
    LRESULT OnNcDestroy(WPARAM, LPARAM) {
        trail.push_back("window ncdestroy");
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Watched, CWnd)
    MapMessage(WM_PROBE, &Watched::OnProbe), MapMessage(WM_NCDESTROY, &Watched::OnNcDestroy),
END_MESSAGE_MAP()

class Hook : public CSubclassWnd {
public:
    explicit Hook(std::string hookName, bool passOnMessages = true)
        : name(std::move(hookName)), passOn(passOnMessages) {}
    LRESULT OnHookedMessage(UINT message, WPARAM w, LPARAM l) override {
        if (message == WM_PROBE) {
            trail.push_back(name);
            current = *CWnd::GetCurrentMessage();
            if (!passOn)
                return 100;
        }
        return CSubclassWnd::OnHookedMessage(message, w, l);
    }
    std::string name;
    bool passOn;
    MSG current;
};

class CSubclassWndTest : public testing::Test {
protected:
    void SetUp() override {
        trail.clear();
        ASSERT_TRUE(window.CreateEx("Watched", "watched", WS_POPUP, RECT{0, 0, 10, 10}));
        // Taken before any hook is installed, this is the procedure that must be back once the
        // last hook is gone.
        original = GetWindowProc(window.m_hWnd);
    }
    void TearDown() override { window.DestroyWindow(); }
    std::vector<std::string> Probe() {
        trail.clear();
        result = window.SendMessage(WM_PROBE, 11, 22);
        return trail;
    }

    Watched window;
    WNDPROC original = nullptr;
    LRESULT result = 0;
};

using Trail = std::vector<std::string>;

TEST_F(CSubclassWndTest, LastInstalledSeesFirstThenEarlierHooksThenTheWindow) {
    Hook first("first"), second("second");
    first.Watch(&window);
    second.Watch(&window);
    // The extra parentheses are needed: the commas inside the braces would otherwise split the
    // macro's arguments.
    EXPECT_EQ((Trail{"second", "first", "window"}), Probe());
    // The window's answer comes back through both hooks unchanged.
    EXPECT_EQ(1, result);
    EXPECT_EQ(WM_PROBE, second.current.message) << "a hook sees its message as the current one";
    EXPECT_EQ(WPARAM(11), second.current.wParam);
    EXPECT_EQ(window.m_hWnd, second.current.hwnd);

    Hook stopper("stopper", false);
    stopper.Watch(&window);
    // The stopper was installed last and so sits at the head, where its 100 replaces the window's
    // answer.
    EXPECT_EQ(Trail{"stopper"}, Probe());
    EXPECT_EQ(100, result);
    stopper.Watch(nullptr);
    second.Watch(nullptr);
    first.Watch(nullptr);
}

TEST_F(CSubclassWndTest, RemovingHooksKeepsTheOthersAndFinallyRestoresTheProcedure) {
    Hook first("first"), second("second"), third("third");
    first.Watch(&window);
    EXPECT_NE(original, GetWindowProc(window.m_hWnd));
    second.Watch(&window);
    third.Watch(&window);

    second.Watch(nullptr); // from inside the chain
    EXPECT_EQ((Trail{"third", "first", "window"}), Probe());
    first.Watch(nullptr); // the first installed, whose procedure is the window's own
    EXPECT_EQ((Trail{"third", "window"}), Probe());
    EXPECT_NE(original, GetWindowProc(window.m_hWnd)) << "a hook still watches";
    third.Watch(nullptr);
    EXPECT_EQ(original, GetWindowProc(window.m_hWnd));
    EXPECT_EQ(Trail{"window"}, Probe());

    third.Watch(&window); // and it can be installed again
    EXPECT_EQ((Trail{"third", "window"}), Probe());
    third.Watch(nullptr);
}

TEST_F(CSubclassWndTest, DestroyingTheWindowRemovesEveryHookAndItStillGetsNcDestroy) {
    Hook first("first"), second("second");
    first.Watch(&window);
    second.Watch(&window);
    trail.clear();
    window.DestroyWindow();
    // Hooks record only the probe, so this shows that the window got WM_NCDESTROY exactly once,
    // although the hooks in front of it were being removed.
    EXPECT_EQ(Trail{"window ncdestroy"}, trail);
    EXPECT_FALSE(first.IsWatching());
    EXPECT_FALSE(second.IsWatching());

    // A new window (even one that got the same object) starts without hooks.
    ASSERT_TRUE(window.CreateEx("Watched", "again", WS_POPUP, RECT{0, 0, 10, 10}));
    EXPECT_EQ(Trail{"window"}, Probe());
}

TEST_F(CSubclassWndTest, WatchingAnotherWindowLeavesTheFirst) {
    Watched other;
    ASSERT_TRUE(other.CreateEx("Watched", "other", WS_POPUP, RECT{0, 0, 10, 10}));
    {
        Hook hook("hook");
        hook.Watch(&window);
        // No Watch(nullptr) comes in between: watching a second window has to take the hook off
        // the first and give that one its procedure back.
        hook.Watch(&other);
        EXPECT_EQ(Trail{"window"}, Probe());
        EXPECT_EQ(original, GetWindowProc(window.m_hWnd));
        trail.clear();
        other.SendMessage(WM_PROBE);
        EXPECT_EQ((Trail{"hook", "window"}), trail);
    } // a hook destroyed while installed takes itself off
    trail.clear();
    // The hook object no longer exists, so a chain that still led to it would call into a dead
    // object.
    other.SendMessage(WM_PROBE);
    EXPECT_EQ(Trail{"window"}, trail);
    other.DestroyWindow();
}

} // namespace
