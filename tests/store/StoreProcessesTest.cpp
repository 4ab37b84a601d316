// Several processes on one store file: two that write and read at once, and a
// writer killed in the middle of its writes. All store work runs in children;
// this process only starts, signals and waits (see ChildProcess.h).
#include "platform/core/Locations.h"
#include "platform/store/Registry.h"
#include "tests/store/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LSTATUS SetString(HKEY key, const std::string& name, const std::string& text) {
    return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
}

// The text of a value, or "<status>".
std::string GetString(HKEY key, const std::string& name) {
    char buffer[512];
    DWORD size = sizeof buffer;
    const LSTATUS status =
        RegQueryValueEx(key, name, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    if (status != ERROR_SUCCESS)
        return "<" + std::to_string(status) + ">";
    return std::string(buffer, size > 0 ? size - 1 : 0);
}

int Fail(const std::string& what, LSTATUS status) {
    std::fprintf(stderr, "%s: status %ld\n", what.c_str(), static_cast<long>(status));
    return 1;
}

// Waits for one byte on a pipe.
void AwaitSignal(int fd) {
    char c;
    while (read(fd, &c, 1) < 0) {
    }
}

constexpr int kKeysPerWriter = 300;

// One of the two concurrent writers: makes its own keys, rewrites one shared
// value, and reads what the other writer has made so far.
int Writer(int me, int goFd) {
    AwaitSignal(goFd);
    const int other = 1 - me;
    for (int i = 0; i < kKeysPerWriter; ++i) {
        HKEY k = nullptr;
        const std::string path = "Writer" + std::to_string(me) + "\\Key" + std::to_string(i);
        LSTATUS status = RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, &k);
        if (status != ERROR_SUCCESS)
            return Fail("create " + path, status);
        status = SetString(k, "Value", std::to_string(i));
        RegCloseKey(k);
        if (status != ERROR_SUCCESS)
            return Fail("set " + path, status);

        HKEY shared = nullptr;
        status = RegCreateKeyEx(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS, &shared);
        if (status == ERROR_SUCCESS)
            status = SetString(shared, "Last", std::to_string(me) + ":" + std::to_string(i));
        RegCloseKey(shared);
        if (status != ERROR_SUCCESS)
            return Fail("shared", status);

        HKEY theirs = nullptr;
        status = RegOpenKeyEx(HKEY_CURRENT_USER,
                              "Writer" + std::to_string(other) + "\\Key" + std::to_string(i / 2),
                              KEY_READ, &theirs);
        if (status == ERROR_SUCCESS) {
            const std::string value = GetString(theirs, "Value");
            RegCloseKey(theirs);
            // The other writer makes the key and sets its value in two operations,
            // so the value may not be there yet; once there, it is the whole one.
            const std::string notYet = "<" + std::to_string(ERROR_FILE_NOT_FOUND) + ">";
            if (value != std::to_string(i / 2) && value != notYet)
                return Fail("read other's value " + value, 0);
        } else if (status != ERROR_FILE_NOT_FOUND) {
            return Fail("open other's key", status);
        }
    }
    return 0;
}

TEST(StoreProcesses, TwoProcessesWriteAndReadOneStoreAtOnce) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t first = childproc::Start([&] { return Writer(0, go[0]); });
    const pid_t second = childproc::Start([&] { return Writer(1, go[0]); });
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    EXPECT_EQ(childproc::Wait(first), 0);
    EXPECT_EQ(childproc::Wait(second), 0);
    close(go[0]);
    close(go[1]);

    EXPECT_EQ(childproc::Run([] {
                  for (int me = 0; me < 2; ++me) {
                      HKEY parent = nullptr;
                      if (RegOpenKeyEx(HKEY_CURRENT_USER, "Writer" + std::to_string(me), KEY_READ,
                                       &parent) != ERROR_SUCCESS)
                          return Fail("open writer key", 0);
                      DWORD count = 0;
                      RegQueryInfoKey(parent, &count, nullptr);
                      RegCloseKey(parent);
                      if (count != kKeysPerWriter)
                          return Fail("keys " + std::to_string(count), 0);
                  }
                  HKEY shared = nullptr;
                  RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", KEY_READ, &shared);
                  const std::string last = GetString(shared, "Last");
                  RegCloseKey(shared);
                  const std::string end = ":" + std::to_string(kKeysPerWriter - 1);
                  return last == "0" + end || last == "1" + end ? 0 : Fail("last " + last, 0);
              }),
              0);
}

