// Provider storage over the real store: load order, defaults for missing or
// unreadable values, the connection security as stored, numbering on save, keys that move with
// renames and scope changes, deleted providers, names without letter case, and a user who may only
// read the machine-wide store.
#include "providers/ProviderStorage.h"
#include "tests/store/ChildProcess.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ProviderRecords.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Checks provider storage by playing two views of the same data against each other: the lists in
// memory and the raw keys below one path, which is used alike under the machine root (scope 0) and
// the user root (scope 1). Tests put data in either as raw keys or as records in a list, let
// ExchangeProviders load (true) or save (false), and then look at the other side. The fixture
// points its storage at the keys before a test body runs. The last test builds its storages inside
// child processes instead, because it needs two different users.
const char kProviders[] = "SOFTWARE\\Halvane Software\\Corvex\\Providers";

// Must run before a storage is used. The prefix is built from providersKey, so that is set first;
// prefix plus provider name then gives the path of one provider's key under either root.
void Configure(ProviderStorage& storage) {
    storage.providersKey = kProviders;
    storage.providersKeyPrefix = storage.providersKey + "\\";
    storage.sharedProvidersKey.OpenOrCreateKey(HKEY_LOCAL_MACHINE, storage.providersKey);
    storage.userProvidersKey.OpenOrCreateKey(HKEY_CURRENT_USER, storage.providersKey);
}

// Keeps the list's order, so one comparison checks both which providers are there and how they are
// sorted.
std::vector<std::string> Names(const ProviderList& list) {
    std::vector<std::string> names;
    for (const Provider& p : list)
        names.push_back(p.name);
    return names;
}

using testproviders::ExpectSameProvider;
using testproviders::ProviderFields;
using testproviders::ProviderRecord;

Provider Make(const std::string& name, int scope, const std::string& server = "smtp.example.org") {
    return ProviderRecord(name).Scope(scope).Server(server);
}

// gtest builds a new fixture for each test, so no list or stored name carries over in memory from
// one test to the next.
struct ProviderStorageTest : testing::Test {
    void SetUp() override { Configure(storage); }

    // A provider key written directly, with only the values given.
    void StoreKey(HKEY root, const std::string& name, int sequence,
                  const std::string& server = std::string()) {
        // The ASSERT macros need a function returning void, and a failure leaves only this helper:
        // the test is marked failed but its body goes on.
        KyRegistry key;
        ASSERT_TRUE(key.CreateKey(root, storage.providersKeyPrefix + name));
        // A negative sequence leaves the value out altogether, which is not the same as storing 0.
        if (sequence >= 0) {
            ASSERT_TRUE(key.WriteDWORD("Sequence", static_cast<DWORD>(sequence)));
        }
        // An empty server means no "Server" value at all, whereas a real save writes empty texts
        // too.
        if (!server.empty()) {
            ASSERT_TRUE(key.WriteString("Server", server));
        }
    }
    // Opens without creating, so that the check cannot itself bring about the key it looks for.
    bool KeyExists(HKEY root, const std::string& name) {
        KyRegistry key;
        return key.OpenKey(root, storage.providersKeyPrefix + name);
    }
    // Gives 0 both for a key that is missing and for one without values; a provider saved in full
    // gives 9.
    DWORD ValueCount(HKEY root, const std::string& name) {
        KyRegistry key;
        DWORD values = 0;
        if (key.OpenKey(root, storage.providersKeyPrefix + name))
            RegQueryInfoKey(key.Handle(), nullptr, &values);
        return values;
    }
    DWORD Sequence(HKEY root, const std::string& name) {
        KyRegistry key;
        // No test expects 999, so a key that cannot be opened is not mistaken for one numbered 0.
        DWORD sequence = 999;
        if (key.OpenKey(root, storage.providersKeyPrefix + name))
            key.ReadDWORD("Sequence", sequence);
        return sequence;
    }
    // Saves the lists and loads them again.
    void SaveAndReload() {
        // The save has to come first, since the load replaces both lists with what the store holds
        // and unsaved edits would be lost.
        storage.ExchangeProviders(false);
        storage.ExchangeProviders(true);
    }

    ProviderStorage storage;
};

