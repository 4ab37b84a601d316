// The configuration session of a running instance, from the Setup button, the
// notification menu and a later start with the config switch: what OK writes
// to the store and to the running lists, that Cancel writes nothing, the
// start-at-login entry, the relay's restart on a new port, and one session at
// a time.
#include "app/CorvexMessages.h"
#include "config/CSetupSheet.h"
#include "config/OAuthSettings.h"
#include "platform/core/NamedMutex.h"
#include "platform/keyring/Secrets.h"
#include "platform/oauth/Tokens.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/CSpinButtonCtrl.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"
#include "relay/OAuthLogin.h"
#include "res/AppResources.h"
#include "res/SetupResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/SessionReadyApp.h"
#include "tests/app/support/SpawnedProgram.h"
#include "tests/config/DialogDriver.h"
#include "tests/oauth/OAuthFixtures.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PrivateKeyring.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace apptest {
namespace {

const std::string kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// name and "Sequence" of every provider key under the root, by sequence.
std::vector<std::pair<std::string, DWORD>> StoredOrder(HKEY root) {
    std::vector<std::pair<std::string, DWORD>> order;
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, kProvidersKey, KEY_READ, &key) != ERROR_SUCCESS)
        return order;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD size = sizeof name;
        if (RegEnumKeyEx(key, i, name, &size) != ERROR_SUCCESS)
            break;
        HKEY provider = nullptr;
        DWORD sequence = 0xFFFFFFFF, bytes = sizeof sequence;
        if (RegOpenKeyEx(key, name, KEY_READ, &provider) == ERROR_SUCCESS) {
            RegQueryValueEx(provider, "Sequence", nullptr, reinterpret_cast<BYTE*>(&sequence),
                            &bytes);
            RegCloseKey(provider);
        }
        order.emplace_back(name, sequence);
    }
    RegCloseKey(key);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    return order;
}

// Every key below path with its values (type and bytes), for comparing the
// whole stored state before and after.
using StoreDump = std::map<std::string, std::string>;
void Dump(HKEY key, const std::string& path, StoreDump& out) {
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD type = 0;
        std::vector<BYTE> data;
        if (RegEnumValue(key, i, &name, &type, &data) != ERROR_SUCCESS)
            break;
        out[path + "|" + name] = std::to_string(type) + ":" + std::string(data.begin(), data.end());
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD size = sizeof name;
        if (RegEnumKeyEx(key, i, name, &size) != ERROR_SUCCESS)
            break;
        out[path + "\\" + name];
        HKEY sub = nullptr;
        if (RegOpenKeyEx(key, name, KEY_READ, &sub) == ERROR_SUCCESS) {
            Dump(sub, path + "\\" + name, out);
            RegCloseKey(sub);
        }
    }
}
StoreDump DumpStore() {
    StoreDump out;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key = nullptr;
        if (RegOpenKeyEx(root, "", KEY_READ, &key) == ERROR_SUCCESS) {
            Dump(key, root == HKEY_CURRENT_USER ? "HKCU" : "HKLM", out);
            RegCloseKey(key);
        }
    }
    return out;
}

// A number of the application key; 0xFFFFFFFF when it is absent.
DWORD StoredDword(const std::string& name) {
    HKEY key = nullptr;
    DWORD value = 0xFFFFFFFF, size = sizeof value;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kAppKey, KEY_READ, &key) == ERROR_SUCCESS) {
        if (RegQueryValueEx(key, name, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS)
            value = 0xFFFFFFFF;
        RegCloseKey(key);
    }
    return value;
}

std::vector<std::string> Names(const ProviderList& list) {
    std::vector<std::string> names;
    for (const Provider& p : list)
        names.push_back(p.name);
    return names;
}

// The setup sheet behind a modal window's handle, or nullptr for another window.
CSetupSheet* SheetOf(HWND window) {
    CWnd* object = CWnd::FromHandle(window);
    return object && object->IsKindOf(RUNTIME_CLASS(CSetupSheet))
               ? static_cast<CSetupSheet*>(object)
               : nullptr;
}

class SetupSession : public SessionReadyApp {
protected:
    void StoreProvider(HKEY root, const std::string& name, DWORD sequence) {
        std::string server = name + ".example";
        std::transform(server.begin(), server.end(), server.begin(), ::tolower);
        AddProvider(root, name, server, 25);
        SetDword(root, kProvidersKey + "\\" + name, "Sequence", sequence);
    }

    // User providers A, B, C and shared providers S1, S2, each in that order.
    void StoreFiveProviders() {
        StoreProvider(HKEY_CURRENT_USER, "A", 0);
        StoreProvider(HKEY_CURRENT_USER, "B", 1);
        StoreProvider(HKEY_CURRENT_USER, "C", 2);
        StoreProvider(HKEY_LOCAL_MACHINE, "S1", 0);
        StoreProvider(HKEY_LOCAL_MACHINE, "S2", 1);
    }

