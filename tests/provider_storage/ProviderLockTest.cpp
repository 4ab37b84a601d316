// ExchangeProviders holds the machine-wide providers lock for its whole run:
// while another holder has "Corvex_providerUpdate", a load waits.
#include "providers/ProviderStorage.h"
#include "tests/support/BlockedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace {

TEST(ProviderLock, ALoadWaitsWhileAnotherHolderHasTheLock) {
    ProviderStorage storage;
    storage.providersKey = "SOFTWARE\\Halvane Software\\Corvex\\Providers";
    storage.providersKeyPrefix = storage.providersKey + "\\";
    ASSERT_TRUE(storage.userProvidersKey.OpenOrCreateKey(HKEY_CURRENT_USER, storage.providersKey));
    KyRegistry key;
    ASSERT_TRUE(key.CreateKey(HKEY_CURRENT_USER, storage.providersKeyPrefix + "Home"));

    NamedMutex other("Corvex_providerUpdate");
    ASSERT_TRUE(other.TryLock());
    std::atomic<bool> loaded{false};
    pid_t loaderThread = 0;
    std::latch started{1};
    std::thread loader([&] {
        loaderThread = blocked::ThisThread();
        started.count_down();
        storage.ExchangeProviders(true);
        loaded = true;
    });
    // The load has come to the lock and waits there (a futex wait in the kernel).
    started.wait();
    EXPECT_TRUE(blocked::WaitUntilBlockedIn(loaderThread, {SYS_futex}));
    EXPECT_FALSE(loaded);
    other.Unlock();
    loader.join();
    EXPECT_TRUE(loaded);
    ASSERT_EQ(storage.userProviders.GetSize(), 1);
    EXPECT_FALSE(storage.providersLock.IsLocked());
}

} // namespace
