// KyTrayIcon updated from several threads at once: the object's view of the
// icon and the notification area's must agree afterwards, and no request may
// see a half-changed icon.
#include "General/ui/KyTrayIcon.h"

#include "platform/shell/RecordingTrayShell.h"
#include "tests/tray/OwnerWindow.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

const HICON kIcon = reinterpret_cast<HICON>(std::uintptr_t(0x1440)); // never drawn

TEST(TrayIconThreads, ConcurrentUpdatesKeepObjectAndShellInStep) {
    FrameworkSession framework;
    RecordingTrayShell shell;
    OwnerWindow owner;
    KyTrayIcon tray;
    tray.Create(&owner, WM_USER + 1, "start");
    tray.SetIcon(kIcon);

    auto work = [&tray](int seed) {
        for (int i = 0; i < 300; ++i) {
            switch ((i + seed) % 4) {
            case 0:
                tray.Show();
                break;
            case 1:
                tray.SetTip("tip " + std::to_string(seed) + "-" + std::to_string(i));
                break;
            case 2:
                tray.Hide();
                break;
            default:
                tray.SetIcon(kIcon);
                break;
            }
        }
    };
    std::thread a(work, 0);
    std::thread b(work, 1);
    std::thread c(work, 2);
    a.join();
    b.join();
    c.join();

    EXPECT_EQ(tray.IsVisible(), shell.Holds(owner.GetSafeHwnd(), 0));
    // Requests never overlapped: an add only ever found the icon absent and a
    // delete only ever found it present.
    for (const auto& r : shell.Requests()) {
        EXPECT_TRUE(r.succeeded) << "request " << r.request;
    }
    tray.Hide();
}

} // namespace