    // Presses Setup with the steps queued for the sheet; the steps end it.
    // Whether a sheet opened at all.
    bool Session(const std::function<void(CSetupSheet&)>& steps, UINT command = res::IDC_SETUP) {
        bool opened = false;
        drive::OnNextModal([&](HWND window) {
            if (CSetupSheet* sheet = SheetOf(window)) {
                opened = true;
                steps(*sheet);
            }
        });
        Dialog().SendMessage(WM_COMMAND, command, 0);
        return opened;
    }

    // Selects a provider on the Providers page: the index-th of the user
    // group (group 0) or of the shared group (1).
    static void SelectProvider(CSetupDlg& page, int group, int index) {
        CIndexedTreeCtrl& tree = page.providerTree;
        HTREEITEM g = tree.GetRootItem();
        if (group == 1)
            g = tree.GetNextSiblingItem(g);
        tree.SelectItem(tree.GetSiblingAt(tree.GetChildItem(g), index));
    }

    // On the Providers page: add D, rename B to B2, move S1 to the user group,
    // delete C (No first, then Yes), move A one down.
    void EditEverything(CSetupSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        CSetupDlg& page = sheet.providersPage;
        auto select = [&](int group, int index) { SelectProvider(page, group, index); };
        drive::OnNextModal([](HWND dlg) {
            drive::SetText(dlg, res::IDC_EDIT_NAME, "D");
            drive::SetText(dlg, res::IDC_EDIT_SERVER, "d.example");
            drive::Click(dlg, IDOK);
        });
        drive::Click(page.m_hWnd, res::IDC_PROVIDER_ADD);
        select(0, 1);
        drive::OnNextModal([](HWND dlg) {
            drive::SetText(dlg, res::IDC_EDIT_NAME, "B2");
            drive::Click(dlg, IDOK);
        });
        drive::Click(page.m_hWnd, res::IDC_PROVIDER_EDIT);
        select(1, 0);
        drive::OnNextModal([](HWND dlg) {
            drive::Click(dlg, res::IDC_SCOPE_USER);
            drive::Click(dlg, IDOK);
        });
        drive::Click(page.m_hWnd, res::IDC_PROVIDER_EDIT);
        select(0, 2);
        boxes.Answer(IDNO);
        drive::Click(page.m_hWnd, res::IDC_PROVIDER_DELETE);
        boxes.Answer(IDYES);
        drive::Click(page.m_hWnd, res::IDC_PROVIDER_DELETE);
        select(0, 0);
        auto* spin = static_cast<CSpinButtonCtrl*>(
            CWnd::FromHandle(drive::Control(page.m_hWnd, res::IDC_PROVIDER_SPIN)));
        spin->PressArrowByUser(FALSE);
        ASSERT_EQ((std::vector<std::string>{"B2", "A", "D", "S1"}), Names(page.userList));
        ASSERT_EQ(std::vector<std::string>{"S2"}, Names(page.sharedList));
    }
};

// After all kinds of edits and OK, the store holds exactly the two lists, in
// order, numbered 0, 1, 2 ... per scope; the keys of renamed, moved and
// deleted providers are gone; and the running lists are what the store holds.
TEST_F(SetupSession, OkStoresExactlyTheEditedListsInOrder) {
    StoreFiveProviders();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        EXPECT_EQ(0, sheet.GetActiveIndex()); // opens on Options
        EditEverything(sheet);
        sheet.PressButton(PSBTN_OK);
    }));
    using Order = std::vector<std::pair<std::string, DWORD>>;
    EXPECT_EQ((Order{{"B2", 0}, {"A", 1}, {"D", 2}, {"S1", 3}}), StoredOrder(HKEY_CURRENT_USER));
    EXPECT_EQ((Order{{"S2", 0}}), StoredOrder(HKEY_LOCAL_MACHINE));
    EXPECT_EQ("b.example", GetString(HKEY_CURRENT_USER, kProvidersKey + "\\B2", "Server"));
    EXPECT_EQ("s1.example", GetString(HKEY_CURRENT_USER, kProvidersKey + "\\S1", "Server"));
    EXPECT_EQ(9u, ValueNames(HKEY_CURRENT_USER, kProvidersKey + "\\D").size());

    const ProviderList& user = Dialog().userProviders;
    ASSERT_EQ((std::vector<std::string>{"B2", "A", "D", "S1"}), Names(user));
    for (int i = 0; i < user.GetSize(); ++i) {
        SCOPED_TRACE(user[i].name);
        EXPECT_EQ(DWORD(i), user[i].sequence);
        EXPECT_EQ(user[i].name, user[i].storedName); // reloaded from the store
        EXPECT_EQ(1, user[i].storedScope);
    }
    EXPECT_EQ(std::vector<std::string>{"S2"}, Names(Dialog().sharedProviders));
    EXPECT_EQ(2u, boxes.Count()); // the two delete questions
}

