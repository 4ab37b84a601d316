// The save tests' state before the session and the session's edits.
#include "tests/setup_session/SaveFixture.h"

#include "General/KyRegistry.h"
#include "config/CSetupSheet.h"
#include "res/SetupResources.h"
#include "tests/app/support/RunningApp.h"
#include "tests/config/DialogDriver.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace savefixture {
namespace {

// Pads to three digits, so 7 with prefix u gives "u007" and the names sort in the order of their
// numbers. EditSession looks providers up by these exact names.
std::string Name(char prefix, int i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%03d", prefix, i);
    return name;
}

bool StoreProvider(HKEY root, const std::string& name, int i) {
    KyRegistry key;
    return key.CreateKey(root, apptest::kProvidersKey + "\\" + name) &&
           key.WriteDWORD("Sequence", static_cast<DWORD>(i)) &&
           key.WriteString("Server", name + ".old.example") &&
           key.WriteDWORD("Port", static_cast<DWORD>(25 + i % 3)) &&
           key.WriteDWORD("AutoSelType", static_cast<DWORD>(i % 2)) &&
           key.WriteString("DUNConnection", "dial-" + name) &&
           key.WriteString("Domain", name + ".isp.example") &&
           key.WriteString("Netblock", "10.0." + std::to_string(i) + ".0") &&
           key.WriteDWORD("NetblockSize", 24) &&
           key.WriteDWORD("Security", static_cast<DWORD>(i % 3));
}

bool StoreSettings() {
    KyRegistry key;
    if (!key.CreateKey(HKEY_CURRENT_USER, apptest::kAppKey))
        return false;
    for (const char* name : {"Auto Select", "In System Tray", "Hide On Minimize",
                             "Remember Window Position", "Start Minimized", "Connection Trace"})
        if (!key.WriteDWORD(name, 0))
            return false;
    // Written back unchanged at every start and after the session.
    return key.WriteDWORD("Local Port", 2525) && key.WriteString("Current Provider", "u000");
}

// Takes the provider called name out of list; false when it is not there.
bool TakeOut(ProviderList& list, const std::string& name, Provider* taken) {
    for (int i = 0; i < list.GetSize(); ++i) {
        if (list[i].name == name) {
            *taken = list[i];
            // The copy above must come first: after the removal, index i no longer refers to this
            // provider.
            list.RemoveAt(i);
            return true;
        }
    }
    return false;
}

// Swaps from both ends inwards. An empty list gives j = -1 and no pass, and the middle entry of an
// odd count stays where it is.
void Reverse(ProviderList& list) {
    for (int i = 0, j = list.GetSize() - 1; i < j; ++i, --j) {
        const Provider first = list[i];
        list[i] = list[j];
        list[j] = first;
    }
}

} // namespace

// The user store is committed before the machine store is begun, so a false from the second pass
// leaves the first store already filled.
bool StoreStateBefore() {
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        RegBatch batch(root);
        if (batch.Begun() != ERROR_SUCCESS)
            return false;
        const bool user = root == HKEY_CURRENT_USER;
        const int count = user ? kUserProviders : kSharedProviders;
        for (int i = 0; i < count; ++i)
            if (!StoreProvider(root, Name(user ? 'u' : 's', i), i))
                return false;
        // The settings belong to the user store only and go in before its commit, in the same
        // batch as its providers.
        if ((user && !StoreSettings()) || batch.Commit() != ERROR_SUCCESS)
            return false;
    }
    return true;
}

// The order of the edits matters. Values and list order change first, so providers moved
// afterwards carry their new server and port and stand at the end of the list they join. From 200
// and 100 providers the session ends with 200 and 99.
void EditSession(CSetupSheet& sheet) {
    HWND options = sheet.optionsPage.m_hWnd;
    drive::SetText(options, res::IDC_OPT_LOCAL_PORT, "2626");
    drive::Click(options, res::IDC_OPT_START_MINIMIZED);
    drive::Click(options, res::IDC_OPT_REMEMBER_POSITION); // the window position is saved too

    // The page works on its lists; these are the edits its buttons and arrows
    // would make, too many to click through.
    CSetupDlg& page = sheet.providersPage;
    for (ProviderList* list : {&page.userList, &page.sharedList}) {
        for (Provider& p : *list) {
            // For example, u123.old.example becomes u123.new.example.
            if (const std::size_t old = p.server.find(".old."); old != std::string::npos)
                p.server.replace(old, 5, ".new.");
            p.port += 1000;
        }
        Reverse(*list);
    }
    Provider moved, deleted;
    for (Provider& p : page.userList)
        if (p.name == "u010")
            p.name = "u010-renamed";
    if (TakeOut(page.userList, "u020", &moved)) {
        // Scope follows the list: 0 in sharedList, 1 in userList.
        moved.scope = 0;
        page.sharedList.Add(moved);
    }
    if (TakeOut(page.sharedList, "s005", &moved)) {
        moved.scope = 1;
        page.userList.Add(moved);
    }
    if (TakeOut(page.userList, "u030", &deleted))
        page.deletedList.Add(deleted);
    if (TakeOut(page.sharedList, "s010", &deleted))
        page.deletedList.Add(deleted);
    // Fields not set here keep what Provider's construction gives them. Added last, n000 ends the
    // user list, right after s005.
    Provider added;
    added.name = "n000";
    added.scope = 1;
    added.server = "n000.new.example";
    page.userList.Add(added);
}

} // namespace savefixture
