// A setup session's save cut short by SIGKILL. The save runs in a child
// process (SaveSessionChild.cpp: the real application offscreen, started with
// the config switch) on real store files that this process fills and reads.
// Whenever the kill comes, each store file holds the state from before the
// session or the one after it, whole: every provider with its values, both
// lists in their order, the settings. The user store commits first, so the
// machine store is never found saved with the user store not. While the child
// is stopped inside its transaction, other processes reading the store (this
// one, corvex-reg) see the state from before, and its commit waits while
// another process holds the providers lock to load the lists.
#include "platform/core/NamedMutex.h"
#include "platform/store/Registry.h"
#include "tests/app/support/RunningApp.h"
#include "tests/app/support/SpawnedProgram.h"
#include "tests/setup_session/SaveFixture.h"
#include "tests/support/TestEnvironment.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using apptest::kAppKey;
using apptest::kProvidersKey;
using namespace std::chrono_literals;

// Every key of a root with its values, read in one go, as text.
std::string Snapshot(HKEY root) {
    std::vector<RegTreeKey> keys;
    HKEY all = nullptr;
    if (RegOpenKeyEx(root, "", KEY_READ, &all) != ERROR_SUCCESS)
        return "<unreadable>";
    const LSTATUS status = RegReadTree(all, &keys);
    RegCloseKey(all);
    if (status != ERROR_SUCCESS)
        return "<status " + std::to_string(status) + ">";
    std::string text;
    for (const RegTreeKey& key : keys) {
        text += std::string(key.depth, ' ') + "[" + key.name + "]\n";
        for (const RegTreeValue& value : key.values)
            text += std::string(key.depth, ' ') + value.name + "=" + std::to_string(value.type) +
                    ":" + std::string(value.data.begin(), value.data.end()) + "\n";
    }
    return text;
}

// What both store files hold.
struct State {
    std::string user, machine;
    bool operator==(const State&) const = default;
};

State ReadState() {
    return {Snapshot(HKEY_CURRENT_USER), Snapshot(HKEY_LOCAL_MACHINE)};
}

// How one store file's text compares with its states before and after.
std::string Compare(const std::string& seen, const std::string& before, const std::string& after) {
    return seen == before ? "as before" : seen == after ? "as after" : "a mixture";
}

const char kUserSavedOnly[] = "user store saved, machine store not";

// Which whole state the files show: "before", "after", kUserSavedOnly, or
// "torn: ..." with what each file holds.
std::string Classify(const State& seen, const State& before, const State& after) {
    const std::string user = Compare(seen.user, before.user, after.user);
    const std::string machine = Compare(seen.machine, before.machine, after.machine);
    if (user == machine && user != "a mixture")
        return user == "as before" ? "before" : "after";
    if (user == "as after" && machine == "as before")
        return kUserSavedOnly;
    return "torn: user store " + user + ", machine store " + machine;
}

// The provider names of a root's list, by "Sequence".
std::vector<std::string> StoredOrder(HKEY root) {
    std::vector<std::pair<DWORD, std::string>> order;
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, kProvidersKey, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::vector<RegTreeKey> keys;
    RegReadTree(key, &keys);
    RegCloseKey(key);
    for (const RegTreeKey& k : keys) {
        if (k.depth != 1)
            continue;
        DWORD sequence = 0xFFFFFFFF;
        for (const RegTreeValue& v : k.values)
            if (v.name == "Sequence" && v.data.size() == 4)
                sequence = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | DWORD(v.data[3]) << 24;
        order.emplace_back(sequence, k.name);
    }
    std::sort(order.begin(), order.end());
    std::vector<std::string> names;
    for (const auto& entry : order)
        names.push_back(entry.second);
    return names;
}

// Whether the process waits for a file lock now (a line "N: -> FLOCK ..." of
// /proc/locks with its pid), waiting until it does or has ended.
bool WaitsForAFileLock(SpawnedProgram& process) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!process.Ended() && std::chrono::steady_clock::now() < limit) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            std::istringstream fields(line);
            std::string number, arrow, kind, mode, access, pid;
            fields >> number >> arrow >> kind >> mode >> access >> pid;
            if (arrow == "->" && kind == "FLOCK" && pid == std::to_string(process.Pid()))
                return true;
        }
        ::usleep(1000);
    }
    return false;
}