// The file system refuses the save's commit (every file write fails, as on a
// full disk), which the session takes as silently as any refused write: no
// box beyond the two delete questions, the store as it was, whole, and the
// running lists as the store holds them. The next session saves as usual.
TEST_F(SetupSession, ARefusedCommitKeepsTheStoreAsItWasWithoutABox) {
    StoreFiveProviders();
    ASSERT_TRUE(Start());
    const StoreDump before = DumpStore();
    std::optional<FileSizeLimit> full;
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        EditEverything(sheet);
        full.emplace(0);
        sheet.PressButton(PSBTN_OK);
    }));
    full.reset();
    EXPECT_EQ(before, DumpStore());
    EXPECT_EQ(2u, boxes.Count());
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), Names(Dialog().userProviders));
    EXPECT_EQ((std::vector<std::string>{"S1", "S2"}), Names(Dialog().sharedProviders));

    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        EditEverything(sheet);
        sheet.PressButton(PSBTN_OK);
    }));
    using Order = std::vector<std::pair<std::string, DWORD>>;
    EXPECT_EQ((Order{{"B2", 0}, {"A", 1}, {"D", 2}, {"S1", 3}}), StoredOrder(HKEY_CURRENT_USER));
    EXPECT_EQ((Order{{"S2", 0}}), StoredOrder(HKEY_LOCAL_MACHINE));
}

// Cancel after all of that, and after changed options, writes nothing and
// leaves the running lists, settings and relay as they were.
TEST_F(SetupSession, CancelChangesNothingInTheStoreOrTheRunningState) {
    StoreFiveProviders();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForStatus("Idle"));
    const StoreDump before = DumpStore();
    const void* listener = Dialog().listener.get();
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        HWND options = sheet.optionsPage.m_hWnd;
        drive::Click(options, res::IDC_OPT_AUTO_SELECT);
        drive::Click(options, res::IDC_OPT_RUN_AT_LOGIN);
        drive::SetText(options, res::IDC_OPT_LOCAL_PORT, std::to_string(FreePort()));
        EditEverything(sheet);
        sheet.PressButton(PSBTN_CANCEL);
    }));
    EXPECT_EQ(before, DumpStore());
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), Names(Dialog().userProviders));
    EXPECT_EQ((std::vector<std::string>{"S1", "S2"}), Names(Dialog().sharedProviders));
    EXPECT_EQ(0, int(Dialog().autoSelect));
    EXPECT_EQ(port, unsigned(Dialog().localPort));
    EXPECT_FALSE(Dialog().runAtLogin);
    EXPECT_EQ(listener, Dialog().listener.get());
    EXPECT_FALSE(Dialog().restartPending);
    // The listener counts as running ("Idle") before it has opened its port.
    EXPECT_TRUE(RunUntil([&] { return Accepts(port); }));
}

// OK without changes writes all seven values (a stored "In System Tray" on
// with "Hide On Minimize" off, shown as To Taskbar, becomes both off) and
// leaves the start-at-login entry alone; switching "Remember Window Position"
// on writes the window position.
TEST_F(SetupSession, OkWritesTheSevenSettingsAndTheWindowPositionWhenRememberingStarts) {
    SetDword(HKEY_CURRENT_USER, kAppKey, "In System Tray", 1);
    ASSERT_TRUE(Start());
    int shownChoice = -1;
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        shownChoice = drive::IsChecked(sheet.optionsPage.m_hWnd, res::IDC_OPT_TO_TASKBAR);
        sheet.PressButton(PSBTN_OK);
    }));
    EXPECT_EQ(1, shownChoice);
    for (const char* name : {"Auto Select", "In System Tray", "Hide On Minimize",
                             "Remember Window Position", "Start Minimized", "Connection Trace"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(0u, StoredDword(name));
    }
    EXPECT_EQ(0, int(Dialog().inSystemTray));
    EXPECT_EQ("<absent>", GetString(HKEY_CURRENT_USER, kAppKey, "Window Position"));
    EXPECT_EQ("<absent>", GetString(HKEY_CURRENT_USER, kRunKey, "Corvex"));

    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        drive::Click(sheet.optionsPage.m_hWnd, res::IDC_OPT_REMEMBER_POSITION);
        sheet.PressButton(PSBTN_OK);
    }));
    const RECT rect = Dialog().windowPosition.Get(); // follows every move and resize
    EXPECT_EQ(std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
                  std::to_string(rect.right) + " " + std::to_string(rect.bottom),
              GetString(HKEY_CURRENT_USER, kAppKey, "Window Position"));
}

