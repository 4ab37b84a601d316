// The worker-thread base: the start handshake, the flags, auto-deletion, stop
// requests and deletion that waits for the system thread's last access.
#include "General/KyThread.h"
#include "General/ThreadPark.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <alloca.h>
#include <pthread.h>

namespace {

using namespace std::chrono_literals;

// A one-shot signal between two threads.
class Signal {
public:
    void Raise() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_raised = true;
        m_changed.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, limit, [this] { return m_raised; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_raised = false;
};

// A thread whose body is a function and which reports its destruction.
class ProbeThread : public KyThread {
public:
    ProbeThread(std::function<void(ProbeThread&)> body, std::atomic<bool>& destroyed)
        : m_body(std::move(body)), m_destroyed(destroyed) {}
    ~ProbeThread() override { m_destroyed = true; }
    void Run() override { m_body(*this); }

    int touched = 0; // written by the body after the owner has asked for deletion

private:
    std::function<void(ProbeThread&)> m_body;
    std::atomic<bool>& m_destroyed;
};

bool Eventually(const std::function<bool()>& condition) {
    for (auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms))
        if (condition())
            return true;
    return condition();
}

TEST(KyThread, StartReturnsWithTheThreadRunningAndTheFlagsFollowTheWork) {
    std::atomic<bool> destroyed{false};
    std::atomic<bool> began{false};
    Signal release;
    auto* thread = new ProbeThread(
        [&](ProbeThread& self) {
            began = true;
            release.WaitFor(10s);
            if (!self.IsStopRequested())
                throw std::runtime_error("no stop was requested");
        },
        destroyed);
    EXPECT_FALSE(thread->IsRunning());
    ASSERT_TRUE(thread->Start(false));
    EXPECT_TRUE(thread->IsRunning()); // the thread is known the moment Start returns
    EXPECT_TRUE(Eventually([&] { return began.load(); }));
    EXPECT_FALSE(thread->RanCleanly()); // false while Run executes
    EXPECT_FALSE(thread->IsStopRequested());

    thread->RequestStop(); // only sets the flag
    EXPECT_TRUE(thread->IsStopRequested());
    EXPECT_TRUE(thread->IsRunning());
    release.Raise();
    ASSERT_TRUE(Eventually([&] { return !thread->IsRunning(); }));
    EXPECT_TRUE(thread->RanCleanly());
    EXPECT_TRUE(thread->IsStopRequested());
    EXPECT_FALSE(destroyed); // a thread without auto-delete waits for its owner
    thread->StopAndDelete();
    EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
}

TEST(KyThread, AnExceptionFromRunOnlyClearsRanCleanly) {
    std::atomic<bool> destroyed{false};
    auto* thread =
        new ProbeThread([](ProbeThread&) { throw std::runtime_error("broken body"); }, destroyed);
    ASSERT_TRUE(thread->Start(false));
    ASSERT_TRUE(Eventually([&] { return !thread->IsRunning(); }));
    EXPECT_FALSE(thread->RanCleanly());
    thread->StopAndDelete();
    EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
}

TEST(KyThread, AnAutoDeleteThreadDeletesItselfWhenRunReturns) {
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedWhileRunning{false};
    Signal began;
    Signal release;
    auto* thread = new ProbeThread(
        [&](ProbeThread&) {
            began.Raise();
            release.WaitFor(10s);
            destroyedWhileRunning = destroyed.load(); // the last moment of Run
        },
        destroyed);
    ASSERT_TRUE(thread->Start(true));
    ASSERT_TRUE(began.WaitFor(10s));
    EXPECT_FALSE(destroyed);
    release.Raise();
    EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
    EXPECT_FALSE(destroyedWhileRunning);
}

TEST(KyThread, StopAndDeleteRequestsAStopAndWaitsForTheThread) {
    std::atomic<bool> destroyed{false};
    std::atomic<bool> stillRunning{false};
    auto* thread = new ProbeThread(
        [&](ProbeThread& self) {
            stillRunning = true;
            while (!self.IsStopRequested())
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(150ms); // outlasts the first poll of StopAndDelete
            stillRunning = false;
        },
        destroyed);
    ASSERT_TRUE(thread->Start(false));
    thread->StopAndDelete();
    EXPECT_FALSE(stillRunning);
    EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
}

TEST(KyThread, DeletionFromInsideTheThreadsLastNotificationWaitsForItsLastAccess) {
    // The shape of the listener's end: Run marks the thread finished, then tells
    // its owner and waits until the owner has handled that; the owner discards the
    // thread right there. The object must stay until the thread is done with it.
    std::atomic<bool> destroyed{false};
    Signal finished;
    Signal handled;
    auto* thread = new ProbeThread(
        [&](ProbeThread& self) {
            self.SetRanCleanly(true);
            self.SetFinished(true);
            finished.Raise();
            handled.WaitFor(10s);
            self.touched = 1; // the thread still writes its object
        },
        destroyed);
    ASSERT_TRUE(thread->Start(false));
    ASSERT_TRUE(finished.WaitFor(10s));
    EXPECT_FALSE(thread->IsRunning());
    thread->StopAndDelete(); // returns at once: the thread counts as not running
    EXPECT_FALSE(destroyed);
    handled.Raise();
    EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
}

TEST(KyThread, AThreadThatCannotBeCreatedLeavesTheObjectToItsCaller) {
    KyThread::Launcher previous =
        KyThread::SetLauncher([](std::function<void()>) { return false; });
    std::atomic<bool> destroyed{false};
    auto* thread = new ProbeThread([](ProbeThread&) {}, destroyed);
    EXPECT_FALSE(thread->Start(true));
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_FALSE(destroyed);
    KyThread::SetLauncher(previous);
    thread->StopAndDelete(); // never started: deleted at once
    EXPECT_TRUE(destroyed);
}

} // namespace

