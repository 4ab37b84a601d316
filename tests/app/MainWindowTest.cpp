// The main window as the running program has it: start-up on the store of
// this test process, the status display following the relay over real
// loopback connections, the provider choice and its store writes, and the
// exit sequence.
#include "General/KyThread.h"
#include "app/CorvexMessages.h"
#include "app/SettingValue.h"
#include "platform/core/Locations.h"
#include "platform/ui/CButton.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/WindowApi.h"
#include "res/AppResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/RunningApp.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/NetworkNamespace.h"
#include "tests/support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace apptest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The port in the services entry is in network byte order. On a little-endian machine port 25 is
// read as 6400 (0x1900) and ntohs turns it back into 25. Without an entry the result is 25 as
// well.
int ServicesSmtpPort() {
    const servent* entry = getservbyname("smtp", "tcp");
    return entry ? ntohs(static_cast<uint16_t>(entry->s_port)) : 25;
}

// The cast is unchecked and the pointer is dereferenced at once, so id must name a button that
// exists in the dialog.
CButton& Button(CCorvexDlg& dialog, int id) {
    return *static_cast<CButton*>(dialog.GetDlgItem(id));
}

// Ends a loop that a test runs with CWinApp::Run if the program never asks
// for the end itself, so that a fault fails the test instead of hanging it.
class LoopWatchdog {
public:
    // The thread sleeps until the destructor sets done or the limit passes. Only in the second
    // case does it post a quit with 99, a status that a test expecting 0 can tell from a normal
    // end.
    explicit LoopWatchdog(std::chrono::seconds limit)
        : thread([this, limit] {
              std::unique_lock<std::mutex> hold(lock);
              // The condition is tested before sleeping and after each wake-up, so neither a
              // notification sent before the wait began nor a spurious one gives a wrong result.
              if (!wake.wait_for(hold, limit, [this] { return done; }))
                  PostQuitMessage(99);
          }) {}
    ~LoopWatchdog() {
        {
            // Set under the lock so that the change cannot fall between the thread's test of done
            // and its going to sleep, where the notification would be lost and the destructor
            // would wait for the whole limit.
            std::lock_guard<std::mutex> hold(lock);
            done = true;
        }
        wake.notify_all();
        // The thread uses the members, so it must have ended before they are destroyed.
        thread.join();
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    // Declared last because members are initialised in this order and the thread uses the other
    // three as soon as it starts.
    std::thread thread;
};

class MainWindow : public RunningApp {};

TEST_F(MainWindow, FirstStartOnAnEmptyStoreUsesEveryDefaultAndWritesOnlyTheCurrentProvider) {
    // No listener can be started here, so nothing listens on the default port.
    const KyThread::Launcher previous =
        KyThread::SetLauncher([](std::function<void()>) { return false; });
    ASSERT_TRUE(Start());
    KyThread::SetLauncher(previous);
    CCorvexDlg& dialog = Dialog();

    EXPECT_EQ(0, SettingValue(dialog.autoSelect));
    EXPECT_EQ(0, SettingValue(dialog.inSystemTray));
    EXPECT_EQ(0, SettingValue(dialog.hideOnMinimize));
    EXPECT_EQ(0, SettingValue(dialog.rememberWindowPosition));
    EXPECT_EQ(0, SettingValue(dialog.startMinimized));
    EXPECT_EQ(0, SettingValue(dialog.connectionTrace));
    EXPECT_EQ(unsigned(ServicesSmtpPort()), SettingValue(dialog.localPort));
    EXPECT_EQ(ServicesSmtpPort(), dialog.defaultSmtpPort);
    EXPECT_FALSE(dialog.runAtLogin);

    EXPECT_THAT(ValueNames(HKEY_CURRENT_USER, kAppKey), ElementsAre("Current Provider"));
    EXPECT_EQ("", GetString(HKEY_CURRENT_USER, kAppKey, "Current Provider"));
    EXPECT_THAT(ValueNames(HKEY_LOCAL_MACHINE, kAppKey), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(locations::AutostartDir()) &&
                 !std::filesystem::is_empty(locations::AutostartDir()));

    EXPECT_EQ("Corvex", dialog.GetWindowText());
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_FALSE(dialog.IsIconic());
    EXPECT_FALSE(tray.Holds(dialog.GetSafeHwnd(), 0));
    for (const RecordingTrayShell::Request& request : tray.Requests())
        EXPECT_NE(NIM_ADD, request.request);

    EXPECT_EQ("", ControlText(res::IDC_SERVER));
    EXPECT_EQ("0", ControlText(res::IDC_PORT));
    // The local port the mail programs must use is in sight.
    EXPECT_EQ(std::to_string(ServicesSmtpPort()), ControlText(res::IDC_LOCAL_PORT));
    // The first paint applies the display settings and the status.
    EXPECT_TRUE(WaitForStatus("Stopped"));
    EXPECT_EQ("Minimize", ControlText(res::IDC_HIDE));
    EXPECT_TRUE(ControlEnabled(res::IDC_PROVIDER));
    EXPECT_TRUE(ControlEnabled(res::IDC_RESTART));
    EXPECT_THAT(BoxTexts(), ElementsAre(LoadResourceString(IDS_THREAD_START_FAILED)));
}

// A provider server on loopback for the tests that relay a connection.
struct ProviderServer {
    // The members have their initial values before this body runs, so the port that Listen fills
    // in is not overwritten.
    ProviderServer() { fd = loopback::Listen("127.0.0.1", port); }
    ~ProviderServer() { ::close(fd); }
    int fd = -1;
    std::uint16_t port = 0;
};

class Relaying : public MainWindow {
protected:
    // The server is a member and already listens when SetUp runs, so its port can be stored as the
    // provider's. All of this is in the store before Start reads it.
    void SetUp() override {
        MainWindow::SetUp();
        localPort = FreePort();
        SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", localPort);
        AddProvider(HKEY_CURRENT_USER, "Office", "127.0.0.1", server.port);
        SetString(HKEY_CURRENT_USER, kAppKey, "Current Provider", "Office");
    }

