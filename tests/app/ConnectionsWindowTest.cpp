// The Connections window of the running program, offscreen with real widgets:
// its rows follow the connection log live, newest first, with the texts of each
// record; it keeps what the log keeps and the user's selection while records
// arrive; "Copy" puts the selected rows on the clipboard; every way in opens the
// one window, and a second opening brings it back; the notification icon's tip
// names the provider of the last relayed connection. A real connection through
// the relay ends in a row and in the tip.
#include "app/CorvexMessages.h"
#include "platform/ui/CButton.h"
#include "platform/ui/CListCtrl.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"
#include "res/AppResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/RunningApp.h"
#include "tests/relay/support/Loopback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// Qt is not built with ThreadSanitizer. Its raster engine paints large areas
// (this window's scroll bars and list header) on Qt's own thread pool and hands
// the work over with futexes that the sanitizer cannot see, so memory passed
// among Qt's threads would show as races. Accesses made inside Qt's libraries
// are left out; every access of this program's own code is still checked.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif

namespace apptest {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const char kTitle[] = "Corvex Connections";
const char kHeader[] =
    "Time\tProgram\tProvider\tWhy\tServer\tBytes in/out\tDuration\tOutcome\tReason\n";

// 2026-12-18 19:15:03.120 UTC plus seconds; 20:15:03.120 in the test's zone.
system_clock::time_point At(int seconds = 0) {
    return sys_days{year{2026} / December / 18} + 19h + 15min + 3s + 120ms +
           std::chrono::seconds(seconds);
}

ConnectionRecord Record(std::uint64_t id, const std::string& provider = "Office",
                        ConnectionOutcome outcome = ConnectionOutcome::Relayed) {
    ConnectionRecord r;
    r.id = id;
    r.accepted = At(int(id));
    r.peerAddress = "127.0.0.1";
    r.peerPort = WORD(40000 + id);
    r.provider = provider;
    r.why = provider.empty() ? "none" : "fixed";
    r.server = provider.empty() ? "" : "mail.example.com";
    r.serverPort = provider.empty() ? 0 : 587;
    r.outcome = outcome;
    return r;
}

class ConnectionsWindow : public RunningApp {
protected:
    void SetUp() override {
        // Central European time without summer time: the window shows local time.
        ::setenv("TZ", "CET-1", 1);
        ::tzset();
        RunningApp::SetUp();
        SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", FreePort());
        SetDword(HKEY_CURRENT_USER, kAppKey, "In System Tray", 1);
    }

    // The record goes the relay's way: to the main window as its router.
    void Hand(const ConnectionRecord& record) { Dialog().ConnectionEnded(record); }

