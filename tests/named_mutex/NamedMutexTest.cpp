// Named mutexes: holders in one process and in two processes exclude each
// other, waiting takes the lock once it is free, a holder that dies releases
// it, the standard lock holders work with it, and a lock file that cannot be
// made refuses every way of taking the lock and is reported once.
#include "platform/core/NamedMutex.h"
#include "platform/core/MessageBox.h"
#include "tests/store/ChildProcess.h"
#include "tests/support/BlockedThread.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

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
    EXPECT_TRUE(other.try_lock()); // names are independent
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
    pid_t waiterThread = 0;
    std::latch started{1};
    std::thread waiter([&] {
        waiterThread = blocked::ThisThread();
        started.count_down();
        NamedMutexLock hold(b);
        entered = hold.Held();
    });
    started.wait();
    EXPECT_TRUE(blocked::WaitUntilBlockedIn(waiterThread, {SYS_futex}));
    EXPECT_FALSE(entered); // still waiting while a holds the name
    EXPECT_TRUE(a.unlock());
    waiter.join();
    EXPECT_TRUE(entered);
    EXPECT_FALSE(b.IsLocked()); // the scope released it
    EXPECT_TRUE(a.try_lock());
}

TEST(NamedMutex, TheStandardLockHoldersTakeAndReleaseIt) {
    NamedMutex mine("Corvex_settingsUpdate"), other("Corvex_settingsUpdate");
    {
        std::lock_guard<NamedMutex> hold(mine);
        EXPECT_TRUE(mine.IsLocked());
        EXPECT_EQ(NamedMutex::Attempt::HeldElsewhere, other.Try());
        std::unique_lock<NamedMutex> attempt(other, std::try_to_lock);
        EXPECT_FALSE(attempt.owns_lock());
    }
    EXPECT_FALSE(mine.IsLocked());
    std::unique_lock<NamedMutex> taken(other, std::try_to_lock);
    EXPECT_TRUE(taken.owns_lock());
    taken.unlock();
    EXPECT_FALSE(other.IsLocked());
}

// The checks of the refusal in a process of their own, as the report is made
// once per process: 0 when all held, else 1 with a line for each that did not.
int CheckRefusalsWithoutALockFile() {
    int failed = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            failed = 1;
        }
    };
    std::mutex boxesLock;
    std::vector<MessageBoxRequest> boxes;
    SetMessageBoxPresenter([&](const MessageBoxRequest& request) {
        std::lock_guard<std::mutex> hold(boxesLock);
        boxes.push_back(request);
        return IDOK;
    });
    // A folder where the lock file should be: not even root can open it as one.
    const std::string dir = std::getenv("CORVEX_RUNTIME_DIR");
    check(mkdir((dir + "/Corvex_configLock.lock").c_str(), 0700) == 0, "the folder is made");

    NamedMutex blocked("Corvex_configLock");
    check(blocked.Try() == NamedMutex::Attempt::NoLockFile, "Try says there is no lock file");
    check(!blocked.try_lock(), "try_lock refuses");
    try {
        blocked.lock();
        check(false, "lock throws");
    } catch (const NamedMutex::NoLockFile& error) {
        check(error.code().value() == EISDIR, "lock's error carries the system's reason");
    }
    {
        std::unique_lock<NamedMutex> attempt(blocked, std::try_to_lock);
        check(!attempt.owns_lock(), "a unique_lock does not own it");
    }
    {
        NamedMutexLock hold(blocked);
        check(!hold.Held(), "a scope's hold is not held");
    }
    check(!blocked.IsLocked(), "nobody holds it afterwards");
    {
        NamedMutex fine("Corvex_otherLock");
        std::lock_guard<NamedMutex> hold(fine); // other names are not affected
        check(fine.IsLocked(), "another name is still taken");
    }

    WaitForMessageBoxes();
    std::lock_guard<std::mutex> hold(boxesLock);
    check(boxes.size() == 1, "one report for all the refusals");
    if (!boxes.empty()) {
        const MessageBoxRequest& box = boxes.front();
        const std::string expected = "Corvex cannot take its lock \"Corvex_configLock\", as " +
                                     dir +
                                     "/Corvex_configLock.lock cannot be made (Is a "
                                     "directory).  What needs the lock is not done.";
        check(box.text == expected, "the report names the lock, its file and why");
        check(box.caption == "Corvex", "the report's caption");
        check(box.style == MB_ICONEXCLAMATION, "the report's icon");
        check(box.owner == nullptr, "the report has no owner");
    }
    return failed;
}

TEST(NamedMutexDeathTest, ALockFileThatCannotBeMadeRefusesEveryTakeAndIsReportedOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int result = CheckRefusalsWithoutALockFile();
            testenv::Cleanup();
            std::exit(result);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