// The start-at-login entry changes only when the box ends up changed: ticking
// and unticking (or the reverse) before OK leaves it untouched, even an entry
// that names another path; a real change writes or removes it.
TEST_F(SetupSession, RunAtLoginIsWrittenOnlyWhenTheBoxChanged) {
    SetString(HKEY_CURRENT_USER, kRunKey, "Corvex", "/opt/elsewhere/corvex");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Dialog().runAtLogin);
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        HWND options = sheet.optionsPage.m_hWnd;
        EXPECT_TRUE(drive::IsChecked(options, res::IDC_OPT_RUN_AT_LOGIN));
        drive::Click(options, res::IDC_OPT_RUN_AT_LOGIN);
        drive::Click(options, res::IDC_OPT_RUN_AT_LOGIN);
        sheet.PressButton(PSBTN_OK);
    }));
    EXPECT_EQ("/opt/elsewhere/corvex", GetString(HKEY_CURRENT_USER, kRunKey, "Corvex"));

    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        drive::Click(sheet.optionsPage.m_hWnd, res::IDC_OPT_RUN_AT_LOGIN);
        sheet.PressButton(PSBTN_OK);
    }));
    EXPECT_EQ("<absent>", GetString(HKEY_CURRENT_USER, kRunKey, "Corvex"));
    EXPECT_FALSE(Dialog().runAtLogin);

    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        HWND options = sheet.optionsPage.m_hWnd;
        drive::Click(options, res::IDC_OPT_RUN_AT_LOGIN);
        drive::Click(options, res::IDC_OPT_RUN_AT_LOGIN);
        sheet.PressButton(PSBTN_OK);
    }));
    EXPECT_EQ("<absent>", GetString(HKEY_CURRENT_USER, kRunKey, "Corvex"));

    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        drive::Click(sheet.optionsPage.m_hWnd, res::IDC_OPT_RUN_AT_LOGIN);
        sheet.PressButton(PSBTN_OK);
    }));
    EXPECT_EQ(GetModulePath(), GetString(HKEY_CURRENT_USER, kRunKey, "Corvex"));
    EXPECT_TRUE(Dialog().runAtLogin);
}

// A new local port restarts the relay there: clients connect to the new port
// and no longer to the old one. OK with the port unchanged keeps the running
// listener.
TEST_F(SetupSession, ANewLocalPortRestartsTheRelayThere) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForStatus("Idle"));
    // The listener counts as running ("Idle") before it has opened its port.
    ASSERT_TRUE(RunUntil([&] { return Accepts(port); }));
    const unsigned newPort = FreePort();
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        drive::SetText(sheet.optionsPage.m_hWnd, res::IDC_OPT_LOCAL_PORT, std::to_string(newPort));
        sheet.PressButton(PSBTN_OK);
    }));
    EXPECT_EQ(newPort, StoredDword("Local Port"));
    ASSERT_TRUE(RunUntil([&] { return Accepts(newPort) && !Accepts(port); }));
    ASSERT_TRUE(WaitForStatus("Idle"));

    const void* listener = Dialog().listener.get();
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) { sheet.PressButton(PSBTN_OK); }));
    // Whatever the OK posted has been handled: a task posted now runs after it.
    const auto handled = std::make_shared<bool>(false);
    PostTask([handled] { *handled = true; });
    ASSERT_TRUE(RunUntil([&] { return *handled; }));
    EXPECT_EQ(listener, Dialog().listener.get());
    EXPECT_FALSE(Dialog().restartPending);
    EXPECT_FALSE(Dialog().IsRelayStopped());
    EXPECT_TRUE(Accepts(newPort));
}

// While a session is open, a second one from the Setup button, the
// notification menu or WM_OPEN_SETUP is refused with 137 and the open sheet
// keeps what the user typed; a session held by another holder of the lock
// refuses this one too.
TEST_F(SetupSession, OnlyOneSessionAtATime) {
    ASSERT_TRUE(Start());
    const std::string refused = LoadResourceString(IDS_ALREADY_CONFIGURING);
    bool stillOpen = false;
    std::string typed;
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        HWND options = sheet.optionsPage.m_hWnd;
        drive::SetText(options, res::IDC_OPT_LOCAL_PORT, "2525");
        NamedMutex other("Corvex_configLock");
        EXPECT_FALSE(other.try_lock());
        Dialog().SendMessage(WM_COMMAND, res::IDC_SETUP, 0);
        Dialog().SendMessage(WM_COMMAND, res::ID_TRAY_SETUP, 0);
        Dialog().SendMessage(WM_OPEN_SETUP, 0, 0);
        stillOpen = ui::driver::ModalWindow() == sheet.m_hWnd;
        typed = drive::Text(options, res::IDC_OPT_LOCAL_PORT);
        sheet.PressButton(PSBTN_CANCEL);
    }));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ("2525", typed);
    ASSERT_EQ(3u, boxes.Count());
    for (const MessageBoxRequest& box : boxes.Boxes()) {
        EXPECT_EQ(refused, box.text);
        EXPECT_EQ(UINT(MB_ICONEXCLAMATION), box.style);
    }

    NamedMutex other("Corvex_configLock");
    ASSERT_TRUE(other.try_lock()); // released when the sheet closed
    EXPECT_FALSE(Session([](CSetupSheet& sheet) { sheet.PressButton(PSBTN_CANCEL); }));
    EXPECT_EQ(4u, boxes.Count());
    other.unlock();
}

