// ExchangeProviders holds the machine-wide providers lock for its whole run:
// while another holder has "Corvex_providerUpdate", a load waits.
#include "providers/ProviderStorage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    ASSERT_TRUE(other.try_lock());
    std::atomic<bool> loaded{false};
    std::thread loader([&] {
        storage.ExchangeProviders(true);
        loaded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(loaded);
    other.unlock();
    loader.join();
    EXPECT_TRUE(loaded);
    ASSERT_EQ(storage.userProviders.GetSize(), 1);
    EXPECT_FALSE(storage.providersLock.IsLocked());
}

} // namespace