TEST_F(ProviderStorageTest, LoadOrdersBySequenceThenName) {
    // Created out of order on purpose. The shared keys sort as c (1), then the three numbered 5 by
    // character code: Z (90), a (97), b (98).
    StoreKey(HKEY_LOCAL_MACHINE, "b", 5);
    StoreKey(HKEY_LOCAL_MACHINE, "a", 5);
    StoreKey(HKEY_LOCAL_MACHINE, "c", 1);
    StoreKey(HKEY_LOCAL_MACHINE, "Z", 5); // upper case before lower case
    // By name these would come as one, two, zero; the expected zero, one, two shows that the
    // number decides before the name.
    StoreKey(HKEY_CURRENT_USER, "two", 2);
    StoreKey(HKEY_CURRENT_USER, "zero", 0);
    StoreKey(HKEY_CURRENT_USER, "one", 1);
    storage.ExchangeProviders(true);
    EXPECT_EQ(Names(storage.sharedProviders), (std::vector<std::string>{"c", "Z", "a", "b"}));
    EXPECT_EQ(Names(storage.userProviders), (std::vector<std::string>{"zero", "one", "two"}));
    // The load notes under which name and scope each key was found. A later save relies on this to
    // find the old key once name or scope has been edited.
    for (const Provider& p : storage.sharedProviders) {
        EXPECT_EQ(p.scope, 0);
        EXPECT_EQ(p.storedScope, 0);
        EXPECT_EQ(p.storedName, p.name);
    }
    for (const Provider& p : storage.userProviders)
        EXPECT_EQ(p.storedScope, 1);
}

TEST_F(ProviderStorageTest, MissingOrUnreadableValuesLoadAsDefaults) {
    // With -1 and no server the key exists but holds no values, so whatever loads from it is a
    // default.
    StoreKey(HKEY_CURRENT_USER, "Bare", -1);
    // The limit lies between these two: 199 characters load whole, while 200 load as the empty
    // default and are not cut short.
    StoreKey(HKEY_CURRENT_USER, "Long", 0, std::string(200, 's'));
    StoreKey(HKEY_CURRENT_USER, "Longest", 0, std::string(199, 's'));

    const Provider bare = storage.LoadProvider("Bare", 1);
    EXPECT_EQ(bare.name, "Bare");
    EXPECT_EQ(bare.port, 25u);
    EXPECT_EQ(bare.netblockSize, 32u);
    EXPECT_EQ(bare.sequence, 0u);
    EXPECT_EQ(bare.server, "");
    EXPECT_EQ(bare.security, kSecurityNone);
    EXPECT_EQ(storage.LoadProvider("Long", 1).server, "");
    EXPECT_EQ(storage.LoadProvider("Longest", 1).server, std::string(199, 's'));

    // An empty name is how a missing key shows; "Bare" above has no values either, yet gets its
    // name because its key exists.
    const Provider absent = storage.LoadProvider("Absent", 1);
    EXPECT_EQ(absent.name, "");
    EXPECT_EQ(absent.storedName, "");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Absent")); // a load creates nothing
}

TEST_F(ProviderStorageTest, SaveWritesAllNineValuesAndNumbersEachScope) {
    // 77 matches no position in the list, so a save that wrote the record's own number would be
    // noticed.
    const Provider full = ProviderRecord("Full")
                              .Scope(1)
                              .Server("smtp.example.org")
                              .Port(587)
                              .AutoSelType(1)
                              .DunConnection("Dial-up")
                              .Domain("dialup.example.org")
                              .Netblock("10.1.0.0", 16)
                              .Security(kSecuritySslTls)
                              .Sequence(77);
    storage.userProviders.Add(full);
    storage.userProviders.Add(Make("Second", 1, ""));
    for (const char* name : {"S0", "S1", "S2"})
        storage.sharedProviders.Add(Make(name, 0));
    storage.ExchangeProviders(false);

    // Saving numbers the keys by list position and leaves the records alone: "Full" holds 77 in
    // memory and 0 in its key until the next load.
    EXPECT_EQ(storage.userProviders[0].sequence, 77u);      // memory keeps the old number
    EXPECT_EQ(ValueCount(HKEY_CURRENT_USER, "Second"), 9u); // empty texts included
    EXPECT_EQ(Sequence(HKEY_CURRENT_USER, "Full"), 0u);
    EXPECT_EQ(Sequence(HKEY_CURRENT_USER, "Second"), 1u);
    // Numbering starts again at 0 in each scope, so S0 gets 0 even though the user list already
    // used 0 and 1.
    for (DWORD i = 0; i < 3; ++i)
        EXPECT_EQ(Sequence(HKEY_LOCAL_MACHINE, "S" + std::to_string(i)), i);

    storage.ExchangeProviders(true);
    const Provider& loaded = storage.userProviders[0];
    // The sequence is checked apart from the other fields, as it went in as 77 and comes back as
    // 0.
    ExpectSameProvider(full, loaded, ProviderFields::Stored);
    EXPECT_EQ(loaded.sequence, 0u);
}