    // A client connected through the relay to the provider server; the
    // server's side of it in serverSide.
    int ConnectThroughRelay(int& serverSide) {
        // Taken before connecting, so a message that a test has already provoked does not count
        // against the connection.
        const std::size_t boxesBefore = boxes.Count();
        // A listener that has just been started may not have opened its port
        // yet: connect again until it does, with the loop running meanwhile.
        int client = -1;
        RunUntil([&] {
            client = loopback::Connect(nullptr, "127.0.0.1", std::uint16_t(localPort));
            return client >= 0;
        });
        // The loop keeps running meanwhile: the relay's threads may need it.
        serverSide = -1;
        RunUntil([&] {
            // Waits at most 20 ms at a time, so that the message loop gets its turn between
            // attempts.
            serverSide = loopback::Accept(server.fd, std::chrono::milliseconds(20));
            return serverSide >= 0;
        });
        // The text after the comparison is evaluated only if it fails. On a timeout client or
        // serverSide stays negative, and the caller has to check both.
        EXPECT_EQ(boxesBefore, boxes.Count()) << BoxTexts().back();
        return client;
    }

    ProviderServer server;
    unsigned localPort = 0;
};

TEST_F(Relaying, StatusIsActiveWhileAConnectionIsRelayedAndIdleBeforeAndAfter) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForStatus("Idle"));
    // Restart is offered only while the relay is stopped.
    EXPECT_FALSE(ControlEnabled(res::IDC_RESTART));
    EXPECT_EQ("127.0.0.1", ControlText(res::IDC_SERVER));
    EXPECT_EQ(std::to_string(server.port), ControlText(res::IDC_PORT));

    int serverSide = -1;
    const int client = ConnectThroughRelay(serverSide);
    ASSERT_GE(client, 0);
    ASSERT_GE(serverSide, 0);
    EXPECT_TRUE(WaitForStatus("Active"));
    EXPECT_FALSE(ControlEnabled(res::IDC_RESTART));

    ASSERT_TRUE(loopback::SendAll(client, "EHLO client\r\n"));
    // The line has 13 bytes: 11 characters and the line end of two.
    EXPECT_EQ("EHLO client\r\n", loopback::ReadAtLeast(serverSide, 13));

    ::close(client);
    bool eof = false;
    // Reads until the relay closes its side, which shows that the client's close was passed on to
    // the server.
    loopback::ReadAll(serverSide, eof);
    EXPECT_TRUE(eof);
    ::close(serverSide);
    EXPECT_TRUE(WaitForStatus("Idle"));
    EXPECT_THAT(BoxTexts(), IsEmpty());
}

