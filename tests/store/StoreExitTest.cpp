// Closing the stores for a program that ends with _Exit (RegCloseStoresForExit):
// the write-ahead log is folded back into the file while another thread is
// still reading, and a batch still open is taken back. All store work runs in
// children, which end with _exit right after the close (see ChildProcess.h).
#include "platform/store/Registry.h"
#include "tests/store/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 100;

int Fail(const std::string& what, LSTATUS status) {
    std::fprintf(stderr, "%s: status %ld\n", what.c_str(), static_cast<long>(status));
    return 1;
}

// Makes kKeys keys below Exit, each with the value n = its number.
int Fill() {
    for (int i = 0; i < kKeys; ++i) {
        HKEY key = nullptr;
        const std::string path = "Exit\\K" + std::to_string(i);
        LSTATUS status = RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, &key);
        const BYTE value[4] = {BYTE(i), 0, 0, 0};
        if (status == ERROR_SUCCESS)
            status = RegSetValueEx(key, "n", REG_DWORD, value, 4);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            return Fail("write " + path, status);
    }
    return 0;
}

// In a child: the store file named reads back as Fill left it, with the key
// Batched (made in a batch that never ended) absent.
int CheckCopy(const std::string& file) {
    setenv("CORVEX_REGISTRY_USER", file.c_str(), 1);
    HKEY exit = nullptr;
    LSTATUS status = RegOpenKeyEx(HKEY_CURRENT_USER, "Exit", KEY_READ, &exit);
    if (status != ERROR_SUCCESS)
        return Fail("open Exit", status);
    DWORD subkeys = 0;
    status = RegQueryInfoKey(exit, &subkeys, nullptr);
    RegCloseKey(exit);
    if (status != ERROR_SUCCESS || subkeys != kKeys)
        return Fail("subkeys " + std::to_string(subkeys), status);
    HKEY last = nullptr;
    status =
        RegOpenKeyEx(HKEY_CURRENT_USER, "Exit\\K" + std::to_string(kKeys - 1), KEY_READ, &last);
    BYTE value[4] = {};
    DWORD size = 4;
    if (status == ERROR_SUCCESS)
        status = RegQueryValueEx(last, "n", nullptr, value, &size);
    RegCloseKey(last);
    if (status != ERROR_SUCCESS || value[0] != kKeys - 1)
        return Fail("last value " + std::to_string(value[0]), status);
    HKEY batched = nullptr;
    status = RegOpenKeyEx(HKEY_CURRENT_USER, "Batched", KEY_READ, &batched);
    return status == ERROR_FILE_NOT_FOUND ? 0 : Fail("the batch's key", status);
}

TEST(StoreExit, TheLogIsFoldedBackWhileAThreadStillReadsAndAnOpenBatchIsTakenBack) {
    const std::string file = std::getenv("CORVEX_REGISTRY_USER");
    const int status = childproc::Run([] {
        if (Fill() != 0)
            return 1;
        // A reader that goes on until the process ends: at the close it either
        // finishes its call first or waits in the next one.
        std::atomic<int> reads{0}, failures{0};
        std::thread([&] {
            HKEY key = nullptr;
            if (RegOpenKeyEx(HKEY_CURRENT_USER, "Exit\\K1", KEY_READ, &key) != ERROR_SUCCESS)
                ++failures;
            for (;;) {
                BYTE value[4] = {};
                DWORD size = 4;
                if (RegQueryValueEx(key, "n", nullptr, value, &size) != ERROR_SUCCESS ||
                    value[0] != 1)
                    ++failures;
                ++reads;
            }
        }).detach();
        while (reads.load() < 10)
            std::this_thread::yield();

        RegBatch batch(HKEY_CURRENT_USER);
        HKEY batched = nullptr;
        LSTATUS made = batch.Begun();
        if (made == ERROR_SUCCESS)
            made = RegCreateKeyEx(HKEY_CURRENT_USER, "Batched", KEY_ALL_ACCESS, &batched);
        if (made != ERROR_SUCCESS)
            return Fail("the batch", made);

        RegCloseStoresForExit();
        return failures.load() == 0 ? 0 : Fail("reads that failed", failures.load());
    });
    ASSERT_EQ(status, 0);

    const std::string wal = file + "-wal";
    EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0)
        << fs::file_size(wal) << " bytes left in the write-ahead log";
    // The file alone, where no log is beside it, holds everything.
    const std::string alone = testenv::PathIn("alone/user.db");
    fs::copy_file(file, alone);
    EXPECT_EQ(childproc::Run([&] { return CheckCopy(alone); }), 0);
}

} // namespace
