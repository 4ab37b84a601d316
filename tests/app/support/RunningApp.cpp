// The fixture that runs the application in the test process.
#include "tests/app/support/RunningApp.h"

#include "app/CorvexMessages.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"
#include "relay/RoutingThread.h"
#include "res/AppResources.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace apptest {

namespace {

HKEY CreateKey(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    EXPECT_EQ(0, RegCreateKeyEx(root, path, KEY_ALL_ACCESS, &key)) << path;
    return key;
}

} // namespace

void SetDword(HKEY root, const std::string& path, const std::string& name, DWORD value) {
    HKEY key = CreateKey(root, path);
    EXPECT_EQ(0, RegSetValueEx(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
    RegCloseKey(key);
}

void SetString(HKEY root, const std::string& path, const std::string& name,
               const std::string& value) {
    HKEY key = CreateKey(root, path);
    EXPECT_EQ(0, RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>(value.size() + 1)));
    RegCloseKey(key);
}

std::string GetString(HKEY root, const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path, KEY_READ, &key) != 0)
        return "<absent>";
    char buffer[1024] = {};
    DWORD size = sizeof buffer - 1;
    const LSTATUS status =
        RegQueryValueEx(key, name, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return status == 0 ? std::string(buffer) : "<absent>";
}

std::vector<std::string> ValueNames(HKEY root, const std::string& path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path, KEY_READ, &key) != 0)
        return names;
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    for (DWORD i = 0; RegEnumValue(key, i, &name, &type, &data) == 0; ++i)
        names.push_back(name);
    RegCloseKey(key);
    return names;
}

void AddProvider(HKEY root, const std::string& name, const std::string& server, DWORD port) {
    SetString(root, kProvidersKey + "\\" + name, "Server", server);
    SetDword(root, kProvidersKey + "\\" + name, "Port", port);
}

unsigned FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

void RunningApp::SetUp() {
    ASSERT_TRUE(StartFramework(1, baseArgv));
}

void RunningApp::TearDown() {
    if (CCorvexDlg* dialog = app.GetMainDialog(); dialog && dialog->GetSafeHwnd()) {
        // Every relay thread ends before the window goes: the transfers first,
        // then the listener, then transfers it may have started meanwhile. The
        // loop runs throughout, as their notifications need it.
        auto noTransfers = [&] { return dialog->GetTransferCount() == 0; };
        RunUntil(noTransfers);
        dialog->StopRelay(false);
        RunUntil([&] { return dialog->IsRelayStopped(); });
        RunUntil(noTransfers);
    }
    // A connection's thread outlives its transfer's entry in the set (it leaves
    // the set just before its last notification), or never has one when it was
    // turned away; it ends before the window goes.
    EXPECT_TRUE(RunUntil([] { return RoutingThread::InFlight() == 0; }))
        << "a connection's thread still runs";
    // The relay's boxes run on threads of their own that show the window
    // through the loop and are answered by this fixture's answerer.
    EXPECT_TRUE(RunUntil([] { return PendingMessageBoxCount() == 0; }))
        << "a box shown without waiting is still open";
    StopFramework();
}

BOOL RunningApp::Start(std::vector<std::string> args) {
    argStorage = std::move(args);
    argvStorage = {programName};
    for (std::string& arg : argStorage)
        argvStorage.push_back(arg.data());
    argvStorage.push_back(nullptr);
    app.argc = static_cast<int>(argvStorage.size() - 1);
    app.argv = argvStorage.data();
    return app.InitInstance();
}

std::string RunningApp::ControlText(int id) {
    return ::GetWindowText(::GetDlgItem(Dialog().GetSafeHwnd(), id));
}

bool RunningApp::ControlEnabled(int id) {
    return ::IsWindowEnabled(::GetDlgItem(Dialog().GetSafeHwnd(), id)) != FALSE;
}

bool RunningApp::RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return ui::driver::RunUntil(condition, static_cast<int>(limit.count()));
}

bool RunningApp::WaitForStatus(const std::string& text) {
    return RunUntil([&] { return ControlText(res::IDC_STATUS) == text; });
}

std::vector<std::string> RunningApp::BoxTexts() const {
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : boxes.Boxes())
        texts.push_back(box.text);
    return texts;
}

} // namespace apptest
