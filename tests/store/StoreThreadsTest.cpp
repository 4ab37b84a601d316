// Two threads of one process on one store: each writes its own keys and reads
// the other's through its own handles at the same time.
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

} // namespace
