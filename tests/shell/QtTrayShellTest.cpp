// The desktop notification area over Qt's tray icons (offscreen): the icons it
// keeps per request, the clicks it hands to the owner as the callback message,
// the "TaskbarCreated" it raises when a notification area appears, and an icon
// of KyTrayIcon coming back through it.
#include "platform/shell/detail/QtTrayShell.h"

#include "General/ui/KyTrayIcon.h"
#include "platform/ui/Icons.h"
#include "platform/ui/UiDriver.h"
#include "tests/tray/OwnerWindow.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QSystemTrayIcon>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr UINT kCallback = WM_USER + 1;
// Posted by a test after the action it checks. Once the owner has seen it, whatever was queued for
// the owner before it has been seen too, so a count taken then can show that nothing more came.
constexpr UINT kSentinel = WM_USER + 9;

// Requests go straight to the shell under test, and the results are read from two sides: the Qt
// icon that IconFor returns, and the messages the owner window has recorded.
class QtTrayShellTest : public testing::Test {
protected:
    void SetUp() override {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::darkBlue);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The resource only points into png's bytes. As png is a member, they outlast SetUp.
        const ImageResource resource{144, reinterpret_cast<const unsigned char*>(png.constData()),
                                     static_cast<std::size_t>(png.size())};
        icon = LoadIconResource(resource, 16, 16);
        ASSERT_NE(icon, nullptr);
    }

    // The callback message, icon and tip are filled in whatever the flags say, so flags alone
    // decides which of them a request asks the shell to use. No icon number is set, and the tests
    // look the icon up under 0. A tip too long for szTip is cut and still ends in a NUL.
    TrayIconData Data(UINT flags, const char* tip = "") const {
        TrayIconData data;
        data.hWnd = owner.GetSafeHwnd();
        data.uFlags = flags;
        data.uCallbackMessage = kCallback;
        data.hIcon = icon;
        std::snprintf(data.szTip, sizeof data.szTip, "%s", tip);
        return data;
    }

    // Runs the loop until the owner has seen `count` messages of this number.
    bool AwaitSeen(UINT message, std::size_t count) {
        // At least count messages are enough, so a test that needs an exact number must check the
        // size afterwards. The wait is limited to five seconds.
        return ui::driver::RunUntil([&] { return owner.Seen(message).size() >= count; }, 5000);
    }

    // Members are built in this order and destroyed in reverse: the framework session is there
    // before the window and the shell, and the shell goes first, while the owner and the flag its
    // callback reads still exist.
    FrameworkSession framework;
    OwnerWindow owner;
    QByteArray png;
    HICON icon = nullptr;
    bool available = true; // the notification area as the shell sees it
    // The lambda reads the flag at each call, so a test makes the area come or go by assigning to
    // available.
    QtTrayShell shell{[this] { return available; }};
};

TEST_F(QtTrayShellTest, IconLivesFromAddToDelete) {
    const HWND hwnd = owner.GetSafeHwnd();
    // Neither a modify nor a delete creates an icon, so both are refused before the first add.
    EXPECT_FALSE(shell.Notify(NIM_MODIFY, Data(NIF_TIP, "x")));
    EXPECT_FALSE(shell.Notify(NIM_DELETE, Data(0)));

    ASSERT_TRUE(shell.Notify(NIM_ADD, Data(NIF_MESSAGE | NIF_ICON | NIF_TIP, "Corvex")));
    QSystemTrayIcon* tray = shell.IconFor(hwnd, 0);
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_FALSE(tray->icon().isNull());
    EXPECT_EQ(tray->toolTip().toStdString(), "Corvex");
    EXPECT_FALSE(shell.Notify(NIM_ADD, Data(NIF_ICON))); // there already

    // A modify changes the flagged fields only.
    EXPECT_TRUE(shell.Notify(NIM_MODIFY, Data(NIF_TIP, "Idle")));
    EXPECT_EQ(tray->toolTip().toStdString(), "Idle");
    EXPECT_FALSE(tray->icon().isNull());

    EXPECT_TRUE(shell.Notify(NIM_DELETE, Data(0)));
    EXPECT_EQ(shell.IconFor(hwnd, 0), nullptr);
    EXPECT_FALSE(shell.Notify(NIM_DELETE, Data(0)));
}

