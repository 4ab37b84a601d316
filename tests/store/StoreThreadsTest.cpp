// Two threads of one process on one store: each writes its own keys and reads
// the other's through its own handles at the same time; a batch on one thread
// keeps its changes from the other until it ends.
#include "platform/store/Registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(StoreThreads, TwoThreadsWriteAndReadAtOnce) {
    constexpr int kKeys = 150;
    std::atomic<int> failures{0};
    HKEY parent = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Threads", KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);

    auto work = [&](int me) {
        for (int i = 0; i < kKeys; ++i) {
            HKEY k = nullptr;
            const std::string name = "T" + std::to_string(me) + "-" + std::to_string(i);
            if (RegCreateKeyEx(parent, name, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) {
                ++failures;
                continue;
            }
            const DWORD value = static_cast<DWORD>(i);
            const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), 0, 0};
            if (RegSetValueEx(k, "n", REG_DWORD, bytes, 4) != ERROR_SUCCESS)
                ++failures;
            RegCloseKey(k);

            HKEY theirs = nullptr;
            const std::string other = "T" + std::to_string(1 - me) + "-" + std::to_string(i / 2);
            const LSTATUS status = RegOpenKeyEx(parent, other, KEY_READ, &theirs);
            if (status == ERROR_SUCCESS) {
                BYTE got[4] = {};
                DWORD size = 4;
                // The key may exist a moment before its value does.
                const LSTATUS read = RegQueryValueEx(theirs, "n", nullptr, got, &size);
                if (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND)
                    ++failures;
                RegCloseKey(theirs);
            } else if (status != ERROR_FILE_NOT_FOUND) {
                ++failures;
            }
        }
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    DWORD count = 0;
    ASSERT_EQ(RegQueryInfoKey(parent, &count, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(count, 2u * kKeys);
    RegCloseKey(parent);
}

// The threads share one connection to the file, so a reader that slipped into
// a running batch would see its changes before they are kept, or lose them.
TEST(StoreThreads, AnotherThreadSeesNothingOfABatchUntilItEnds) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Batched", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const BYTE before[4] = {1, 0, 0, 0}, during[4] = {2, 0, 0, 0};
    ASSERT_EQ(RegSetValueEx(key, "n", REG_DWORD, before, 4), ERROR_SUCCESS);
    BYTE seen[4] = {};
    LSTATUS readStatus = ERROR_SUCCESS;
    std::thread reader;
    {
        RegBatch batch(HKEY_CURRENT_USER);
        ASSERT_EQ(batch.Begun(), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, "n", REG_DWORD, during, 4), ERROR_SUCCESS);
        reader = std::thread([&] {
            DWORD size = 4;
            readStatus = RegQueryValueEx(key, "n", nullptr, seen, &size);
        });
        // More work inside the batch, while the reader waits for it.
        for (int i = 0; i < 200; ++i) {
            HKEY sub = nullptr;
            ASSERT_EQ(RegCreateKeyEx(key, "s" + std::to_string(i), KEY_ALL_ACCESS, &sub),
                      ERROR_SUCCESS);
            RegCloseKey(sub);
        }
    } // ends without Commit: everything is taken back
    reader.join();
    EXPECT_EQ(readStatus, ERROR_SUCCESS);
    EXPECT_EQ(seen[0], 1);
    DWORD subkeys = 1;
    EXPECT_EQ(RegQueryInfoKey(key, &subkeys, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 0u);
    RegCloseKey(key);
}

} // namespace
