// Secrets used from several threads at once, as relay threads and the
// user-interface thread do: lookups while another thread stores, in the real
// keyring, and stores of different keys into the file, none of them lost.
#include "platform/keyring/Secrets.h"
#include "tests/keyring/SecretTesting.h"
#include "tests/support/PrivateKeyring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using secrets::List;
using secrets::SecretKey;
using secrets::Status;

namespace {

// Plain threads do the work and count what goes wrong in an atomic, which the main thread checks
// once it has joined them. Keys and secrets are both derived from a number, so a lookup that
// returns the value of another key shows up as a mismatch. The first test mixes readers with one
// writer; in the second, threads write and read back ranges of their own.
constexpr int kThreads = 6;
constexpr int kRounds = 8;

// Odd numbers go to the shared list and even ones to the user's, so both lists are in use at once:
// 3 gives "Provider 3" in Shared.
SecretKey KeyOf(int n) {
    return {n % 2 ? List::Shared : List::User, "Provider " + std::to_string(n), secrets::kPassword};
}
std::string SecretOf(int n) {
    return "secret-" + std::to_string(n);
}

TEST(SecretThreadsTest, LookupsFromSeveralThreadsWhileAnotherStores) {
    testkeyring::PrivateKeyring keyring;
    for (int n = 0; n < kThreads; ++n)
        ASSERT_EQ(Status::Ok, secrets::Store(KeyOf(n), SecretOf(n), false).status);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < kRounds; ++round) {
                // Threads start at different keys and wrap around: thread 4 reads 4, 5, 0, 1, 2,
                // 3, 4, 5.
                const int n = (t + round) % kThreads;
                std::string secret;
                if (!secrets::Lookup(KeyOf(n), secret, false).Ok() || secret != SecretOf(n) ||
                    secrets::Where(KeyOf(n)) != secrets::Place::Keyring)
                    ++wrong;
            }
        });
    // The writer's key is one the readers never look up, so their expected values stay fixed while
    // the keyring changes.
    threads.emplace_back([&wrong] {
        for (int round = 0; round < kRounds; ++round)
            if (!secrets::Store({List::User, "Changing", secrets::kPassword},
                                "value " + std::to_string(round), false)
                     .Ok())
                ++wrong;
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    std::string last;
    EXPECT_TRUE(secrets::Lookup({List::User, "Changing", secrets::kPassword}, last, false).Ok());
    EXPECT_EQ("value " + std::to_string(kRounds - 1), last);
}

TEST(SecretThreadsTest, StoresFromSeveralThreadsIntoTheFileAreAllKept) {
    ASSERT_TRUE(secrets::ChooseFile().Ok());
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failed] {
            for (int round = 0; round < kRounds; ++round) {
                // The ranges do not overlap: thread 2 takes 16 to 23, and all 48 entries must
                // remain.
                const int n = t * kRounds + round;
                if (!secrets::Store(KeyOf(n), SecretOf(n), false).Ok())
                    ++failed;
                std::string secret;
                if (!secrets::Lookup(KeyOf(n), secret, false).Ok() || secret != SecretOf(n))
                    ++failed;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failed.load());
    // Reading again after the join finds an entry that was there for its own thread but was lost
    // to a later store.
    for (int n = 0; n < kThreads * kRounds; ++n) {
        std::string secret;
        EXPECT_TRUE(secrets::Lookup(KeyOf(n), secret, false).Ok()) << n;
        EXPECT_EQ(SecretOf(n), secret);
    }
}

} // namespace