    void Open() { Dialog().SendMessage(WM_COMMAND, res::ID_TRAY_CONNECTIONS); }
    HWND Window() { return ::FindWindow(nullptr, kTitle); }
    CListCtrl& List() {
        return *static_cast<CListCtrl*>(
            CWnd::FromHandle(::GetDlgItem(Window(), res::IDC_CONNECTIONS_LIST)));
    }
    int Rows() { return Window() ? List().GetItemCount() : -1; }
    bool WaitForRows(int rows) {
        return RunUntil([&] { return Rows() == rows; });
    }
    std::vector<std::string> Row(int row) {
        std::vector<std::string> texts;
        for (int c = 0; c < List().GetColumnCount(); ++c)
            texts.push_back(List().GetItemText(row, c));
        return texts;
    }
    std::vector<std::string> Column(int column) {
        std::vector<std::string> texts;
        for (int row = 0; row < List().GetItemCount(); ++row)
            texts.push_back(List().GetItemText(row, column));
        return texts;
    }
    std::string Tip() { return tray.Icon(Dialog().GetSafeHwnd(), 0).szTip; }
};

TEST_F(ConnectionsWindow, RowsArriveLiveNewestFirstWithTheTextsOfEachRecord) {
    ConnectionRecord relayed = Record(1);
    relayed.why = "network block 10.0.0.0/8 matched 10.1.2.3";
    relayed.bytesFromClient = 5120;
    relayed.bytesToClient = 1342;
    relayed.duration = 812ms;
    relayed.program = "thunderbird";

    ConnectionRecord slow = Record(2, "Home Wi-Fi");
    slow.why = "connection \"Home\tWi-Fi\"";
    slow.bytesFromClient = 1048576;
    slow.bytesToClient = 90;
    slow.duration = 185'400ms;
    slow.program = "git\tsend-email";

    ConnectionRecord noProvider = Record(3, "", ConnectionOutcome::NoProvider);
    noProvider.stringId = IDS_NO_PROVIDER_SELECTED;
    noProvider.duration = 4'250ms;

    ConnectionRecord unreachable = Record(4, "Office", ConnectionOutcome::ConnectFailed);
    unreachable.stringId = IDS_CONNECT_FAILED;
    unreachable.why = "domain office.example.com matched pc17.office.example.com";
    unreachable.duration = 2h + 7min + 9s + 999ms;
    unreachable.reason = "it did not answer in time";

    ConnectionRecord refused = Record(5, "", ConnectionOutcome::RefusedNonLocal);
    refused.peerAddress = "192.0.2.8";
    refused.why = "";
    refused.stringId = IDS_REPLY_NONLOCAL_REJECTED;

    const struct {
        const char* name;
        ConnectionRecord record;
        std::vector<std::string> texts; // the row's texts, left to right
    } arrivals[] = {
        {"relayed by a network block",
         relayed,
         {"2026-12-18 20:15:04.120", "thunderbird", "Office",
          "network block 10.0.0.0/8 matched 10.1.2.3", "mail.example.com:587", "5120 / 1342",
          "812 ms", "relayed", ""}},
        {"a tab in a value becomes a space",
         slow,
         {"2026-12-18 20:15:05.120", "git send-email", "Home Wi-Fi", "connection \"Home Wi-Fi\"",
          "mail.example.com:587", "1048576 / 90", "3 min 05 s", "relayed", ""}},
        {"no provider: no server",
         noProvider,
         {"2026-12-18 20:15:06.120", "", "", "none", "", "0 / 0", "4.2 s", "no provider", ""}},
        {"connect failed after hours",
         unreachable,
         {"2026-12-18 20:15:07.120", "", "Office",
          "domain office.example.com matched pc17.office.example.com", "mail.example.com:587",
          "0 / 0", "2 h 07 min 09 s", "connect failed", "it did not answer in time"}},
        {"refused before routing",
         refused,
         {"2026-12-18 20:15:08.120", "", "", "", "", "0 / 0", "0 ms", "refused non-local", ""}},
    };

    ASSERT_TRUE(Start());
    Open();
    ASSERT_NE(nullptr, Window());
    EXPECT_EQ(0, Rows());
    EXPECT_THAT(Column(0), ElementsAre());
    std::vector<std::string> outcomes;
    int expected = 0;
    for (const auto& arrival : arrivals) {
        SCOPED_TRACE(arrival.name);
        Hand(arrival.record);
        ASSERT_TRUE(WaitForRows(++expected));
        EXPECT_EQ(arrival.texts, Row(0)) << "the newest on top";
        outcomes.insert(outcomes.begin(), arrival.texts[7]);
        EXPECT_EQ(outcomes, Column(7));
    }
    // Every column is wider than its widest text, so no last letter is cut.
    for (int column = 0; column < List().GetColumnCount(); ++column) {
        const int shown = List().GetColumnWidth(column);
        List().SetColumnWidth(column, LVSCW_AUTOSIZE_USEHEADER);
        EXPECT_GT(shown, List().GetColumnWidth(column)) << List().GetColumnHeading(column);
    }
}

TEST_F(ConnectionsWindow, ShowsWhatTheLogKeepsAndKeepsTheSelectionWhileRecordsArrive) {
    ASSERT_TRUE(Start());
    // Records that came while the window was closed are there when it opens.
    for (std::uint64_t id = 1; id <= 3; ++id)
        Hand(Record(id, "P" + std::to_string(id)));
    Dialog().Connections().Flush();
    Open();
    ASSERT_TRUE(WaitForRows(3));
    EXPECT_THAT(Column(2), ElementsAre("P3", "P2", "P1"));

    // The user's rows stay selected while newer ones come in above them.
    List().ClickItemByUser(0);
    List().ClickItemByUser(2, true);
    Hand(Record(4, "P4"));
    ASSERT_TRUE(WaitForRows(4));
    std::vector<std::string> selected;
    for (int row = List().GetNextItem(-1, LVNI_SELECTED); row != -1;
         row = List().GetNextItem(row, LVNI_SELECTED))
        selected.push_back(List().GetItemText(row, 2));
    EXPECT_THAT(selected, ElementsAre("P3", "P1"));

    // Beyond what the log keeps, the oldest go from the bottom.
    const int kept = int(ConnectionLog::kKept);
    for (int id = 5; id <= kept + 7; ++id)
        Hand(Record(std::uint64_t(id), "P" + std::to_string(id)));
    ASSERT_TRUE(RunUntil([&] {
        return Rows() == kept && List().GetItemText(0, 2) == "P" + std::to_string(kept + 7);
    }));
    EXPECT_EQ("P8", List().GetItemText(kept - 1, 2));
    std::vector<std::string> expected;
    for (int id = kept + 7; id >= 8; --id)
        expected.push_back("P" + std::to_string(id));
    EXPECT_EQ(expected, Column(2));
}

TEST_F(ConnectionsWindow, CopyPutsTheSelectedRowsOnTheClipboardAsTabSeparatedLines) {
    ASSERT_TRUE(Start());
    ConnectionRecord first = Record(1);
    first.bytesFromClient = 300;
    first.bytesToClient = 40;
    first.duration = 61ms;
    Hand(first);
    Hand(Record(2, "", ConnectionOutcome::NoProvider));
    ConnectionRecord third = Record(3, "Home");
    third.why = "connection \"Home\"";
    Hand(third);
    Open();
    ASSERT_TRUE(WaitForRows(3));
    CButton& copy =
        *static_cast<CButton*>(CWnd::FromHandle(::GetDlgItem(Window(), res::IDC_CONNECTIONS_COPY)));
    EXPECT_FALSE(copy.IsWindowEnabled()) << "nothing is selected yet";

    SetClipboardText("before");
    List().ClickItemByUser(0);
    List().ClickItemByUser(2, true);
    ASSERT_TRUE(copy.IsWindowEnabled());
    copy.Click();
    EXPECT_EQ(std::string(kHeader) +
                  "2026-12-18 20:15:06.120\t\tHome\tconnection \"Home\"\tmail.example.com:587\t0 / "
                  "0\t0 ms\trelayed\t\n"
                  "2026-12-18 20:15:04.120\t\tOffice\tfixed\tmail.example.com:587\t300 / 40\t61 "
                  "ms\trelayed\t\n",
              GetClipboardText());

    List().ClickItemByUser(1);
    copy.Click();
    EXPECT_EQ(std::string(kHeader) +
                  "2026-12-18 20:15:05.120\t\t\tnone\t\t0 / 0\t0 ms\tno provider\t\n",
              GetClipboardText());

    List().SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_FALSE(copy.IsWindowEnabled()) << "no rows, no copy";
}

TEST_F(ConnectionsWindow, EveryWayInOpensTheOneWindowAndASecondOpeningBringsItBack) {
    ASSERT_TRUE(Start());
    CCorvexDlg& dialog = Dialog();
    Hand(Record(1));
    // The writer keeps the record on its own thread; the first window must find it.
    dialog.Connections().Flush();

    // The system menu carries the item above the About item.
    CMenu* systemMenu = dialog.GetSystemMenu(FALSE);
    ASSERT_NE(nullptr, systemMenu);
    const UINT count = systemMenu->GetMenuItemCount();
    ASSERT_GE(count, 3u);
    EXPECT_EQ(res::IDM_CONNECTIONS, systemMenu->GetMenuItemID(int(count) - 2));
    EXPECT_EQ(LoadResourceString(IDS_CONNECTIONS_MENU),
              systemMenu->GetMenuString(count - 2, MF_BYPOSITION));

    const struct {
        const char* name;
        std::function<void()> open;
    } ways[] = {
        {"the notification icon's menu",
         [&] {
             PostTask([] { ui::driver::ChooseMenuItem(res::ID_TRAY_CONNECTIONS); });
             dialog.SendMessage(WM_TRAY_NOTIFY, 0, WM_RBUTTONDOWN);
         }},
        {"the system menu", [&] { dialog.SendMessage(WM_SYSCOMMAND, res::IDM_CONNECTIONS, 0); }},
        {"the menu command", [&] { dialog.SendMessage(WM_COMMAND, res::ID_TRAY_CONNECTIONS, 0); }},
        // Window managers replace the system menu, and "To Taskbar" has no icon.
        {"the main window's button",
         [&] {
             static_cast<CButton*>(
                 CWnd::FromHandle(::GetDlgItem(dialog.GetSafeHwnd(), res::IDC_CONNECTIONS)))
                 ->Click();
         }},
    };
    HWND window = nullptr;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        way.open();
        ASSERT_TRUE(RunUntil([&] { return Window() != nullptr && ::IsWindowVisible(Window()); }));
        if (!window)
            window = Window();
        EXPECT_EQ(window, Window()) << "one window";
        EXPECT_FALSE(::IsIconic(window));
        EXPECT_EQ(1, Rows());
        ::ShowWindow(window, SW_MINIMIZE); // the next way must bring it back
    }