// The connection security goes into the key as its number and comes back as
// it went in, a number this version does not know included (it is kept, not
// made into none). A key written before the setting existed, with the other
// eight values, loads as none and keeps everything else.
TEST_F(ProviderStorageTest, ConnectionSecurityIsStoredAsItsNumberAndMissingMeansNone) {
    const struct {
        const char* name;
        DWORD security;
    } cases[] = {
        {"none", kSecurityNone}, {"SSL/TLS", kSecuritySslTls},    {"STARTTLS", kSecurityStartTls},
        {"unknown kind", 7},     {"largest number", 0xFFFFFFFFu},
    };
    // The rounds all save under the same name, so each must overwrite the number left by the one
    // before, for instance 7 by 0xFFFFFFFF.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Provider p = Make("Secured", 1);
        // Differs from the default port 25, so a record that fell back to defaults would not pass.
        p.port = 465;
        p.security = c.security;
        storage.SaveProvider(p);
        // Reads the raw value as well, because a save and a load that changed the number in
        // opposite ways would still agree with each other.
        KyRegistry key;
        // Equal to none of the cases, so an untouched variable cannot pass for a stored number.
        DWORD stored = 12345;
        ASSERT_TRUE(key.OpenKey(HKEY_CURRENT_USER, storage.providersKeyPrefix + "Secured"));
        EXPECT_TRUE(key.ReadDWORD("Security", stored));
        EXPECT_EQ(stored, c.security);
        const Provider loaded = storage.LoadProvider("Secured", 1);
        EXPECT_EQ(loaded.security, c.security);
        EXPECT_EQ(loaded.port, 465u);
    }

    // A provider saved by a version without the setting: all but "Security".
    {
        KyRegistry key;
        ASSERT_TRUE(key.CreateKey(HKEY_LOCAL_MACHINE, storage.providersKeyPrefix + "Older"));
        ASSERT_TRUE(key.WriteDWORD("Sequence", 3));
        ASSERT_TRUE(key.WriteString("Server", "smtp.older.example"));
        ASSERT_TRUE(key.WriteDWORD("Port", 587));
        ASSERT_TRUE(key.WriteDWORD("AutoSelType", 1));
        ASSERT_TRUE(key.WriteString("DUNConnection", ""));
        ASSERT_TRUE(key.WriteString("Domain", "dialup.older.example"));
        ASSERT_TRUE(key.WriteString("Netblock", "10.9.0.0"));
        ASSERT_TRUE(key.WriteDWORD("NetblockSize", 16));
    }
    storage.ExchangeProviders(true);
    // "Secured" from the loop above lies in the user store and therefore does not appear here.
    ASSERT_EQ(Names(storage.sharedProviders), (std::vector<std::string>{"Older"}));
    const Provider older = storage.sharedProviders[0];
    EXPECT_EQ(older.security, kSecurityNone);
    // Loading keeps the stored number 3 although the provider is alone at position 0; only a save
    // renumbers.
    EXPECT_EQ(older.sequence, 3u);
    EXPECT_EQ(older.server, "smtp.older.example");
    EXPECT_EQ(older.port, 587u);
    EXPECT_EQ(older.autoSelType, 1);
    EXPECT_EQ(older.domain, "dialup.older.example");
    EXPECT_EQ(older.netblock, "10.9.0.0");
    EXPECT_EQ(older.netblockSize, 16u);
    // Saved again, it gains the value, as none.
    EXPECT_EQ(ValueCount(HKEY_LOCAL_MACHINE, "Older"), 8u);
    storage.ExchangeProviders(false);
    EXPECT_EQ(ValueCount(HKEY_LOCAL_MACHINE, "Older"), 9u);
    EXPECT_EQ(storage.LoadProvider("Older", 0).security, kSecurityNone);
}