TEST_F(QtTrayShellTest, AddFailsWithoutANotificationArea) {
    available = false;
    EXPECT_FALSE(shell.Notify(NIM_ADD, Data(NIF_MESSAGE | NIF_ICON)));
    // The refused add leaves no entry behind.
    EXPECT_EQ(shell.IconFor(owner.GetSafeHwnd(), 0), nullptr);
}

TEST_F(QtTrayShellTest, ClicksReachTheOwnerAsTheCallbackMessage) {
    struct Case {
        QSystemTrayIcon::ActivationReason reason;
        UINT first;
        UINT second;
    };
    const Case cases[] = {
        {QSystemTrayIcon::Trigger, WM_LBUTTONDOWN, WM_LBUTTONUP},
        {QSystemTrayIcon::DoubleClick, WM_LBUTTONDBLCLK, WM_LBUTTONUP},
        {QSystemTrayIcon::Context, WM_RBUTTONDOWN, WM_RBUTTONUP},
        {QSystemTrayIcon::MiddleClick, WM_MBUTTONDOWN, WM_MBUTTONUP},
    };
    ASSERT_TRUE(shell.Notify(NIM_ADD, Data(NIF_MESSAGE | NIF_ICON)));
    QSystemTrayIcon* tray = shell.IconFor(owner.GetSafeHwnd(), 0);
    std::vector<SeenMessage> expected;
    for (const Case& c : cases) {
        // Raising Qt's signal directly takes the place of a real click, which the offscreen
        // platform cannot give.
        emit tray->activated(c.reason);
        // The second value is the icon's number and the third the mouse message. Each activation
        // yields two messages, so the four cases make eight.
        expected.push_back({kCallback, 0, LPARAM(c.first)});
        expected.push_back({kCallback, 0, LPARAM(c.second)});
    }
    ASSERT_TRUE(AwaitSeen(kCallback, expected.size()));
    // Comparing the whole lists checks the order as well as the number: each press or double-click
    // comes before its release.
    EXPECT_EQ(owner.Seen(kCallback), expected);
}

TEST_F(QtTrayShellTest, CallbackMessageFollowsModifiesAndZeroSendsNothing) {
    ASSERT_TRUE(shell.Notify(NIM_ADD, Data(NIF_MESSAGE | NIF_ICON)));
    QSystemTrayIcon* tray = shell.IconFor(owner.GetSafeHwnd(), 0);
    TrayIconData moved = Data(NIF_MESSAGE);
    moved.uCallbackMessage = kCallback + 2;
    ASSERT_TRUE(shell.Notify(NIM_MODIFY, moved));
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(AwaitSeen(kCallback + 2, 2));

    // Added again without a callback message: clicks go nowhere.
    ASSERT_TRUE(shell.Notify(NIM_DELETE, Data(0)));
    // The request still carries kCallback, but without NIF_MESSAGE it must not count, nor may the
    // deleted icon's kCallback + 2 live on.
    ASSERT_TRUE(shell.Notify(NIM_ADD, Data(NIF_ICON)));
    // The icon is looked up again because the earlier pointer belonged to the deleted one.
    emit shell.IconFor(owner.GetSafeHwnd(), 0)->activated(QSystemTrayIcon::DoubleClick);
    owner.PostMessage(kSentinel);
    ASSERT_TRUE(AwaitSeen(kSentinel, 1));
    EXPECT_EQ(owner.Seen(kCallback).size(), 0u);
    // Still the two from the first double-click; a remembered callback message would make it four.
    EXPECT_EQ(owner.Seen(kCallback + 2).size(), 2u);
}