namespace {

// The system thread gets the stack the object asks for (the sanitizers' factor
// included), at least, and not the system's default of megabytes, and can use it: a thread
// fills half of the size asked for in one frame and ends cleanly (under the
// sanitizers, whose own state takes part of the stack, that is an eighth of
// what is reserved).
TEST(KyThread, TheSystemThreadHasTheStackTheObjectAsksFor) {
    for (const std::size_t asked : {std::size_t{64 * 1024}, KyThread::kDefaultStackSize}) {
        SCOPED_TRACE(asked);
        std::atomic<bool> destroyed{false};
        std::size_t given = 0;
        ProbeThread thread(
            [&given, asked](ProbeThread&) {
                pthread_attr_t attributes;
                if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                    pthread_attr_getstacksize(&attributes, &given);
                    pthread_attr_destroy(&attributes);
                }
                // Most of the stack in one frame, written through.
                const std::size_t bytes = asked / 2;
                volatile char* frame = static_cast<char*>(alloca(bytes));
                for (std::size_t i = 0; i < bytes; i += 512)
                    frame[i] = 1;
            },
            destroyed);
        thread.SetStackSize(asked);
        ASSERT_TRUE(thread.Start(false));
        thread.WaitUntilEnded();
        EXPECT_TRUE(thread.RanCleanly());
        EXPECT_GE(given, thread.StackSize());
        // Far below the system's default of 8 MiB; a sanitizer's runtime may
        // add the room its own state needs.
        EXPECT_LT(given, std::size_t{2} << 20) << "the size asked for was not used";
    }
}

// A system thread whose work is done waits in the park and takes the next work
// of a thread with its stack size, not of another size; at most kMaxParked of
// one size wait, the others end.
TEST(KyThread, AThreadWhoseWorkIsDoneTakesTheNextWorkOfItsStackSize) {
    constexpr std::size_t kSize = 96 * 1024; // no other thread of this process has it
    constexpr std::size_t kOtherSize = 80 * 1024;
    const auto runOn = [](std::size_t size) {
        std::atomic<bool> destroyed{false};
        pthread_t self{};
        ProbeThread thread([&self](ProbeThread&) { self = pthread_self(); }, destroyed);
        thread.SetStackSize(size);
        EXPECT_TRUE(thread.Start(false));
        thread.WaitUntilEnded();
        return self;
    };
    const std::size_t parkedBefore = threadpark::Parked();
    const pthread_t first = runOn(kSize);
    ASSERT_TRUE(Eventually([&] { return threadpark::Parked() == parkedBefore + 1; }));
    EXPECT_TRUE(pthread_equal(runOn(kSize), first)) << "the parked thread was not taken";
    ASSERT_TRUE(Eventually([&] { return threadpark::Parked() == parkedBefore + 1; }));
    EXPECT_FALSE(pthread_equal(runOn(kOtherSize), first)) << "a thread of another size was taken";

    // More threads of one size at once than may wait: all run, kMaxParked stay.
    const std::size_t parkedNow = threadpark::Parked();
    constexpr std::size_t kMany = threadpark::kMaxParked + 5;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t running = 0;
    std::vector<std::unique_ptr<std::atomic<bool>>> destroyed; // outlives the threads
    std::vector<std::unique_ptr<ProbeThread>> threads;
    for (std::size_t i = 0; i < kMany; ++i) {
        destroyed.push_back(std::make_unique<std::atomic<bool>>(false));
        threads.push_back(std::make_unique<ProbeThread>(
            [&](ProbeThread&) {
                std::unique_lock<std::mutex> hold(lock);
                ++running;
                changed.notify_all();
                changed.wait(hold, [&] { return running == kMany; }); // all hold at once
            },
            *destroyed.back()));
        threads.back()->SetStackSize(kOtherSize);
        ASSERT_TRUE(threads.back()->Start(false));
    }
    for (auto& thread : threads)
        thread->WaitUntilEnded();
    // The one parked thread of that size took the first; kMaxParked wait now.
    EXPECT_TRUE(Eventually([&] {
        return threadpark::Parked() == parkedNow - 1 + threadpark::kMaxParked;
    })) << threadpark::Parked() - parkedNow;
}

} // namespace