    // Closed, it is gone; opened again, it is made anew with the records kept.
    ::ShowWindow(window, SW_RESTORE);
    ui::driver::PressKey(window, VK_ESCAPE);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(nullptr, Window());
    Hand(Record(2));
    dialog.Connections().Flush();
    Open();
    ASSERT_NE(nullptr, Window());
    EXPECT_NE(window, Window());
    EXPECT_EQ(2, Rows());

    static_cast<CButton*>(CWnd::FromHandle(::GetDlgItem(Window(), IDCANCEL)))->Click();
    EXPECT_EQ(nullptr, Window()) << "Close closes it";
}

TEST_F(ConnectionsWindow, F1InTheWindowAsksForItsOwnHelpTopic) {
    ASSERT_TRUE(Start());
    Open();
    ASSERT_NE(nullptr, Window());
    std::vector<DWORD> topics;
    SetHelpViewer([&](const std::string&, UINT command, DWORD data) {
        if (command == HELP_CONTEXT)
            topics.push_back(data);
    });
    List().SetFocus();
    ui::driver::PressKey(Window(), VK_F1);
    SetHelpViewer(nullptr);
    EXPECT_THAT(topics, ElementsAre(HID_BASE_RESOURCE + res::IDD_CONNECTIONS));
}

TEST_F(ConnectionsWindow, TheTrayTipNamesTheProviderOfTheLastRelayedConnection) {
    ASSERT_TRUE(Start());
    const std::string product = LoadResourceString(IDS_PRODUCT_TIP);
    ASSERT_TRUE(tray.Holds(Dialog().GetSafeHwnd(), 0));
    EXPECT_EQ(product, Tip()) << "no connection yet";

    const struct {
        const char* name;
        ConnectionRecord record;
        std::string tip;
    } arrivals[] = {
        {"relayed", Record(1, "Office"), product + " - Office"},
        {"not relayed: the tip stays", Record(2, "", ConnectionOutcome::NoProvider),
         product + " - Office"},
        {"connect failed: the tip stays", Record(3, "Home", ConnectionOutcome::ConnectFailed),
         product + " - Office"},
        {"relayed by another", Record(4, "Home"), product + " - Home"},
    };
    for (const auto& arrival : arrivals) {
        SCOPED_TRACE(arrival.name);
        Hand(arrival.record);
        Dialog().Connections().Flush();
        EXPECT_TRUE(RunUntil([&] { return !Dialog().connectionsChangePosted; }));
        EXPECT_EQ(arrival.tip, Tip());
    }
    EXPECT_EQ(nullptr, Window()) << "the tip needs no window";
}

