// ExchangeProviders holds the machine-wide providers lock for its whole run:
// while another holder has "Corvex_providerUpdate", a load waits; where the
// lock file cannot be made, neither a load nor a save is done.
#include "providers/ProviderStorage.h"
#include "tests/support/BlockedThread.h"
#include "tests/support/MessageBoxAnswerer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <thread>

namespace {

// Storage of the user's providers with one stored provider, Home.
class ProviderLock : public testing::Test {
protected:
    void SetUp() override {
        storage.providersKey = "SOFTWARE\\Halvane Software\\Corvex\\Providers";
        storage.providersKeyPrefix = storage.providersKey + "\\";
        ASSERT_TRUE(
            storage.userProvidersKey.OpenOrCreateKey(HKEY_CURRENT_USER, storage.providersKey));
        ASSERT_TRUE(key.CreateKey(HKEY_CURRENT_USER, storage.providersKeyPrefix + "Home"));
    }

    ProviderStorage storage;
    KyRegistry key;
};

TEST_F(ProviderLock, ALoadWaitsWhileAnotherHolderHasTheLock) {

    NamedMutex other("Corvex_providerUpdate");
    ASSERT_TRUE(other.try_lock());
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
    other.unlock();
    loader.join();
    EXPECT_TRUE(loaded);
    ASSERT_EQ(storage.userProviders.GetSize(), 1);
    EXPECT_FALSE(storage.providersLock.IsLocked());
}

// Without the lock another process could save while this one loads: the load
// leaves the lists as they are, the save writes nothing, and the failure is
// reported once for both.
TEST_F(ProviderLock, WithoutALockFileTheListsAreNeitherLoadedNorSaved) {
    MessageBoxAnswerer boxes;
    Provider inMemory;
    inMemory.name = "Travel";
    inMemory.scope = 1;
    storage.userProviders.Add(inMemory);
    // A folder where the lock file should be: not even root can open it as one.
    const std::string lockFile =
        std::string(std::getenv("CORVEX_RUNTIME_DIR")) + "/Corvex_providerUpdate.lock";
    ASSERT_EQ(0, mkdir(lockFile.c_str(), 0700));

    EXPECT_FALSE(storage.ExchangeProviders(true));
    ASSERT_EQ(storage.userProviders.GetSize(), 1);
    EXPECT_EQ(storage.userProviders.GetAt(0).name, "Travel");
    EXPECT_FALSE(storage.ExchangeProviders(false));
    EXPECT_FALSE(key.OpenKey(HKEY_CURRENT_USER, storage.providersKeyPrefix + "Travel"));
    EXPECT_TRUE(key.OpenKey(HKEY_CURRENT_USER, storage.providersKeyPrefix + "Home"));

    WaitForMessageBoxes();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("\"Corvex_providerUpdate\""), std::string::npos)
        << boxes.Boxes()[0].text;
    rmdir(lockFile.c_str());
}

} // namespace