class SaveKill : public testing::Test {
protected:
    // Points this process and the next session at a new pair of store files
    // (and folders of their own) holding the state from before the session.
    void FreshStores() {
        static int runs = 0; // store pairs made so far in this process
        const std::string folder = testenv::Root() + "/run-" + std::to_string(runs++);
        for (const char* sub : {"", "/run", "/autostart", "/config", "/machine"})
            ::mkdir((folder + sub).c_str(), 0700);
        setenv("CORVEX_REGISTRY_USER", (folder + "/user.db").c_str(), 1);
        setenv("CORVEX_REGISTRY_MACHINE", (folder + "/machine/registry.db").c_str(), 1);
        runtimeDir = folder + "/run";
        sessionEnv = {"CORVEX_RUNTIME_DIR=" + runtimeDir,
                      "CORVEX_AUTOSTART_DIR=" + folder + "/autostart",
                      "XDG_CONFIG_HOME=" + folder + "/config",
                      // The phonebook of the sheet comes from the stand-in library.
                      "CORVEX_NM_LIBRARY=" FAKE_NM_LIBRARY, "CORVEX_FAKE_NM_PROFILES="};
        ASSERT_TRUE(savefixture::StoreStateBefore());
    }

    std::unique_ptr<SpawnedProgram> StartSession(const std::vector<std::string>& args = {}) {
        auto child = std::make_unique<SpawnedProgram>(SAVE_SESSION_CHILD, args, sessionEnv);
        EXPECT_TRUE(child->Started());
        return child;
    }

    // The first line of the session's output that starts with prefix, waiting
    // for it; "" when the session ended without it.
    static std::string AwaitLine(SpawnedProgram& session, const std::string& prefix) {
        const auto limit = std::chrono::steady_clock::now() + 120s;
        for (;;) {
            const bool ended = session.Ended(); // before reading: all it wrote is then there
            const std::string out = session.Output();
            for (std::size_t at = 0; at < out.size();) {
                const std::size_t end = out.find('\n', at);
                if (end == std::string::npos)
                    break;
                if (out.compare(at, prefix.size(), prefix) == 0)
                    return out.substr(at, end - at);
                at = end + 1;
            }
            if (ended || std::chrono::steady_clock::now() > limit)
                return "";
            ::usleep(1000);
        }
    }

    // Runs a whole session on fresh stores: the states before and after it
    // and the number of changes its transaction made.
    void RunWholeSession() {
        FreshStores();
        before = ReadState();
        auto session = StartSession();
        ASSERT_TRUE(session->Wait(120s));
        ASSERT_EQ(0, session->Status()) << session->Errors();
        const std::string saved = AwaitLine(*session, "saved ");
        ASSERT_FALSE(saved.empty()) << session->Output();
        changes = std::stoul(saved.substr(6));
        after = ReadState();
        ASSERT_TRUE(before.user != after.user) << "the session left the user store alone";
        ASSERT_TRUE(before.machine != after.machine) << "the session left the machine store alone";

        // The state after is the edited one: both lists in their new order,
        // renamed, moved, deleted and added providers, new values, settings.
        std::vector<std::string> user, shared;
        for (int i = savefixture::kUserProviders - 1; i >= 0; --i) {
            char name[16];
            std::snprintf(name, sizeof name, "u%03d", i);
            if (i == 10)
                user.push_back("u010-renamed");
            else if (i != 20 && i != 30)
                user.push_back(name);
        }
        user.insert(user.end(), {"s005", "n000"});
        for (int i = savefixture::kSharedProviders - 1; i >= 0; --i) {
            char name[16];
            std::snprintf(name, sizeof name, "s%03d", i);
            if (i != 5 && i != 10)
                shared.push_back(name);
        }
        shared.push_back("u020");
        EXPECT_EQ(user, StoredOrder(HKEY_CURRENT_USER));
        EXPECT_EQ(shared, StoredOrder(HKEY_LOCAL_MACHINE));
        EXPECT_EQ("u123.new.example",
                  apptest::GetString(HKEY_CURRENT_USER, kProvidersKey + "\\u123", "Server"));
        EXPECT_EQ("u020.new.example",
                  apptest::GetString(HKEY_LOCAL_MACHINE, kProvidersKey + "\\u020", "Server"));
        EXPECT_EQ(9u, apptest::ValueNames(HKEY_CURRENT_USER, kProvidersKey + "\\s005").size());
        EXPECT_NE("<absent>", apptest::GetString(HKEY_CURRENT_USER, kAppKey, "Window Position"));
    }

    std::vector<std::string> sessionEnv; // the next session's folders and stand-ins
    std::string runtimeDir;              // the next session's folder of named locks
    State before, after;                 // the whole session's states
    std::size_t changes = 0;             // the whole session's changes
};

