// The connection log in the running application (offscreen, in this process):
// the main window hands it every connection, and its file follows "Connection
// Trace", as stored at the start and as the Options page's "Log connections"
// box changes it, from the next connection on. Every connection is turned
// away here (no provider is chosen), which is reason enough for a record.
#include "config/CSetupSheet.h"
#include "res/AppResources.h"
#include "res/SetupResources.h"
#include "tests/app/support/SessionReadyApp.h"
#include "tests/config/DialogDriver.h"
#include "tests/relay/support/Loopback.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace apptest {
namespace {

namespace fs = std::filesystem;
using testfiles::Read;

DWORD StoredTrace() {
    HKEY key = nullptr;
    DWORD value = 0xFFFFFFFF, size = sizeof value;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kAppKey, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryValueEx(key, "Connection Trace", nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
    }
    return value;
}

class LogSetting : public SessionReadyApp {
protected:
    // Starts the program and waits until its port takes connections, and
    // until the log has the records of those tries, so that no record of
    // theirs comes later.
    void StartRelaying() {
        ASSERT_TRUE(Start());
        std::vector<std::string> tries;
        ASSERT_TRUE(RunUntil([&] {
            const int fd = loopback::Connect(nullptr, "127.0.0.1", std::uint16_t(port));
            if (fd < 0)
                return false;
            tries.push_back(PeerOf(fd));
            ::close(fd);
            return true;
        }));
        for (const std::string& peer : tries)
            WaitForRecordOf(peer);
    }

    static std::string PeerOf(int fd) {
        sockaddr_in own{};
        socklen_t length = sizeof own;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length);
        return "127.0.0.1:" + std::to_string(ntohs(own.sin_port));
    }

    // Waits until the log keeps the record of peer ("address:port"), then
    // until the log has written it too.
    void WaitForRecordOf(const std::string& peer) {
        ConnectionLog& log = Dialog().Connections();
        EXPECT_TRUE(RunUntil([&] {
            for (const ConnectionRecord& record : log.Latest())
                if (record.peerAddress + ":" + std::to_string(record.peerPort) == peer)
                    return true;
            return false;
        })) << peer;
        log.Flush();
    }

    // One connection, turned away, and its record; its peer "address:port".
    std::string Connect() {
        const int fd = loopback::Connect(nullptr, "127.0.0.1", std::uint16_t(port));
        EXPECT_GE(fd, 0);
        const std::string peer = PeerOf(fd);
        EXPECT_EQ(0u, loopback::ReadLine(fd).rfind("421 ", 0));
        ::close(fd);
        WaitForRecordOf(peer);
        return peer;
    }

    // Opens the setup sheet, clicks "Log connections" and presses OK; whether
    // the box was ticked when the page opened.
    bool ToggleInSession() {
        bool shown = false;
        drive::OnNextModal([&](HWND window) {
            auto* sheet = static_cast<CSetupSheet*>(CWnd::FromHandle(window));
            shown = drive::IsChecked(sheet->optionsPage.m_hWnd, res::IDC_OPT_LOG_CONNECTIONS);
            drive::Click(sheet->optionsPage.m_hWnd, res::IDC_OPT_LOG_CONNECTIONS);
            sheet->PressButton(PSBTN_OK);
        });
        Dialog().SendMessage(WM_COMMAND, res::IDC_SETUP, 0);
        return shown;
    }
};

TEST_F(LogSetting, TheOptionsPageTurnsTheFileOnAndOffFromTheNextConnection) {
    StartRelaying();
    const std::string file = Dialog().Connections().FilePath();
    EXPECT_EQ(testenv::Root() + "/state/corvex/connections.log", file);
    const std::string before = Connect();
    EXPECT_FALSE(fs::exists(file)) << "the log is off by default";

    EXPECT_FALSE(ToggleInSession());
    EXPECT_EQ(1u, StoredTrace());
    const std::string logged = Connect();
    const std::string text = Read(file);
    EXPECT_EQ(std::string::npos, text.find("peer=" + before + " "));
    EXPECT_NE(std::string::npos, text.find("peer=" + logged + " ")) << text;
    EXPECT_EQ(1u, std::count(text.begin(), text.end(), '\n')) << text;

    EXPECT_TRUE(ToggleInSession());
    EXPECT_EQ(0u, StoredTrace());
    Connect();
    EXPECT_EQ(text, Read(file));
    // Kept in memory all along, whether written or not.
    EXPECT_GE(Dialog().Connections().Latest().size(), 3u);
}

TEST_F(LogSetting, AStoredSettingWritesTheFileFromTheStart) {
    SetDword(HKEY_CURRENT_USER, kAppKey, "Connection Trace", 1);
    StartRelaying();
    const std::string peer = Connect();
    const std::string text = Read(Dialog().Connections().FilePath());
    EXPECT_NE(std::string::npos, text.find("peer=" + peer + " ")) << text;
    EXPECT_NE(std::string::npos, text.find(" outcome=\"no provider\" string_id=122 ")) << text;
}

} // namespace
} // namespace apptest