constexpr int kValues = 40;

// The value k as the killed writer writes it in round r: its own length is in
// it, so that a torn write cannot pass for a whole one.
std::string NewValue(int k, int round) {
    const int pad = (k * 7 + round * 13) % 200;
    return "new-" + std::to_string(k) + "-" + std::to_string(round) + "-" + std::to_string(pad) +
           "-" + std::string(static_cast<std::size_t>(pad), 'x');
}

bool IsNewValue(int k, const std::string& value) {
    int gotK = -1, round = -1, pad = -1;
    if (std::sscanf(value.c_str(), "new-%d-%d-%d-", &gotK, &round, &pad) != 3)
        return false;
    return gotK == k && value == NewValue(k, round);
}

TEST(StoreProcesses, AWriterKilledMidWayLeavesEveryValueOldOrNew) {
    ASSERT_EQ(childproc::Run([] {
                  HKEY data = nullptr;
                  if (RegCreateKeyEx(HKEY_CURRENT_USER, "Data", KEY_ALL_ACCESS, &data) !=
                      ERROR_SUCCESS)
                      return 1;
                  for (int k = 0; k < kValues; ++k)
                      if (SetString(data, "v" + std::to_string(k), "old-" + std::to_string(k)) !=
                          ERROR_SUCCESS)
                          return 1;
                  RegCloseKey(data);
                  return 0;
              }),
              0);

    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t writer = childproc::Start([&] {
        HKEY data = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Data", KEY_ALL_ACCESS, &data) != ERROR_SUCCESS)
            return 1;
        for (int round = 1;; ++round) {
            for (int k = 0; k < kValues; ++k)
                SetString(data, "v" + std::to_string(k), NewValue(k, round));
            // A path of three new keys is made in one transaction, or not at all.
            HKEY deep = nullptr;
            RegCreateKeyEx(HKEY_CURRENT_USER, "Deep\\R" + std::to_string(round) + "\\A\\B",
                           KEY_ALL_ACCESS, &deep);
            RegCloseKey(deep);
            if (round == 3 && write(started[1], "s", 1) != 1)
                return 1;
        }
    });
    AwaitSignal(started[0]);
    usleep(30 * 1000); // let it get well into its writes; any moment will do
    kill(writer, SIGKILL);
    EXPECT_EQ(childproc::Wait(writer), 128 + SIGKILL);
    close(started[0]);
    close(started[1]);

    EXPECT_EQ(childproc::Run([] {
                  HKEY data = nullptr;
                  LSTATUS status = RegOpenKeyEx(HKEY_CURRENT_USER, "Data", KEY_ALL_ACCESS, &data);
                  if (status != ERROR_SUCCESS)
                      return Fail("reopen", status);
                  int changed = 0;
                  for (int k = 0; k < kValues; ++k) {
                      const std::string value = GetString(data, "v" + std::to_string(k));
                      if (IsNewValue(k, value))
                          ++changed;
                      else if (value != "old-" + std::to_string(k))
                          return Fail("torn value " + value, 0);
                  }
                  if (changed == 0)
                      return Fail("the writer changed nothing", 0);
                  // Every round's path is whole or absent.
                  HKEY deep = nullptr;
                  if (RegOpenKeyEx(HKEY_CURRENT_USER, "Deep", KEY_READ, &deep) != ERROR_SUCCESS)
                      return Fail("no deep keys", 0);
                  DWORD rounds = 0;
                  RegQueryInfoKey(deep, &rounds, nullptr);
                  for (DWORD i = 0; i < rounds; ++i) {
                      char name[200];
                      DWORD size = sizeof name;
                      RegEnumKeyEx(deep, i, name, &size);
                      HKEY b = nullptr;
                      status = RegOpenKeyEx(deep, std::string(name) + "\\A\\B", KEY_READ, &b);
                      if (status != ERROR_SUCCESS)
                          return Fail(std::string("half a path under ") + name, status);
                      RegCloseKey(b);
                  }
                  RegCloseKey(deep);
                  // And the store still takes writes.
                  status = SetString(data, "after", "ok");
                  RegCloseKey(data);
                  return status == ERROR_SUCCESS ? 0 : Fail("write after", status);
              }),
              0);
}