// Where the session's lock file cannot be made, no sheet opens: "already being
// configured" would be untrue, and the failure is reported once however often
// a session is asked for.
TEST_F(SetupSession, WithoutItsLockFileNoSessionOpensAndTheFailureIsReportedOnce) {
    ASSERT_TRUE(Start());
    const std::string lockFile =
        std::string(std::getenv("CORVEX_RUNTIME_DIR")) + "/Corvex_configLock.lock";
    if (::access(lockFile.c_str(), F_OK) == 0)
        GTEST_SKIP() << "an earlier test of this process made the lock file";
    // A folder where the lock file should be: not even root can open it as one.
    ASSERT_EQ(0, ::mkdir(lockFile.c_str(), 0700));
    const std::size_t before = boxes.Count();
    const auto cancel = [](CSetupSheet& sheet) { sheet.PressButton(PSBTN_CANCEL); };
    EXPECT_FALSE(Session(cancel));
    EXPECT_FALSE(Session(cancel, res::ID_TRAY_SETUP));
    Dialog().SendMessage(WM_OPEN_SETUP, 0, 0);
    WaitForMessageBoxes();
    ::rmdir(lockFile.c_str());

    const std::vector<MessageBoxRequest> shown = boxes.Boxes();
    ASSERT_EQ(before + 1, shown.size());
    EXPECT_EQ("Corvex cannot take its lock \"Corvex_configLock\", as " + lockFile +
                  " cannot be made (Is a directory).  What needs the lock is not done.",
              shown.back().text);
    EXPECT_EQ(UINT(MB_ICONEXCLAMATION), shown.back().style);
}

// A later start with the config switch opens this running instance's sheet
// and ends; a second such start while the sheet is open is refused here with
// 137, and the sheet stays open.
TEST_F(SetupSession, AConfigStartOpensTheRunningInstancesSheet) {
    ASSERT_TRUE(Start());
    bool opened = false, stillOpen = false;
    std::unique_ptr<SpawnedProgram> second;
    // Polls from inside whatever loop runs until the sheet is there.
    std::function<void()> watch = [&] {
        CSetupSheet* sheet = SheetOf(ui::driver::ModalWindow());
        if (!sheet) {
            ::usleep(5000);
            PostTask(watch);
            return;
        }
        opened = true;
        second = std::make_unique<SpawnedProgram>(CORVEX_EXECUTABLE,
                                                  std::vector<std::string>{"/config"});
        ui::driver::RunUntil([&] { return boxes.Count() == 1 && second->Ended(); }, 30000);
        stillOpen = ui::driver::ModalWindow() == sheet->m_hWnd;
        sheet->PressButton(PSBTN_CANCEL);
    };
    PostTask(watch);
    SpawnedProgram first(CORVEX_EXECUTABLE, {"-config"});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(RunUntil([&] { return opened && first.Ended(); }, std::chrono::seconds(30)))
        << first.Errors();
    EXPECT_EQ(0, first.Status());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->Ended());
    EXPECT_EQ(0, second->Status());
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(LoadResourceString(IDS_ALREADY_CONFIGURING), boxes.Boxes()[0].text);
    EXPECT_TRUE(Dialog().IsWindowVisible());
}

// A config start with no instance running becomes the instance for its
// session: its main window shows, its sheet opens, the relay is not started.
// Ended while the sheet is open (as the desktop session would end it), it
// leaves nothing running.
TEST_F(SetupSession, AConfigStartWithoutAnInstanceOpensItsOwnSheet) {
    SpawnedProgram configStart(CORVEX_EXECUTABLE, {"/config"});
    ASSERT_TRUE(configStart.Started());
    HWND sheet = nullptr, mainWindow = nullptr;
    ASSERT_TRUE(RunUntil(
        [&] {
            sheet = ::FindWindow("PropertySheet", "Corvex Setup");
            mainWindow = ::FindWindow(res::kMainWindowClass, "Corvex");
            return sheet && mainWindow;
        },
        std::chrono::seconds(30)))
        << configStart.Errors();
    EXPECT_FALSE(Accepts(port));
    configStart.Signal(SIGTERM);
    ASSERT_TRUE(configStart.Wait(std::chrono::seconds(30)));
    EXPECT_EQ(0, configStart.Status()) << configStart.Errors();
    EXPECT_FALSE(Accepts(port));
}

