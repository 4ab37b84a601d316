// KyTrayIcon against the recording notification area: which requests reach the
// shell for each operation and state, what they carry, how failures and a
// recreated notification area change the icon's state.
#include "General/ui/KyTrayIcon.h"

#include "platform/shell/RecordingTrayShell.h"
#include "tests/tray/OwnerWindow.h"

#include <gtest/gtest.h>

namespace {

// Drives a KyTrayIcon through creation, changes, hiding, failure and destruction, and checks both
// the requests the shell recorded and what the icon says of itself. The fixture owns the recorder
// and the owner window, and a test never hands the recorder to the icon: the requests simply turn
// up there. Many tests start from CreateShown, which empties the record, so an exact list of kinds
// then covers just the calls under test. A notification area that restarts is played in two steps,
// LoseIcons to drop what the shell holds and a TaskbarCreated message sent to the owner, through
// which the icon learns of it.
constexpr UINT kCallback = WM_USER + 1;
const HICON kIcon = reinterpret_cast<HICON>(std::uintptr_t(0x1440)); // never drawn
const HICON kOtherIcon = reinterpret_cast<HICON>(std::uintptr_t(0x1280));

class TrayIconTest : public testing::Test {
protected:
    // The request codes alone, oldest first, since the last ClearRequests. Comparing the whole
    // list also catches a request too many, which a look at the last one would miss.
    std::vector<DWORD> Kinds() const {
        std::vector<DWORD> kinds;
        for (const auto& r : shell.Requests()) {
            kinds.push_back(r.request);
        }
        return kinds;
    }
    // Needs at least one recorded request, because back() of an empty list is undefined; the tests
    // first check Kinds or make a call that must send something.
    RecordingTrayShell::Request Last() const { return shell.Requests().back(); }

    // A created icon with an image, shown; the requests so far forgotten.
    void CreateShown(KyTrayIcon& tray, const std::string& tip = "Corvex") {
        // The order matters: Show without an image sends nothing, so SetIcon has to come before
        // it. A failed assertion here leaves only this helper, not the calling test, and the
        // record is then not cleared.
        tray.Create(&owner, kCallback, tip);
        tray.SetIcon(kIcon);
        tray.Show();
        ASSERT_TRUE(tray.IsVisible());
        shell.ClearRequests();
    }

    // Registering the same text gives the same message number everywhere, so this is the number
    // the icon gets if it registers that name too.
    UINT TaskbarCreated() const { return RegisterWindowMessage("TaskbarCreated"); }