// The access a user gets to a machine store that only root may write: keys
// open for reading, values read, and every change fails with 5.
int CheckReadOnlyAccess() {
    const std::string path = "SOFTWARE\\Shared\\Home";
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &key);
    if (status != ERROR_SUCCESS)
        return Fail("open with full access", status);
    if (GetString(key, "Server") != "smtp.shared.example")
        return Fail("read " + GetString(key, "Server"), 0);
    HKEY scratch = nullptr; // never opened: each of these fails
    const struct {
        const char* what;
        LSTATUS status;
    } writes[] = {
        {"set value", SetString(key, "Server", "changed")},
        {"delete value", RegDeleteValue(key, "Server")},
        {"create subkey", RegCreateKeyEx(key, "New", KEY_ALL_ACCESS, &scratch)},
        {"create key",
         RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", KEY_ALL_ACCESS, &scratch)},
        {"delete key", RegDeleteKey(HKEY_LOCAL_MACHINE, path)},
        {"open for writing only", RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, KEY_WRITE, &scratch)},
    };
    for (const auto& w : writes)
        if (w.status != ERROR_ACCESS_DENIED)
            return Fail(w.what, w.status);
    RegCloseKey(key);
    // An existing key opens through create as well, for reading.
    HKEY parent = nullptr;
    status = RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", KEY_ALL_ACCESS, &parent);
    if (status != ERROR_SUCCESS)
        return Fail("create an existing key", status);
    char name[200];
    DWORD size = sizeof name;
    status = RegEnumKeyEx(parent, 0, name, &size);
    RegCloseKey(parent);
    return status == ERROR_SUCCESS && std::string(name) == "Home" ? 0 : Fail("list", status);
}

TEST(StoreProcesses, AUserWhoMayNotWriteTheMachineStoreStillReadsIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a machine store that another user may only read";
    constexpr uid_t kNobody = 65534;
    chmod(testenv::Root().c_str(), 0755); // let the other user reach the store files
    const std::string file = locations::MachineStoreFile();

    auto rootWrites = [](const std::string& server) {
        return childproc::Run(
            [server] {
                HKEY key = nullptr;
                if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared\\Home", KEY_ALL_ACCESS,
                                   &key) != ERROR_SUCCESS)
                    return 1;
                const LSTATUS status = SetString(key, "Server", server);
                RegCloseKey(key);
                return status == ERROR_SUCCESS ? 0 : 1;
            },
            true);
    };
    auto userChecks = [] {
        return childproc::Run([] {
            if (!childproc::BecomeUser(kNobody, kNobody))
                return Fail("become another user", 0);
            return CheckReadOnlyAccess();
        });
    };

    ASSERT_EQ(rootWrites("smtp.shared.example"), 0);
    EXPECT_EQ(userChecks(), 0) << "with the WAL files the last writer left";

    // Without the WAL files, as a writer that does not keep them leaves the
    // store when it ends; only root could make them again.
    unlink((file + "-wal").c_str());
    unlink((file + "-shm").c_str());
    EXPECT_EQ(userChecks(), 0) << "without the WAL files";

    // Root writes again while nothing is open, and the user reads the new state.
    ASSERT_EQ(rootWrites("smtp.shared.example"), 0);
    EXPECT_EQ(userChecks(), 0) << "after root wrote again";

    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

} // namespace