// The providers' secrets in a keyring of the test's own: the session changes
// them only at OK, and only as the store keeps the lists.
class SetupSecrets : public SetupSession {
protected:
    static std::string Kept(secrets::List list, const std::string& name) {
        std::string secret;
        const secrets::Result result =
            secrets::Lookup({list, name, secrets::kPassword}, secret, false);
        return result.Ok() ? secret : result.status == secrets::Status::NotFound ? "-" : "<error>";
    }
    // The provider's stored "SignIn", as a number's text.
    static std::string StoredSignIn(HKEY root, const std::string& name) {
        HKEY key = nullptr;
        DWORD value = 0, size = sizeof value;
        std::string text = "<absent>";
        if (RegOpenKeyEx(root, kProvidersKey + "\\" + name, KEY_READ, &key) == ERROR_SUCCESS) {
            if (RegQueryValueEx(key, "SignIn", nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS)
                text = std::to_string(value);
            RegCloseKey(key);
        }
        return text;
    }
    static void Keep(secrets::List list, const std::string& name) {
        ASSERT_TRUE(secrets::Store({list, name, secrets::kPassword}, "pw-" + name, false).Ok());
    }
    // Every password the test could have made, by list and name.
    static std::map<std::string, std::string> Keyring() {
        std::map<std::string, std::string> all;
        for (const char* name : {"A", "B", "B2", "C", "D", "S1", "S2", "T"}) {
            all[std::string("user ") + name] = Kept(secrets::List::User, name);
            all[std::string("shared ") + name] = Kept(secrets::List::Shared, name);
        }
        return all;
    }
    // Opens the selected provider (or a new one) in the dialog and signs it in
    // with a password over STARTTLS, then closes the dialog with OK.
    static void SignInWithPassword(CSetupDlg& page, int button, const std::string& password) {
        drive::OnNextModal([password](HWND dlg) {
            if (drive::Text(dlg, res::IDC_EDIT_NAME).empty()) {
                drive::SetText(dlg, res::IDC_EDIT_NAME, "D");
                drive::SetText(dlg, res::IDC_EDIT_SERVER, "d.example");
            }
            static_cast<CComboBox*>(CWnd::FromHandle(drive::Control(dlg, res::IDC_SECURITY_COMBO)))
                ->ChooseByUser(int(kSecurityStartTls));
            static_cast<CComboBox*>(CWnd::FromHandle(drive::Control(dlg, res::IDC_SIGNIN_COMBO)))
                ->ChooseByUser(1);
            drive::SetText(dlg, res::IDC_EDIT_USER_NAME, "user");
            drive::SetText(dlg, res::IDC_EDIT_PASSWORD, password);
            drive::Click(dlg, IDOK);
        });
        drive::Click(page.m_hWnd, button);
    }
    static void Rename(CSetupDlg& page, const std::string& name) {
        drive::OnNextModal([name](HWND dlg) {
            drive::SetText(dlg, res::IDC_EDIT_NAME, name);
            drive::Click(dlg, IDOK);
        });
        drive::Click(page.m_hWnd, res::IDC_PROVIDER_EDIT);
    }

    testkeyring::PrivateKeyring keyring;
};

// Passwords typed in the dialog wait for OK: none is in the keyring while the
// sheet is open, none ever in the store; OK keeps each under its provider's
// list and name, a shared provider's in the shared list.
TEST_F(SetupSecrets, TypedPasswordsAreKeptOnlyAtOk) {
    StoreFiveProviders();
    ASSERT_TRUE(Start());
    const auto before = Keyring();
    std::map<std::string, std::string> whileOpen;
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        CSetupDlg& page = sheet.providersPage;
        SelectProvider(page, 0, 0);
        SignInWithPassword(page, res::IDC_PROVIDER_EDIT, "typed-A");
        SignInWithPassword(page, res::IDC_PROVIDER_ADD, "typed-D");
        SelectProvider(page, 1, 0);
        SignInWithPassword(page, res::IDC_PROVIDER_EDIT, "typed-S1");
        whileOpen = Keyring();
        sheet.PressButton(PSBTN_OK);
    }));
    EXPECT_EQ(before, whileOpen);
    EXPECT_EQ("typed-A", Kept(secrets::List::User, "A"));
    EXPECT_EQ("typed-D", Kept(secrets::List::User, "D"));
    EXPECT_EQ("typed-S1", Kept(secrets::List::Shared, "S1"));
    EXPECT_EQ("-", Kept(secrets::List::User, "S1"));
    EXPECT_EQ("1", StoredSignIn(HKEY_LOCAL_MACHINE, "S1"));
    EXPECT_EQ("user", GetString(HKEY_CURRENT_USER, kProvidersKey + "\\A", "UserName"));
    for (const auto& [key, value] : DumpStore())
        for (const char* secret : {"typed-A", "typed-D", "typed-S1"})
            EXPECT_EQ(std::string::npos, value.find(secret)) << key;
    EXPECT_EQ(0u, boxes.Count());
}

// At OK a renamed provider's secrets follow it, also into the other list;
// a deleted provider's go, user and shared alike; the others stay. Cancel
// after the same changes, and a typed password, leaves the keyring exactly as
// it was.
TEST_F(SetupSecrets, RenamesMovesAndDeletesCarryTheSecretsAtOkAndCancelKeepsThem) {
    StoreFiveProviders();
    for (const char* name : {"A", "B", "C"})
        Keep(secrets::List::User, name);
    for (const char* name : {"S1", "S2"})
        Keep(secrets::List::Shared, name);
    ASSERT_TRUE(Start());
    auto edit = [&](CSetupSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        CSetupDlg& page = sheet.providersPage;
        SelectProvider(page, 0, 1);
        Rename(page, "B2");
        SelectProvider(page, 1, 0); // S1 into the user group
        drive::OnNextModal([](HWND dlg) {
            drive::Click(dlg, res::IDC_SCOPE_USER);
            drive::Click(dlg, IDOK);
        });
        drive::Click(page.m_hWnd, res::IDC_PROVIDER_EDIT);
        SelectProvider(page, 0, 2); // C
        boxes.Answer(IDYES);
        drive::Click(page.m_hWnd, res::IDC_PROVIDER_DELETE);
        SelectProvider(page, 1, 0); // S2
        boxes.Answer(IDYES);
        drive::Click(page.m_hWnd, res::IDC_PROVIDER_DELETE);
        SelectProvider(page, 0, 0);
        SignInWithPassword(page, res::IDC_PROVIDER_EDIT, "typed-A");
    };
    const auto before = Keyring();
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        edit(sheet);
        sheet.PressButton(PSBTN_CANCEL);
    }));
    EXPECT_EQ(before, Keyring()) << "Cancel changed the keyring";

    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        edit(sheet);
        sheet.PressButton(PSBTN_OK);
    }));
    auto expected = before;
    expected["user A"] = "typed-A";
    expected["user B"] = "-";
    expected["user B2"] = "pw-B";
    expected["user C"] = "-";
    expected["shared S1"] = "-";
    expected["user S1"] = "pw-S1";
    expected["shared S2"] = "-";
    EXPECT_EQ(expected, Keyring());
    EXPECT_EQ(4u, boxes.Count()); // the four delete questions
}