TEST_F(ProviderStorageTest, RenamesAndScopeMovesTakeTheKeyAlong) {
    StoreKey(HKEY_CURRENT_USER, "A", 0, "smtp.a.example");
    StoreKey(HKEY_LOCAL_MACHINE, "Shared", 0, "smtp.shared.example");
    StoreKey(HKEY_CURRENT_USER, "Other", 1);
    storage.ExchangeProviders(true);

    // A copy of the record moves the key just as the record would.
    ProviderList user = storage.userProviders;
    // Only the name changes. The record still carries "A" as its stored name, which tells the save
    // which key to remove after "B" is written.
    user[0].name = "B";
    Provider moved = storage.sharedProviders[0];
    // The stored scope stays 0 while the scope becomes 1, so the save writes the user key and
    // removes the machine one.
    moved.scope = 1;
    user.Add(moved);
    // A new record whose name is stored in the other scope deletes nothing.
    storage.sharedProviders.RemoveAll();
    // The same name may exist once in each scope. This record was never loaded, so it has no old
    // key to take away, and the user's "Other" must stay.
    storage.sharedProviders.Add(Make("Other", 0));
    storage.userProviders = user;
    SaveAndReload();

    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "A"));
    // StoreKey wrote only two values under "A"; the save fills in all nine under the new name.
    EXPECT_EQ(ValueCount(HKEY_CURRENT_USER, "B"), 9u);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Shared"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Shared"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Other"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Other"));
    // The moved record was added last, so it is numbered 2 and sorts after B (0) and Other (1).
    ASSERT_EQ(Names(storage.userProviders), (std::vector<std::string>{"B", "Other", "Shared"}));
    EXPECT_EQ(storage.userProviders[0].storedName, "B");
    EXPECT_EQ(storage.userProviders[0].server, "smtp.a.example");
    EXPECT_EQ(storage.userProviders[2].server, "smtp.shared.example");
}

TEST_F(ProviderStorageTest, TwoProvidersThatSwapNamesBothSurvive) {
    StoreKey(HKEY_CURRENT_USER, "Home", 0, "smtp.home.example");
    StoreKey(HKEY_CURRENT_USER, "Work", 1, "smtp.work.example");
    storage.ExchangeProviders(true);
    // After both edits each record's new name is the other's old one. Removing an old key straight
    // after each write would lose a provider: write Work, remove Home, write Home, remove Work
    // leaves only Home.
    storage.userProviders[0].name = "Work";
    storage.userProviders[1].name = "Home";
    SaveAndReload();
    // Stops the test here if one was lost, before the list is indexed at 1.
    ASSERT_EQ(storage.userProviders.GetSize(), 2);
    EXPECT_EQ(storage.userProviders[0].name, "Work");
    // The servers tell the records apart: the one loaded from "Home" now lies under "Work", still
    // with its own server and still first.
    EXPECT_EQ(storage.userProviders[0].server, "smtp.home.example");
    EXPECT_EQ(storage.userProviders[1].name, "Home");
    EXPECT_EQ(storage.userProviders[1].server, "smtp.work.example");
}

TEST_F(ProviderStorageTest, ARenamedProviderDeletedInTheSameSessionDoesNotComeBack) {
    StoreKey(HKEY_CURRENT_USER, "A", 0);
    StoreKey(HKEY_CURRENT_USER, "Kept", 1);
    storage.ExchangeProviders(true);
    // Copied before RemoveAt takes the record out of the list. The copy is named "B" but was
    // stored as "A", so the deletion has to go by the stored name to reach the key that exists.
    Provider deleted = storage.userProviders[0];
    deleted.name = "B";
    // The record must leave the list as well, or the save below would write it again as "B".
    storage.userProviders.RemoveAt(0);
    storage.DeleteStoredProvider(deleted);
    storage.DeleteStoredProvider(Make("Never stored", 1)); // nothing to remove
    SaveAndReload();
    EXPECT_EQ(Names(storage.userProviders), (std::vector<std::string>{"Kept"}));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "A"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "B"));
}