// The command name of this process, as the log finds the mail program.
std::string OwnCommandName() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST_F(ConnectionsWindow, ARealConnectionThroughTheRelayEndsInARowAndInTheTip) {
    std::uint16_t serverPort = 0;
    const int listener = loopback::Listen("127.0.0.1", serverPort);
    ASSERT_GE(listener, 0);
    const unsigned localPort = FreePort();
    SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", localPort);
    AddProvider(HKEY_CURRENT_USER, "Office", "127.0.0.1", serverPort);
    SetString(HKEY_CURRENT_USER, kAppKey, "Current Provider", "Office");
    ASSERT_TRUE(Start());
    Open();

    int client = -1;
    ASSERT_TRUE(RunUntil([&] {
        client = loopback::Connect(nullptr, "127.0.0.1", std::uint16_t(localPort));
        return client >= 0;
    }));
    int server = -1;
    ASSERT_TRUE(RunUntil([&] {
        server = loopback::Accept(listener, 20ms);
        return server >= 0;
    }));
    // The relay handed the accept over before it connected to the server; the
    // look-up of the mail program is done before this one lets go of its socket.
    Dialog().Connections().Flush();
    ASSERT_TRUE(loopback::SendAll(server, "220 ready\r\n"));
    EXPECT_EQ("220 ready\r\n", loopback::ReadAtLeast(client, 11));
    ASSERT_TRUE(loopback::SendAll(client, "QUIT\r\n"));
    EXPECT_EQ("QUIT\r\n", loopback::ReadAtLeast(server, 6));
    ::close(server);
    bool eof = false;
    loopback::ReadAll(client, eof);
    EXPECT_TRUE(eof);
    ::close(client);
    ::close(listener);

    ASSERT_TRUE(WaitForRows(1));
    const std::vector<std::string> row = Row(0);
    EXPECT_EQ(OwnCommandName(), row[1]) << "the mail program is this test";
    EXPECT_EQ("Office", row[2]);
    EXPECT_EQ("fixed", row[3]);
    EXPECT_EQ("127.0.0.1:" + std::to_string(serverPort), row[4]);
    EXPECT_EQ("6 / 11", row[5]);
    EXPECT_EQ("relayed", row[7]);
    EXPECT_TRUE(
        RunUntil([&] { return Tip() == LoadResourceString(IDS_PRODUCT_TIP) + " - Office"; }));
}

TEST_F(ConnectionsWindow, AProviderWhoseLoginIsRefusedIsNamedInTheTipAndStatusUntilItSignsIn) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForStatus("Idle"));
    const std::string product = LoadResourceString(IDS_PRODUCT_TIP);
    // From a relay thread, as routing tells it.
    std::thread([this] {
        Dialog().SignInNeeded("Office", false);
        Dialog().SignInNeeded("Home", true);
    }).join();
    EXPECT_TRUE(WaitForStatus("Sign-in needed: Home, Office"));
    EXPECT_TRUE(RunUntil([&] { return Tip() == product + " - Sign-in needed: Home, Office"; }))
        << Tip();

    std::thread([this] { Dialog().SignInSucceeded("Home", true); }).join();
    EXPECT_TRUE(WaitForStatus("Sign-in needed: Office"));
    std::thread([this] { Dialog().SignInSucceeded("Office", false); }).join();
    EXPECT_TRUE(WaitForStatus("Idle"));
    EXPECT_TRUE(RunUntil([&] { return Tip() == product; })) << Tip();
}

} // namespace
} // namespace apptest