TEST_F(Relaying, ExitAsksFirstAndEndsOnlyOnceTheListenerHasStopped) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForStatus("Idle"));
    int serverSide = -1;
    const int client = ConnectThroughRelay(serverSide);
    ASSERT_TRUE(WaitForStatus("Active"));
    CCorvexDlg& dialog = Dialog();
    // Both directions of the connection are running.
    ASSERT_TRUE(RunUntil([&] { return dialog.GetTransferCount() == 2; }));

    // No: nothing changes, the relay keeps running.
    boxes.Answer(IDNO);
    // Sent directly, since after No the call returns and no loop has to end.
    dialog.SendMessage(WM_CLOSE);
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(LoadResourceString(IDS_CONFIRM_EXIT), boxes.Boxes()[0].text);
    // The second button, No, is the default, so pressing Return by habit does not end the program.
    EXPECT_EQ(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, boxes.Boxes()[0].style);
    EXPECT_EQ("Corvex", boxes.Boxes()[0].caption);
    EXPECT_FALSE(dialog.IsRelayStopped());
    EXPECT_FALSE(dialog.exiting);

    // Yes: the loop ends with 0 once the listener has stopped; the transfer
    // still running is left to end with the process.
    boxes.Answer(IDYES);
    // Posted so that the close is handled inside Run, whose end is what this test observes.
    PostTask([&] { dialog.SendMessage(WM_CLOSE); });
    int status = -1;
    {
        // The block ends the watchdog right after Run, so it cannot post its quit into a later
        // loop.
        LoopWatchdog watchdog(std::chrono::seconds(30));
        status = app.Run();
    }
    EXPECT_EQ(0, status);
    EXPECT_TRUE(dialog.IsRelayStopped());
    // Both ends of the connection are still open here, so its two directions are still counted
    // although the listener has stopped.
    EXPECT_EQ(2, dialog.GetTransferCount());

    ::close(client);
    ::close(serverSide);
}

TEST_F(Relaying, PortInUseStopsTheRelayAndRestartStartsItOnceThePortIsFree) {
    std::uint16_t takenPort = 0;
    const int blocker = loopback::Listen("127.0.0.1", takenPort);
    ASSERT_GE(blocker, 0);
    SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", takenPort);

    ASSERT_TRUE(Start());
    CCorvexDlg& dialog = Dialog();
    ASSERT_TRUE(RunUntil([&] { return boxes.Count() == 1 && dialog.IsRelayStopped(); }));
    // Text 119, then the port and the program that holds it: this test.
    std::string command = testfiles::Read("/proc/self/comm");
    command.pop_back(); // its line end
    EXPECT_EQ(LoadResourceString(IDS_LOCAL_SERVER_FAILED) + "\n\n" +
                  FormatResourceString(IDS_LOCAL_PORT_HELD_BY, std::to_string(takenPort),
                                       command + " (process " + std::to_string(::getpid()) + ")"),
              boxes.Boxes()[0].text);

    // The listener sends no notification after this failure; the next paint
    // shows the state.
    dialog.Invalidate();
    dialog.UpdateWindow();
    EXPECT_TRUE(WaitForStatus("Stopped"));
    EXPECT_TRUE(ControlEnabled(res::IDC_RESTART));

    ::close(blocker);
    Button(dialog, res::IDC_RESTART).Click();
    EXPECT_TRUE(WaitForStatus("Idle"));
    EXPECT_FALSE(ControlEnabled(res::IDC_RESTART));
    EXPECT_EQ(1u, boxes.Count());

    // The new listener serves the port.
    localPort = takenPort;
    int serverSide = -1;
    const int client = ConnectThroughRelay(serverSide);
    ASSERT_GE(client, 0);
    ASSERT_GE(serverSide, 0);
    EXPECT_TRUE(WaitForStatus("Active"));
    ::close(client);
    bool eof = false;
    loopback::ReadAll(serverSide, eof);
    EXPECT_TRUE(eof);
    ::close(serverSide);
    EXPECT_TRUE(WaitForStatus("Idle"));
}

class ProviderChoice : public MainWindow {
protected:
    // Alpha is stored for the user and for the machine with different servers, so the server shown
    // tells which one was taken. Beta exists only for the machine and is the only one with a
    // Security value.
    void SetUp() override {
        MainWindow::SetUp();
        SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", FreePort());
        AddProvider(HKEY_CURRENT_USER, "Alpha", "user.example", 2525);
        AddProvider(HKEY_LOCAL_MACHINE, "Alpha", "shared.example", 25);
        AddProvider(HKEY_LOCAL_MACHINE, "Beta", "beta.example", 587);
        SetDword(HKEY_LOCAL_MACHINE, std::string(kProvidersKey) + "\\Beta", "Security",
                 kSecurityStartTls);
    }