TEST_F(ProviderStorageTest, NamesDifferingOnlyInLetterCaseShareOneKey) {
    // Registry key names ignore letter case, so the second save lands on the first one's key and
    // the later record's values win.
    storage.userProviders.Add(Make("Home", 1, "first.example"));
    storage.userProviders.Add(Make("HOME", 1, "second.example"));
    SaveAndReload();
    ASSERT_EQ(storage.userProviders.GetSize(), 1);
    EXPECT_EQ(storage.userProviders[0].server, "second.example");
}

TEST_F(ProviderStorageTest, ProvidersListedBeforeAListingErrorStillLoad) {
    MessageBoxAnswerer boxes;
    StoreKey(HKEY_LOCAL_MACHINE, "a", 0);
    // Sorts between "a" and "z", so the listing fails after one good name and never gets to "z".
    StoreKey(HKEY_LOCAL_MACHINE, std::string(200, 'n'), 0); // does not fit the name buffer
    StoreKey(HKEY_LOCAL_MACHINE, "z", 0);
    StoreKey(HKEY_CURRENT_USER, "mine", 0);
    storage.ExchangeProviders(true);
    EXPECT_EQ(Names(storage.sharedProviders), (std::vector<std::string>{"a"}));
    // The error ends the listing of the machine store only; the user store is still read, and a
    // single message box reports the failure.
    EXPECT_EQ(Names(storage.userProviders), (std::vector<std::string>{"mine"}));
    EXPECT_EQ(boxes.Count(), 1u);
}

// The machine store belongs to root; another user loads its providers, and
// saving them changes nothing there. All store work runs in children.
TEST(ProviderStorageAccess, AUserWhoMayNotWriteTheMachineStoreStillLoadsSharedProviders) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a machine store that another user may only read";
    constexpr uid_t kNobody = 65534;
    // Lets other users enter the directory and read there, but not write.
    chmod(testenv::Root().c_str(), 0755);
    const std::string userHome = testenv::PathIn("nobody/.keep");
    // The second child keeps its user store and runtime directory in here, so its user must own
    // the directory.
    chown(std::string(testenv::Root() + "/nobody").c_str(), kNobody, kNobody);

    // Run with the rights of root, this child fills the machine store. Office is numbered 0 and
    // Branch 1, so the order expected later is not the alphabetical one.
    ASSERT_EQ(childproc::Run(
                  [] {
                      ProviderStorage storage;
                      Configure(storage);
                      storage.sharedProviders.Add(Make("Office", 0, "smtp.office.example"));
                      storage.sharedProviders.Add(Make("Branch", 0, "smtp.branch.example"));
                      storage.ExchangeProviders(false);
                      return 0;
                  },
                  true),
              0);

    EXPECT_EQ(
        childproc::Run([&] {
            // The return value carries the outcome to the parent: 0 for success, and 10 to 15 each
            // for a different step that failed.
            if (!childproc::BecomeUser(kNobody, kNobody))
                return 10;
            // Set before Configure opens any key, so that the user store is the one in the
            // directory this user owns.
            setenv("CORVEX_REGISTRY_USER", (testenv::Root() + "/nobody/user.db").c_str(), 1);
            setenv("CORVEX_RUNTIME_DIR", (testenv::Root() + "/nobody/run").c_str(), 1);
            ProviderStorage storage;
            Configure(storage);
            storage.ExchangeProviders(true);
            if (Names(storage.sharedProviders) != std::vector<std::string>{"Office", "Branch"})
                return 11;
            if (storage.sharedProviders[0].server != "smtp.office.example")
                return 12;
            // Changes to shared providers do not reach the machine store;
            // the user's own providers are saved as usual.
            storage.sharedProviders[0].server = "changed.example";
            // A rename would normally write a new key and remove the old one; here neither may
            // happen, so "Branch" must still be listed after the reload.
            storage.sharedProviders[1].name = "Renamed";
            storage.userProviders.Add(Make("Mine", 1));
            storage.ExchangeProviders(false);
            // Replaces the edited records in memory, so the checks below see what the store really
            // holds.
            storage.ExchangeProviders(true);
            if (Names(storage.sharedProviders) != std::vector<std::string>{"Office", "Branch"})
                return 13;
            if (storage.sharedProviders[0].server != "smtp.office.example")
                return 14;
            // The refused machine store must not keep the user's own provider from being saved.
            return Names(storage.userProviders) == std::vector<std::string>{"Mine"} ? 0 : 15;
        }),
        0);
}

} // namespace