// Two providers that swap names (through a third name) swap their secrets,
// and one whose method no longer takes a password loses its password.
TEST_F(SetupSecrets, ProvidersThatSwapNamesSwapSecretsAndADroppedPasswordGoes) {
    StoreFiveProviders();
    for (const char* name : {"A", "B", "C"})
        Keep(secrets::List::User, name);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        CSetupDlg& page = sheet.providersPage;
        SelectProvider(page, 0, 0);
        Rename(page, "T");
        SelectProvider(page, 0, 1);
        Rename(page, "A");
        SelectProvider(page, 0, 0);
        Rename(page, "B");
        SelectProvider(page, 0, 2); // C signed in with a password, then not
        SignInWithPassword(page, res::IDC_PROVIDER_EDIT, "typed-C");
        drive::OnNextModal([](HWND dlg) {
            static_cast<CComboBox*>(CWnd::FromHandle(drive::Control(dlg, res::IDC_SIGNIN_COMBO)))
                ->ChooseByUser(0);
            drive::Click(dlg, IDOK);
        });
        drive::Click(page.m_hWnd, res::IDC_PROVIDER_EDIT);
        sheet.PressButton(PSBTN_OK);
    }));
    EXPECT_EQ("pw-A", Kept(secrets::List::User, "B"));
    EXPECT_EQ("pw-B", Kept(secrets::List::User, "A"));
    EXPECT_EQ("-", Kept(secrets::List::User, "T"));
    EXPECT_EQ("-", Kept(secrets::List::User, "C"));
    EXPECT_EQ(0u, boxes.Count());
}

// A secret that cannot be kept at OK (the keyring locked, and its own prompt
// asked for from here, but not answered) gets a box of ours that names the
// provider and says why, never the secret; the store's changes stand.
TEST_F(SetupSecrets, ASecretThatCannotBeKeptAtOkGetsABox) {
    StoreFiveProviders();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        CSetupDlg& page = sheet.providersPage;
        SelectProvider(page, 0, 1);
        SignInWithPassword(page, res::IDC_PROVIDER_EDIT, "typed-B");
        keyring.Lock();
        sheet.PressButton(PSBTN_OK);
    }));
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ("The sign-in of the provider B could not be changed, so it may have to be entered "
              "again: the keyring is locked and was not unlocked.",
              boxes.Boxes()[0].text);
    EXPECT_EQ(MB_ICONEXCLAMATION, boxes.Boxes()[0].style & MB_ICONMASK);
    EXPECT_NE(std::string::npos, keyring.DaemonLog().find("couldn't create system prompt"))
        << "the keyring's own prompt was not asked for";
    EXPECT_EQ("1", StoredSignIn(HKEY_CURRENT_USER, "B"));
}

} // namespace
// OAuth 2.0 in the session, against the OAuth tests' authorization server
// (with its keyring) and the browser stand-in: a provider added in the
// session signs in from the dialog before it is saved, and its sign-in
// follows it to the name OK saves it under, or goes with Cancel; an edit that
// changes its OAuth 2.0 settings drops the token cache's view of it.
class SetupOAuth : public SetupSession {
protected:
    static CComboBox* Combo(HWND dlg, int id) {
        return static_cast<CComboBox*>(CWnd::FromHandle(drive::Control(dlg, id)));
    }
    // The steps of the dialog for a new provider called name, signed in with
    // "Sign in..." (and the client secret cs), then closed with OK.
    std::function<void(HWND)> AddSignedIn(const std::string& name, std::string& status) {
        return [this, name, &status](HWND dlg) {
            drive::SetText(dlg, res::IDC_EDIT_NAME, name);
            drive::SetText(dlg, res::IDC_EDIT_SERVER, "smtp.cloud.example");
            Combo(dlg, res::IDC_SECURITY_COMBO)->ChooseByUser(int(kSecurityStartTls));
            Combo(dlg, res::IDC_SIGNIN_COMBO)->ChooseByUser(2);
            drive::SetText(dlg, res::IDC_EDIT_USER_NAME, "ann@example.com");
            drive::SetText(dlg, res::IDC_EDIT_AUTH_URL, server.Url("/authorize"));
            drive::SetText(dlg, res::IDC_EDIT_TOKEN_URL, server.Url("/token"));
            drive::SetText(dlg, res::IDC_EDIT_CLIENT_ID, oauthtest::kClientId);
            drive::SetText(dlg, res::IDC_EDIT_CLIENT_SECRET, "cs");
            drive::Click(dlg, res::IDC_OAUTH_SIGN_IN_BUTTON);
            ui::driver::RunUntil(
                [&] { return drive::IsEnabled(dlg, res::IDC_OAUTH_SIGN_IN_BUTTON); }, 60000);
            status = drive::Text(dlg, res::IDC_OAUTH_STATUS);
            drive::Click(dlg, IDOK);
        };
    }
    static secrets::Place Where(const std::string& name, const char* kind) {
        return secrets::Where({secrets::List::User, name, kind});
    }
    oauthtest::AuthServer server;
    oauthtest::Browser browser;
};