    // The search starts before the first entry. A failed ASSERT leaves only this helper, so the
    // calling test goes on and its own checks then fail too.
    void Choose(const std::string& name) {
        CComboBox& combo = Dialog().providerCombo;
        const int index = combo.FindString(-1, name);
        ASSERT_NE(CB_ERR, index) << name;
        combo.ChooseByUser(index);
    }

    bool PrivateTicked() { return Button(Dialog(), res::IDC_PRIVATE).GetCheck() == BST_CHECKED; }
};

TEST_F(ProviderChoice, PickingAProviderWritesItAtOnceAndAUserProviderHidesTheSharedOne) {
    ASSERT_TRUE(Start());
    CComboBox& combo = Dialog().providerCombo;
    ASSERT_EQ(3, combo.GetCount());
    // Nothing is stored as the current provider, so no entry is selected at first.
    EXPECT_EQ(CB_ERR, combo.GetCurSel());

    // Beta is picked again after Alpha to show that nothing of Alpha stays behind: the port goes
    // from 2525 back to 587, the private tick is cleared and the security returns to STARTTLS.
    // Alpha has no Security value and must give none.
    const struct {
        const char* name;
        const char* server;
        const char* port;
        bool isPrivate;
        DWORD security; // the relay's connection to the server; a key without it: none
    } picks[] = {
        {"Beta", "beta.example", "587", false, kSecurityStartTls},
        {"Alpha", "user.example", "2525", true, kSecurityNone},
        {"Beta", "beta.example", "587", false, kSecurityStartTls},
    };
    for (const auto& pick : picks) {
        Choose(pick.name);
        EXPECT_EQ(pick.name, GetString(HKEY_CURRENT_USER, kAppKey, "Current Provider"));
        EXPECT_EQ(pick.server, ControlText(res::IDC_SERVER)) << pick.name;
        EXPECT_EQ(pick.port, ControlText(res::IDC_PORT)) << pick.name;
        EXPECT_EQ(pick.isPrivate, PrivateTicked()) << pick.name;
        // The window's controls and this result are checked separately, because both have to
        // follow the choice.
        const CurrentProvider current = Dialog().GetCurrentProvider();
        EXPECT_EQ(pick.name, current.name);
        EXPECT_EQ(pick.server, current.server);
        EXPECT_EQ(std::to_string(current.port), pick.port);
        EXPECT_EQ(pick.security, current.security) << pick.name;
    }
    EXPECT_THAT(BoxTexts(), IsEmpty());
}

TEST_F(ProviderChoice, ACurrentProviderThatIsNoLongerStoredLeavesNoServerToRouteTo) {
    SetString(HKEY_CURRENT_USER, kAppKey, "Current Provider", "Beta");
    ASSERT_TRUE(Start());
    ASSERT_EQ("beta.example", ControlText(res::IDC_SERVER));

    HKEY providers = nullptr;
    // The key is deleted by its name below its parent, so the parent is what has to be opened.
    ASSERT_EQ(0, RegOpenKeyEx(HKEY_LOCAL_MACHINE, kProvidersKey, KEY_ALL_ACCESS, &providers));
    ASSERT_EQ(0, RegDeleteKey(providers, "Beta"));
    RegCloseKey(providers);
    Dialog().SendMessage(WM_PROVIDERS_UPDATED);

    const CurrentProvider current = Dialog().GetCurrentProvider();
    // The name is kept, while the server and port are emptied, so the old address cannot be used
    // any longer.
    EXPECT_EQ("Beta", current.name);
    EXPECT_EQ("", current.server);
    EXPECT_EQ(0u, current.port);
    EXPECT_EQ("", ControlText(res::IDC_SERVER));
    EXPECT_EQ("0", ControlText(res::IDC_PORT));
    EXPECT_FALSE(PrivateTicked());
    // One entry fewer than the three listed while Beta was stored.
    EXPECT_EQ(2, Dialog().providerCombo.GetCount());
    EXPECT_EQ(CB_ERR, Dialog().providerCombo.GetCurSel());
}