// Twenty kills from 10 to 250 ms after OK: some land inside the save, some
// after it; none may leave a mixture.
TEST_F(SaveKill, AKillAtAnyMomentAfterOkLeavesTheStateBeforeOrAfterWhole) {
    ASSERT_NO_FATAL_FAILURE(RunWholeSession());
    constexpr int kKills = 20;
    int inside = 0, later = 0; // kills inside the transaction, after its commit
    for (int i = 0; i < kKills; ++i) {
        const int delayMs = 10 + i * (250 - 10) / (kKills - 1);
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms after OK");
        ASSERT_NO_FATAL_FAILURE(FreshStores());
        ASSERT_EQ("before", Classify(ReadState(), before, after));
        auto session = StartSession();
        ASSERT_FALSE(AwaitLine(*session, "ok").empty()) << session->Errors();
        ::usleep(delayMs * 1000);
        session->Signal(SIGKILL);
        ASSERT_TRUE(session->Wait(30s));
        const bool saving = !AwaitLine(*session, "saving").empty();
        const bool saved = !AwaitLine(*session, "saved").empty();
        const std::string seen = Classify(ReadState(), before, after);
        EXPECT_TRUE(seen == "before" || seen == "after" || seen == kUserSavedOnly) << seen;
        if (seen == "before" && saving)
            ++inside;
        if (seen == "after" && !saved)
            ++later;
    }
    // How the kills fell depends on the machine's speed; the test after this
    // one stops the save at known points instead.
    RecordProperty("KillsInsideTheSave", inside);
    RecordProperty("KillsAfterTheCommit", later);
    std::printf("kills inside the save: %d, after its commit: %d, of %d\n", inside, later, kKills);
}

// The session stops for good after a given change of its transaction, from
// the first to the last one before the commit; other processes read the
// store meanwhile, then the kill. Each store keeps the state from before.
TEST_F(SaveKill, AKillInsideTheTransactionKeepsTheStateBeforeThatReadersSawThroughout) {
    ASSERT_NO_FATAL_FAILURE(RunWholeSession());
    ASSERT_GT(changes, 2700u); // every provider key is written, nine values each
    auto exportOf = [](HKEY root) {
        const std::string name =
            (root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\") + kAppKey;
        SpawnedProgram tool(CORVEX_REG, {"export", name});
        EXPECT_TRUE(tool.Wait(60s));
        EXPECT_EQ(0, tool.Status()) << tool.Errors();
        return tool.Output();
    };
    constexpr std::size_t kStops = 7;
    for (std::size_t k = 0; k < kStops; ++k) {
        const std::size_t stopAt = std::max<std::size_t>(1, changes * k / (kStops - 1));
        SCOPED_TRACE("stopped after change " + std::to_string(stopAt) + " of " +
                     std::to_string(changes));
        ASSERT_NO_FATAL_FAILURE(FreshStores());
        const std::string userExport = exportOf(HKEY_CURRENT_USER);
        const std::string machineExport = exportOf(HKEY_LOCAL_MACHINE);
        auto session = StartSession({"--pause-at", std::to_string(stopAt)});
        ASSERT_EQ("paused " + std::to_string(stopAt), AwaitLine(*session, "paused "))
            << session->Errors();
        EXPECT_FALSE(session->Ended());
        EXPECT_EQ("before", Classify(ReadState(), before, after));
        EXPECT_TRUE(userExport == exportOf(HKEY_CURRENT_USER)) << "corvex-reg saw a change";
        EXPECT_TRUE(machineExport == exportOf(HKEY_LOCAL_MACHINE)) << "corvex-reg saw a change";
        session->Signal(SIGKILL);
        ASSERT_TRUE(session->Wait(30s));
        EXPECT_EQ(128 + SIGKILL, session->Status());
        EXPECT_EQ("before", Classify(ReadState(), before, after));
    }
}

// Another instance loads the lists key by key while it holds the providers
// lock; the session's commit waits for the lock, so the load sees the lists
// whole, as they were, and the next load sees them as saved.
TEST_F(SaveKill, TheCommitWaitsWhileAnotherProcessHoldsTheProvidersLock) {
    ASSERT_NO_FATAL_FAILURE(RunWholeSession());
    ASSERT_NO_FATAL_FAILURE(FreshStores());
    auto session = StartSession({"--pause-at", std::to_string(changes)}); // its last change
    ASSERT_EQ("paused " + std::to_string(changes), AwaitLine(*session, "paused "))
        << session->Errors();
    setenv("CORVEX_RUNTIME_DIR", runtimeDir.c_str(), 1);
    NamedMutex loading("Corvex_providerUpdate");
    ASSERT_NO_THROW(loading.lock());
    session->Signal(SIGUSR1);
    ASSERT_TRUE(WaitsForAFileLock(*session)) << "the session went on: " << session->Output();
    EXPECT_EQ("before", Classify(ReadState(), before, after));
    loading.unlock();
    ASSERT_TRUE(session->Wait(60s));
    EXPECT_EQ(0, session->Status()) << session->Errors();
    EXPECT_EQ("after", Classify(ReadState(), before, after));
}

} // namespace