    // Built in this order and destroyed in reverse, so the framework outlives the window and the
    // recorder. A tray icon local to a test goes before all three, while its delete request can
    // still be recorded.
    FrameworkSession framework;
    RecordingTrayShell shell;
    OwnerWindow owner;
};

// The owner must be checked before anything else is touched. Create on a shown icon normally takes
// it down first, so a later check would leave a delete in the record and the icon hidden.
TEST_F(TrayIconTest, NoOwnerThrowsAndLeavesTheIconAlone) {
    KyTrayIcon tray;
    EXPECT_THROW(tray.Create(nullptr, kCallback, "tip"), KyTrayIcon::ParentIsNullException);
    EXPECT_THROW(tray.SetOwner(nullptr), KyTrayIcon::ParentIsNullException);
    EXPECT_TRUE(shell.Requests().empty());

    // A shown icon stays shown and keeps its owner when a later call has none.
    CreateShown(tray);
    EXPECT_THROW(tray.Create(nullptr, kCallback, "tip"), KyTrayIcon::ParentIsNullException);
    EXPECT_THROW(tray.SetOwner(nullptr), KyTrayIcon::ParentIsNullException);
    EXPECT_TRUE(shell.Requests().empty());
    EXPECT_TRUE(tray.IsVisible());
    EXPECT_EQ(tray.GetOwner(), &owner);
}

TEST_F(TrayIconTest, AddComesAtTheFirstShowWithAnImage) {
    KyTrayIcon tray;
    EXPECT_TRUE(tray.Create(&owner, kCallback, "Corvex relay"));
    // This Show is not remembered: the image set below sends nothing by itself, and a second Show
    // is needed for the add.
    tray.Show(); // no image yet
    tray.SetTip("Corvex relay, idle");
    EXPECT_TRUE(shell.Requests().empty());
    EXPECT_FALSE(tray.IsVisible());

    tray.SetIcon(kIcon); // stored, still hidden
    EXPECT_TRUE(shell.Requests().empty());
    tray.Show();

    ASSERT_EQ(Kinds(), std::vector<DWORD>{NIM_ADD});
    const TrayIconData& data = Last().data;
    EXPECT_EQ(data.cbSize, 88u);
    EXPECT_EQ(data.hWnd, owner.GetSafeHwnd());
    EXPECT_EQ(data.uID, 0u);
    EXPECT_EQ(data.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    EXPECT_EQ(data.uCallbackMessage, kCallback);
    EXPECT_EQ(data.hIcon, kIcon);
    EXPECT_EQ(TrayTipText(data), "Corvex relay, idle"); // the tip set while hidden
    EXPECT_TRUE(tray.IsVisible());
    EXPECT_TRUE(shell.Holds(owner.GetSafeHwnd(), 0));
}

TEST_F(TrayIconTest, ChangesWhileShownAreModifiesWithTheWholeRecord) {
    KyTrayIcon tray;
    CreateShown(tray);
    tray.SetTip("Active");
    tray.SetIcon(kOtherIcon);
    tray.SetCallbackMessage(kCallback + 5);
    tray.Show(); // shown already: a modify, not a second add

    ASSERT_EQ(Kinds(), (std::vector<DWORD>{NIM_MODIFY, NIM_MODIFY, NIM_MODIFY, NIM_MODIFY}));
    // Each call above changed one thing at most, yet each modify carries message, image and tip
    // together, so the last record held by the shell is complete.
    for (const auto& r : shell.Requests()) {
        EXPECT_TRUE(r.succeeded);
        EXPECT_EQ(r.data.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    }
    const TrayIconData held = shell.Icon(owner.GetSafeHwnd(), 0);
    EXPECT_EQ(TrayTipText(held), "Active");
    EXPECT_EQ(held.hIcon, kOtherIcon);
    EXPECT_EQ(held.uCallbackMessage, kCallback + 5);
    EXPECT_TRUE(tray.IsVisible());
}

TEST_F(TrayIconTest, HideAndRemovingTheImageDeleteTheIcon) {
    KyTrayIcon tray;
    CreateShown(tray);
    tray.Hide();
    ASSERT_EQ(Kinds(), std::vector<DWORD>{NIM_DELETE});
    EXPECT_EQ(Last().data.uFlags, 0u); // a delete names the icon only
    EXPECT_EQ(Last().data.hWnd, owner.GetSafeHwnd());
    EXPECT_FALSE(tray.IsVisible());
    tray.Hide(); // hidden already: nothing
    EXPECT_EQ(shell.Requests().size(), 1u);

    tray.Show();
    shell.ClearRequests();
    // Taking the image away from a shown icon works like Hide, but the Show that follows has
    // nothing to add, so the count stays at one.
    tray.SetIcon(nullptr);
    EXPECT_EQ(Kinds(), std::vector<DWORD>{NIM_DELETE});
    EXPECT_FALSE(tray.IsVisible());
    tray.Show(); // no image: nothing to add
    EXPECT_EQ(shell.Requests().size(), 1u);
}

// The limit counts bytes but never splits a character. In the accented case 62 letters plus a
// two-byte character make 64, one over 63, so the character is dropped whole and 62 bytes are
// sent; nothing of the rest moves up to fill the free byte.
TEST_F(TrayIconTest, TipIsLeftOutWhenEmptyAndCutTo63Bytes) {
    const std::string seventy(70, 'x');
    // 62 letters and then a two-byte character that does not fit whole.
    const std::string accented = std::string(62, 'a') + "\xc3\xa9" + "tail";
    struct Case {
        std::string tip;
        UINT flags;
        std::string sent;
    };
    const Case cases[] = {
        {"", NIF_MESSAGE | NIF_ICON, ""},
        {seventy, NIF_MESSAGE | NIF_ICON | NIF_TIP, std::string(63, 'x')},
        {std::string(63, 'y'), NIF_MESSAGE | NIF_ICON | NIF_TIP, std::string(63, 'y')},
        {accented, NIF_MESSAGE | NIF_ICON | NIF_TIP, std::string(62, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip);
        KyTrayIcon tray;
        tray.Create(&owner, kCallback, c.tip);
        tray.SetIcon(kIcon);
        tray.Show();
        // The record is not cleared between cases, so only its last entry belongs to this one. The
        // Hide at the end of each case takes the icon down before the next object adds its own for
        // the same window.
        ASSERT_EQ(Kinds().back(), NIM_ADD);
        EXPECT_EQ(Last().data.uFlags, c.flags);
        EXPECT_EQ(TrayTipText(Last().data), c.sent);
        EXPECT_EQ(tray.GetTip(), c.tip); // the object keeps the whole text
        tray.Hide();
    }
}

TEST_F(TrayIconTest, NoCallbackMessageMeansNoMessageFlag) {
    KyTrayIcon tray;
    tray.Create(&owner, 0, "tip");
    tray.SetIcon(kIcon);
    tray.Show();
    EXPECT_EQ(Last().data.uFlags, NIF_ICON | NIF_TIP);
}

// A failed delete counts as hidden just as a failed modify does: the icon does not go on believing
// it is shown after the shell refused it. The next Show therefore sends an add rather than a
// modify.
TEST_F(TrayIconTest, AnyFailedRequestMarksTheIconHidden) {
    struct Case {
        const char* name;
        void (*act)(KyTrayIcon&);
        DWORD request;
    };
    const Case cases[] = {
        {"modify", [](KyTrayIcon& t) { t.SetTip("changed"); }, NIM_MODIFY},
        {"delete", [](KyTrayIcon& t) { t.Hide(); }, NIM_DELETE},
        {"show", [](KyTrayIcon& t) { t.Show(); }, NIM_MODIFY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KyTrayIcon tray;
        CreateShown(tray);
        // Armed only after CreateShown, or the failure would hit the add in there instead of the
        // request under test.
        shell.FailNext();
        c.act(tray);
        ASSERT_EQ(Kinds(), std::vector<DWORD>{c.request});
        EXPECT_FALSE(Last().succeeded);
        EXPECT_FALSE(tray.IsVisible());
        shell.LoseIcons(); // the desktop lost it as well
        shell.ClearRequests();
        tray.Show(); // so the next Show adds it again
        EXPECT_EQ(Kinds(), std::vector<DWORD>{NIM_ADD});
        EXPECT_TRUE(tray.IsVisible());
        tray.Hide();
        shell.ClearRequests();
    }
}

// A tip set while hidden is kept in the object and travels with the next add, so two adds and no
// modify are expected.
TEST_F(TrayIconTest, FailedAddLeavesItHiddenUntilAnAddSucceeds) {
    KyTrayIcon tray;
    tray.Create(&owner, kCallback, "tip");
    tray.SetIcon(kIcon);
    shell.FailNext();
    tray.Show();
    EXPECT_FALSE(tray.IsVisible());
    tray.SetTip("while hidden"); // no modify of an icon that is not there
    tray.Show();
    EXPECT_EQ(Kinds(), (std::vector<DWORD>{NIM_ADD, NIM_ADD}));
    EXPECT_TRUE(tray.IsVisible());
    EXPECT_EQ(TrayTipText(shell.Icon(owner.GetSafeHwnd(), 0)), "while hidden");
}

// No failure is armed here: the recorder itself refuses to modify an icon it no longer holds.
TEST_F(TrayIconTest, ModifyOfAnIconTheDesktopLostMarksItHidden) {
    KyTrayIcon tray;
    CreateShown(tray);
    shell.LoseIcons();
    tray.SetTip("after the panel restarted");
    EXPECT_FALSE(Last().succeeded);
    EXPECT_FALSE(tray.IsVisible());
}

TEST_F(TrayIconTest, TaskbarCreatedPutsTheIconBack) {
    KyTrayIcon tray;
    CreateShown(tray, "back again");
    shell.LoseIcons(); // the panel restarted and forgot every icon
    owner.SendMessage(TaskbarCreated());

    // The delete fails because the shell has already lost the icon, and the add must follow all
    // the same; stopping at the failed delete would leave the icon missing.
    ASSERT_EQ(Kinds(), (std::vector<DWORD>{NIM_DELETE, NIM_ADD}));
    EXPECT_FALSE(shell.Requests()[0].succeeded);
    EXPECT_TRUE(shell.Requests()[1].succeeded);
    EXPECT_TRUE(tray.IsVisible());
    EXPECT_EQ(TrayTipText(shell.Icon(owner.GetSafeHwnd(), 0)), "back again");
    // The window itself still sees the message.
    EXPECT_EQ(owner.Seen(TaskbarCreated()).size(), 1u);
}

TEST_F(TrayIconTest, TaskbarCreatedWithTheIconStillThereReplacesIt) {
    KyTrayIcon tray;
    CreateShown(tray);
    owner.SendMessage(TaskbarCreated());
    ASSERT_EQ(Kinds(), (std::vector<DWORD>{NIM_DELETE, NIM_ADD}));
    EXPECT_TRUE(shell.Requests()[0].succeeded);
    EXPECT_TRUE(tray.IsVisible());
    EXPECT_TRUE(shell.Holds(owner.GetSafeHwnd(), 0));
}

// Unlike a Show made before there was an image, this message brings up an icon that was never
// shown. Being hidden, it needs no delete first, so one add is the whole record; the icon without
// an image adds nothing.
TEST_F(TrayIconTest, TaskbarCreatedAddsAnIconThatHasAnImageEvenIfItWasHidden) {
    KyTrayIcon withImage;
    withImage.Create(&owner, kCallback, "hidden");
    withImage.SetIcon(kIcon);
    KyTrayIcon withoutImage;
    withoutImage.Create(&owner, kCallback, "no image");
    owner.SendMessage(TaskbarCreated());
    EXPECT_EQ(Kinds(), std::vector<DWORD>{NIM_ADD});
    EXPECT_TRUE(withImage.IsVisible());
    EXPECT_FALSE(withoutImage.IsVisible());
    withImage.Hide();
}

TEST_F(TrayIconTest, OtherMessagesPassThroughUntouched) {
    KyTrayIcon tray;
    CreateShown(tray);
    owner.SendMessage(WM_USER + 7, 3, 4);
    EXPECT_TRUE(shell.Requests().empty());
    EXPECT_EQ(owner.Seen(WM_USER + 7), (std::vector<SeenMessage>{{WM_USER + 7, 3, 4}}));
}

// Detach ends only the watching of the window. The icon stays in the notification area, and the
// destructor still deletes it under the same window handle.
TEST_F(TrayIconTest, DetachStopsWatchingAndDestructionRemovesTheIcon) {
    {
        KyTrayIcon tray;
        CreateShown(tray);
        EXPECT_TRUE(tray.Detach());
        owner.SendMessage(TaskbarCreated());
        EXPECT_TRUE(shell.Requests().empty());
        EXPECT_EQ(owner.Seen(TaskbarCreated()).size(), 1u);
    }
    EXPECT_EQ(Kinds(), std::vector<DWORD>{NIM_DELETE});
    EXPECT_FALSE(shell.Holds(owner.GetSafeHwnd(), 0));
}

TEST_F(TrayIconTest, RecreatingTakesTheIconDownFirst) {
    KyTrayIcon tray;
    CreateShown(tray);
    tray.Create(&owner, kCallback + 1, "again");
    EXPECT_EQ(Kinds(), std::vector<DWORD>{NIM_DELETE});
    EXPECT_FALSE(tray.IsVisible());
    EXPECT_EQ(tray.GetCallbackMessage(), kCallback + 1);
    // Watching once, not twice: one Hide/Show pair per TaskbarCreated.
    shell.ClearRequests();
    owner.SendMessage(TaskbarCreated());
    // The add shows that the image survived the second Create, since without one nothing would be
    // added. A single watcher finds the icon hidden and sends just the add; a second would find it
    // shown and send a delete and another add.
    EXPECT_EQ(Kinds(), std::vector<DWORD>{NIM_ADD});
}

} // namespace