TEST_F(ProviderChoice, WithAutoSelectTheBoxShowsAutoDetectAndIsDisabled) {
    SetDword(HKEY_CURRENT_USER, kAppKey, "Auto Select", 1);
    SetString(HKEY_CURRENT_USER, kAppKey, "Current Provider", "Beta");
    ASSERT_TRUE(Start());
    CComboBox& combo = Dialog().providerCombo;
    EXPECT_EQ(4, combo.GetCount());
    ASSERT_NE(CB_ERR, combo.GetCurSel());
    EXPECT_EQ("<AutoDetect>", combo.GetLBText(combo.GetCurSel()));
    EXPECT_TRUE(RunUntil([&] { return !ControlEnabled(res::IDC_PROVIDER); }));
    // No provider has a rule: what a connection made now would get is none.
    EXPECT_TRUE(RunUntil([&] { return ControlText(res::IDC_SERVER) == "<not found>"; }))
        << ControlText(res::IDC_SERVER);
    EXPECT_EQ("0", ControlText(res::IDC_PORT));
    EXPECT_EQ("<AutoDetect>", combo.GetLBText(combo.GetCurSel()));
    // The stored choice is kept for when Auto Select is turned off again.
    EXPECT_EQ("Beta", GetString(HKEY_CURRENT_USER, kAppKey, "Current Provider"));
}

// The window shows what a connection made now would get, and follows the
// network: here the LAN interface's address moves to another network block.
TEST_F(ProviderChoice, WithAutoSelectTheWindowShowsTheChoiceOfNowAndFollowsTheNetwork) {
    CORVEX_WITH_PRIVATE_NETWORK("127.0.0.1 localhost\n127.0.1.1 corvex-host\n", "corvex-host");
    SetDword(HKEY_CURRENT_USER, kAppKey, "Auto Select", 1);
    AddProvider(HKEY_CURRENT_USER, "Lan", "lan.example", 587);
    AddProvider(HKEY_CURRENT_USER, "Moved", "moved.example", 2525);
    for (const auto& [name, block] :
         {std::pair<const char*, const char*>{"Lan", "192.0.2.0"}, {"Moved", "10.99.0.0"}}) {
        const std::string key = std::string(kProvidersKey) + "\\" + name;
        SetDword(HKEY_CURRENT_USER, key, "AutoSelType", 1);
        SetString(HKEY_CURRENT_USER, key, "Netblock", block);
        SetDword(HKEY_CURRENT_USER, key, "NetblockSize", 16);
    }
    ASSERT_TRUE(Start());
    EXPECT_TRUE(RunUntil([&] { return ControlText(res::IDC_SERVER) == "lan.example"; }))
        << ControlText(res::IDC_SERVER);
    EXPECT_EQ("587", ControlText(res::IDC_PORT));
    EXPECT_EQ("Lan", Dialog().GetCurrentProvider().name);

    ASSERT_EQ(0, std::system("ip addr del 192.0.2.2/24 dev corvex0 && "
                             "ip addr add 10.99.1.1/16 dev corvex0"));
    EXPECT_TRUE(RunUntil([&] { return ControlText(res::IDC_SERVER) == "moved.example"; },
                         std::chrono::seconds(20)))
        << ControlText(res::IDC_SERVER);
    EXPECT_EQ("2525", ControlText(res::IDC_PORT));
    EXPECT_EQ("Moved", Dialog().GetCurrentProvider().name);
}

TEST_F(ProviderChoice, ProvidersUpdatedReloadsTheListsAndTheCurrentProviderFromTheStore) {
    SetString(HKEY_CURRENT_USER, kAppKey, "Current Provider", "Beta");
    ASSERT_TRUE(Start());
    // Written after the start, so the window can know of it only by reading the store again.
    AddProvider(HKEY_CURRENT_USER, "Gamma", "gamma.example", 465);
    SetString(HKEY_CURRENT_USER, kAppKey, "Current Provider", "Gamma");

    for (UINT message : {WM_PROVIDERS_UPDATED, WM_SETTINGS_UPDATED}) {
        Dialog().SendMessage(message);
        // One more than the three at the start. The count has to be the same after the second
        // message, which shows that the list is rebuilt and not added to.
        EXPECT_EQ(4, Dialog().providerCombo.GetCount());
        EXPECT_EQ("gamma.example", ControlText(res::IDC_SERVER));
        EXPECT_EQ("465", ControlText(res::IDC_PORT));
        // Gamma is stored under the user's key, so it counts as private.
        EXPECT_TRUE(PrivateTicked());
    }
}

} // namespace
} // namespace apptest