TEST_F(SetupOAuth, ANewProvidersSignInFollowsItToItsNameAtOkAndGoesAtCancel) {
    server.Configure({{"client_secret", "cs"}});
    ASSERT_TRUE(Start());
    std::string status;
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        CSetupDlg& page = sheet.providersPage;
        drive::OnNextModal(AddSignedIn("N1", status));
        drive::Click(page.m_hWnd, res::IDC_PROVIDER_ADD);
        SelectProvider(page, 0, 0);
        drive::OnNextModal([](HWND dlg) {
            drive::SetText(dlg, res::IDC_EDIT_NAME, "N2");
            drive::Click(dlg, IDOK);
        });
        drive::Click(page.m_hWnd, res::IDC_PROVIDER_EDIT);
        sheet.PressButton(PSBTN_OK);
    }));
    EXPECT_EQ("Signed in as ann@example.com", status);
    EXPECT_EQ(server.Value("refresh_token"), oauthtest::KeptRefreshToken(server.MakeClient("N2")));
    EXPECT_NE(secrets::Place::Missing, Where("N2", secrets::kClientSecret));
    for (const char* gone : {"N1", "\\new\\1"})
        EXPECT_EQ(secrets::Place::Missing, Where(gone, secrets::kRefreshToken)) << gone;

    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        drive::OnNextModal(AddSignedIn("N3", status));
        drive::Click(sheet.providersPage.m_hWnd, res::IDC_PROVIDER_ADD);
        sheet.PressButton(PSBTN_CANCEL);
    }));
    EXPECT_EQ("Signed in as ann@example.com", status);
    for (const char* gone : {"N3", "\\new\\1"})
        EXPECT_EQ(secrets::Place::Missing, Where(gone, secrets::kRefreshToken)) << gone;
    EXPECT_NE(secrets::Place::Missing, Where("N2", secrets::kRefreshToken)) << "N2 kept its own";
    EXPECT_EQ(0u, boxes.Count());
}

// A refused refresh shows in the dialog's status as "Sign-in needed again";
// OK without a change keeps that, OK with a changed scope drops it, and so
// does the rename of the provider.
TEST_F(SetupOAuth, AChangeOfTheOAuthSettingsAtOkDropsTheCachedSignIn) {
    ASSERT_TRUE(Start());
    std::string status;
    ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        drive::OnNextModal(AddSignedIn("Cloud", status));
        drive::Click(sheet.providersPage.m_hWnd, res::IDC_PROVIDER_ADD);
        sheet.PressButton(PSBTN_OK);
    }));
    ASSERT_EQ("Signed in as ann@example.com", status);
    Provider cloud;
    cloud.name = "Cloud";
    cloud.scope = 1;
    cloud.tokenUrl = server.Url("/token");
    cloud.clientId = oauthtest::kClientId;
    cloud.userName = "ann@example.com";
    server.Configure({{"invalid_grant", "1"}});
    EXPECT_EQ(oauth::Status::NeedsSignIn, oauth::GetAccessToken(OAuthClientOf(cloud)).status);
    const std::string needed = "Sign-in needed again: invalid_grant: The grant was revoked.";
    ASSERT_EQ(needed, OAuthStatusText(OAuthClientOf(cloud)));

    const struct {
        const char* name;
        int field;
        std::string text;
        std::string shown, after;
    } cases[] = {
        {"nothing changed", 0, "", needed, needed},
        {"the scope changed", res::IDC_EDIT_OAUTH_SCOPE, "https://mail.test/", needed,
         "Signed in as ann@example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shown;
        ASSERT_TRUE(Session([&](CSetupSheet& sheet) {
            ASSERT_TRUE(sheet.SetActivePage(1));
            SelectProvider(sheet.providersPage, 0, 0);
            drive::OnNextModal([&](HWND dlg) {
                shown = drive::Text(dlg, res::IDC_OAUTH_STATUS);
                if (c.field)
                    drive::SetText(dlg, c.field, c.text);
                drive::Click(dlg, IDOK);
            });
            drive::Click(sheet.providersPage.m_hWnd, res::IDC_PROVIDER_EDIT);
            sheet.PressButton(PSBTN_OK);
        }));
        EXPECT_EQ(c.shown, shown);
        EXPECT_EQ(c.after, OAuthStatusText(OAuthClientOf(cloud)));
    }
    EXPECT_EQ(0u, boxes.Count());
}

} // namespace apptest
