// Named mutexes: holders in one process and in two processes exclude each
// other, waiting takes the lock once it is free, and a holder that dies
// releases it.
#include "platform/core/NamedMutex.h"
#include "tests/store/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

void AwaitByte(int fd) {
    char c;
    while (read(fd, &c, 1) < 0) {
    }
}

TEST(NamedMutex, TwoHoldersInOneProcessExcludeEachOther) {
    NamedMutex first("Corvex_configLock"), second("Corvex_configLock"), other("Corvex_otherLock");
    ASSERT_TRUE(first.try_lock());
    EXPECT_TRUE(first.IsLocked());
    EXPECT_FALSE(second.try_lock());
    EXPECT_FALSE(first.try_lock()); // not re-entrant: a second session is refused
    try {
        first.lock(); // the holder would wait for itself
        ADD_FAILURE() << "a second lock by the holder returned";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::resource_deadlock_would_occur);
    }
    EXPECT_FALSE(second.unlock()); // only the holder releases
    EXPECT_TRUE(other.try_lock());  // names are independent
    EXPECT_TRUE(first.unlock());
    EXPECT_TRUE(second.try_lock());
    EXPECT_FALSE(first.try_lock());
}

TEST(NamedMutex, OddNamesStayInsideTheRuntimeFolder) {
    NamedMutex odd("../../etc/Corvex lock/ü");
    ASSERT_TRUE(odd.try_lock());
    const std::string dir = std::getenv("CORVEX_RUNTIME_DIR");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++files;
        EXPECT_EQ(entry.path().filename().string().find('/'), std::string::npos);
    }
    EXPECT_EQ(files, 1);
}

TEST(NamedMutex, TwoProcessesExcludeEachOtherAndADeadHolderReleases) {
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = childproc::Start([&] {
        NamedMutex lock("Corvex_providerUpdate");
        if (!lock.try_lock())
            return 1;
        if (write(held[1], "h", 1) != 1)
            return 2;
        AwaitByte(release[0]); // hold until told, or until killed
        return 0;
    });
    AwaitByte(held[0]);

    NamedMutex mine("Corvex_providerUpdate");
    EXPECT_FALSE(mine.try_lock());

    // A waiter in this process is let in as soon as the holder dies.
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        mine.lock();
        got = true;
    });
    kill(holder, SIGKILL);
    EXPECT_EQ(childproc::Wait(holder), 128 + SIGKILL);
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(mine.IsLocked());

    // And now the other process is the one kept out.
    EXPECT_EQ(childproc::Run([] {
                  NamedMutex theirs("Corvex_providerUpdate");
                  return theirs.try_lock() ? 1 : 0;
              }),
              0);
    close(held[0]);
    close(held[1]);
    close(release[0]);
    close(release[1]);
}

TEST(NamedMutex, LockWaitsForTheOtherHolderInThisProcess) {
    NamedMutex a("Corvex_settingsUpdate"), b("Corvex_settingsUpdate");
    ASSERT_TRUE(a.try_lock());
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        NamedMutexLock hold(b);
        entered = hold.Held();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered); // still waiting while a holds the name
    EXPECT_TRUE(a.unlock());
    waiter.join();
    EXPECT_TRUE(entered);
    EXPECT_FALSE(b.IsLocked()); // the scope released it
    EXPECT_TRUE(a.try_lock());
}

} // namespace
