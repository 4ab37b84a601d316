// The worker-thread base: start handshake, flags, stop request and the deferred
// deletion that keeps an object alive until its system thread is done with it.
#include "General/KyThread.h"

#include "General/ThreadPark.h"

#include <pthread.h>

#include <chrono>
#include <thread>
#include <utility>

namespace {

std::mutex launcherLock;
KyThread::Launcher launcher; // empty: the default launcher

#if !defined(__has_feature)
#define __has_feature(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) ||                               \
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t kSanitizerStackFactor = 4;
#else
constexpr std::size_t kSanitizerStackFactor = 1;
#endif

// A system thread's life: its first body, then whatever the park hands it,
// until the park lets it end.
struct Life {
    std::function<void()> body;
    std::size_t stackSize;
};

// How often a starter looks for the new thread's signal before it sleeps on
// it: about 100 microseconds.
constexpr int kStartSpins = 2000;

// A short wait that tells the processor this thread is spinning.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void* RunBody(void* argument) {
    std::unique_ptr<Life> life(static_cast<Life*>(argument));
    std::function<void()> body = std::move(life->body);
    while (body) {
        body();
        body = nullptr; // what it held goes before the thread waits
        body = threadpark::Wait(life->stackSize);
    }
    return nullptr; // the system gives back the stack's pages before it keeps it for reuse
}

// A detached system thread with a stack of stackSize bytes running body.
// A waiting thread of that stack size takes it when there is one.
bool LaunchDetached(std::function<void()> body, std::size_t stackSize) {
    if (threadpark::Hand(stackSize, body))
        return true;
    auto owned = std::make_unique<Life>(Life{std::move(body), stackSize});
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_t thread;
    const bool started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                         pthread_attr_setstacksize(&attributes, stackSize) == 0 &&
                         pthread_create(&thread, &attributes, RunBody, owned.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        owned.release(); // the thread's now
    return started;
}

bool Launch(std::function<void()> body, std::size_t stackSize) {
    KyThread::Launcher current;
    {
        std::lock_guard<std::mutex> hold(launcherLock);
        current = launcher;
    }
    if (current)
        return current(std::move(body));
    return LaunchDetached(std::move(body), stackSize);
}

} // namespace

std::size_t KyThread::StackSize() const {
    return m_nStackSize * kSanitizerStackFactor;
}

KyThread::Launcher KyThread::SetLauncher(Launcher replacement) {
    std::lock_guard<std::mutex> hold(launcherLock);
    return std::exchange(launcher, std::move(replacement));
}

KyThread::KyThread() = default;

KyThread::~KyThread() = default;

void KyThread::Run() {}

void KyThread::RequestStop() {
    std::lock_guard<std::mutex> hold(m_flagsLock);
    m_bStopRequested = true;
}

bool KyThread::HasEnded() {
    if (!m_hThread)
        return true;
    std::lock_guard<std::mutex> hold(m_hThread->lock);
    return m_hThread->ended;
}

bool KyThread::IsRunning() {
    if (HasEnded())
        return false;
    std::lock_guard<std::mutex> hold(m_flagsLock);
    return !m_bFinished;
}

bool KyThread::IsStopRequested() {
    std::lock_guard<std::mutex> hold(m_flagsLock);
    return m_bStopRequested;
}

bool KyThread::RanCleanly() {
    std::lock_guard<std::mutex> hold(m_flagsLock);
    return m_bRanCleanly;
}

void KyThread::SetRanCleanly(bool value) {
    std::lock_guard<std::mutex> hold(m_flagsLock);
    m_bRanCleanly = value;
}

void KyThread::SetFinished(bool value) {
    std::lock_guard<std::mutex> hold(m_flagsLock);
    m_bFinished = value;
}

void KyThread::StopAndDelete() {
    if (IsRunning())
        RequestStop();
    while (IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (m_hThread) {
        // The work is done, but the system thread may still be on its way out
        // (still inside a notification whose handler called us, or in the entry
        // procedure's last steps). Then the thread frees the object itself.
        std::lock_guard<std::mutex> hold(m_hThread->lock);
        if (!m_hThread->ended) {
            m_hThread->deletePending = true;
            return;
        }
    }
    delete this;
}

void KyThread::WaitUntilEnded() {
    if (!m_hThread)
        return;
    std::shared_ptr<Exit> exit = m_hThread;
    std::unique_lock<std::mutex> wait(exit->lock);
    exit->endedEvent.wait(wait, [&] { return exit->ended; });
}

bool KyThread::Start(bool autoDelete) {
    {
        std::lock_guard<std::mutex> hold(m_flagsLock);
        m_bAutoDelete = autoDelete;
    }
    std::shared_ptr<Exit> exit;
    bool launched = false;
    try { // running out of memory for the start's own state is a thread that cannot be made
        exit = std::make_shared<Exit>();
        m_hThread = exit;
        launched = Launch([this, exit] { Entry(this, exit); }, StackSize());
    } catch (const std::bad_alloc&) {
    }
    if (!launched) {
        m_hThread.reset();
        return false;
    }
    // From here on only the shared part is touched: the object may be gone.
    // The new thread usually runs within some microseconds: its signal is
    // looked for that long before the starter sleeps on it, so that the
    // starter (the listener, between two accepts) is not put to sleep and
    // woken again for every thread it starts.
    for (int look = 0; look < kStartSpins && !exit->started.load(std::memory_order_acquire); ++look)
        Pause();
    exit->started.wait(false, std::memory_order_acquire);
    return true;
}

void KyThread::Entry(KyThread* self, std::shared_ptr<Exit> exit) {
    self->SetRanCleanly(false);
    exit->started.store(true, std::memory_order_release);
    exit->started.notify_one();

    bool clean = true;
    try {
        self->Run();
    } catch (...) {
        clean = false;
    }
    self->SetRanCleanly(clean);

    bool autoDelete;
    {
        std::lock_guard<std::mutex> hold(self->m_flagsLock);
        autoDelete = self->m_bAutoDelete;
    }
    self->SetFinished(true);
    if (autoDelete)
        self->StopAndDelete(); // finds the thread not running and leaves the deletion to us

    // Last access to the object is behind us. From here on the owner may free it,
    // unless it already asked to, in which case that is our job.
    bool free;
    {
        std::lock_guard<std::mutex> hold(exit->lock);
        free = exit->deletePending;
        exit->ended = true;
        exit->endedEvent.notify_all();
    }
    if (free)
        delete self;
}