TEST_F(QtTrayShellTest, AppearingNotificationAreaRaisesTaskbarCreated) {
    // Registering the same text gives the same number everywhere, so this matches the message the
    // shell raises.
    const UINT taskbarCreated = RegisterWindowMessage("TaskbarCreated");
    available = false;
    EXPECT_FALSE(shell.Notify(NIM_ADD, Data(NIF_ICON))); // the watch starts here
    shell.CheckAvailability();                           // still none: nothing
    available = true;
    shell.CheckAvailability(); // it appeared
    shell.CheckAvailability(); // still there: nothing new
    ASSERT_TRUE(AwaitSeen(taskbarCreated, 1));
    available = false;
    shell.CheckAvailability();
    available = true;
    shell.CheckAvailability(); // it came back
    ASSERT_TRUE(AwaitSeen(taskbarCreated, 2));
    owner.PostMessage(kSentinel);
    ASSERT_TRUE(AwaitSeen(kSentinel, 1));
    // Five checks saw two changes from absent to present, hence exactly two messages.
    EXPECT_EQ(owner.Seen(taskbarCreated).size(), 2u);
}

TEST_F(QtTrayShellTest, AppearingAreaIsNoticedByTheWatchOnItsOwn) {
    const UINT taskbarCreated = RegisterWindowMessage("TaskbarCreated");
    available = false;
    EXPECT_FALSE(shell.Notify(NIM_ADD, Data(NIF_ICON)));
    available = true;
    // CheckAvailability is not called here, so only the shell's own timing can raise the message;
    // five intervals leave room for a slow run.
    EXPECT_TRUE(ui::driver::RunUntil([&] { return !owner.Seen(taskbarCreated).empty(); },
                                     int(kAvailabilityInterval.count()) * 5));
}

TEST_F(QtTrayShellTest, TrayIconComesBackWhenTheAreaAppears) {
    // KyTrayIcon reaches its shell through this global setting. The inner block ends the tray icon
    // before the previous shell is put back, so its removal arrives at the shell under test.
    TrayShell* previous = SetTrayShell(&shell);
    {
        available = false;
        KyTrayIcon tray;
        tray.Create(&owner, kCallback, "Corvex");
        tray.SetIcon(icon);
        tray.Show();
        EXPECT_FALSE(tray.IsVisible());

        available = true;
        shell.CheckAvailability();
        // Show is not called again: the icon has to return through the message handled while the
        // loop runs.
        ASSERT_TRUE(ui::driver::RunUntil([&] { return tray.IsVisible(); }, 5000));
        QSystemTrayIcon* shown = shell.IconFor(owner.GetSafeHwnd(), 0);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->toolTip().toStdString(), "Corvex");
    }
    EXPECT_EQ(shell.IconFor(owner.GetSafeHwnd(), 0), nullptr); // the destructor removed it
    SetTrayShell(previous);
}

TEST_F(QtTrayShellTest, IconGoesWithItsOwnerWindow) {
    // Taken before the window is destroyed, since the lookup afterwards still needs the old
    // handle.
    const HWND hwnd = owner.GetSafeHwnd();
    ASSERT_TRUE(shell.Notify(NIM_ADD, Data(NIF_ICON)));
    owner.DestroyWindow();
    // The window's widget goes at the main loop's next turn, and the icon with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shell.IconFor(hwnd, 0), nullptr);
}

TEST_F(QtTrayShellTest, RequestsFromAWorkerRunOnTheUserInterfaceThread) {
    bool added = false;
    bool done = false;
    std::thread worker([&] {
        added = shell.Notify(NIM_ADD, Data(NIF_ICON | NIF_TIP, "from a worker"));
        done = true;
    });
    // The worker waits until this thread's loop has carried out its request.
    EXPECT_TRUE(ui::driver::RunUntil([&] { return shell.IconFor(owner.GetSafeHwnd(), 0); }, 5000));
    // Joining before the loop has run would block this thread while the worker waits for it, and
    // neither would go on. The join also makes the worker's writes to added and done visible here.
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(added);
    EXPECT_EQ(shell.IconFor(owner.GetSafeHwnd(), 0)->toolTip().toStdString(), "from a worker");
}

} // namespace
