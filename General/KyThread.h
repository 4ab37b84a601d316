// KyThread: the base class of the relay's worker threads. It wraps one system
// thread with a start handshake, four flags under one lock, a cooperative stop
// request and an optional deletion of the object when its work is done.
//
// Lifetime rule: a thread object must outlive every access its system thread
// makes to it. The owner deletes an object only through StopAndDelete, and
// StopAndDelete never frees the object before its system thread's last access:
// when it is called while that thread is still on its way out (for example from
// a handler of the thread's own final notification), the freeing is handed to
// the thread, which deletes the object as its very last step.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

class KyThread {
public:
    KyThread();
    KyThread(const KyThread&) = delete;
    KyThread& operator=(const KyThread&) = delete;

    // The thread's body; does nothing here.
    virtual void Run();
    // Asks the thread to stop; Run decides when to react.
    virtual void RequestStop();
    // True while the system thread has not ended its work and m_bFinished is false.
    virtual bool IsRunning();
    virtual bool IsStopRequested();
    virtual bool RanCleanly();
    // Requests a stop when running, waits (polling every 100 ms) until the thread
    // no longer runs, then deletes the object, or, while the system thread has not
    // yet made its last access, leaves the deletion to that thread.
    virtual void StopAndDelete();
    // Waits, without polling, until the system thread has done its work (returns at
    // once for a thread that never started). The object stays the caller's.
    void WaitUntilEnded();
    // Does not stop the thread: an object is deleted only when it no longer runs.
    virtual ~KyThread();

    // Creates the system thread on Run and waits until it executes. autoDelete:
    // the object deletes itself when Run returns. False when the system thread
    // cannot be created (memory for its start included); the object is then
    // untouched and still the caller's.
    bool Start(bool autoDelete);

    // The stack reserved for the system thread, set before Start: what the
    // thread's work needs, not the system's default of several megabytes, so
    // that thousands of connection threads stay light. The sanitizers' builds
    // reserve kSanitizerStackFactor times as much (their frames are larger).
    static constexpr std::size_t kDefaultStackSize = 256 * 1024;
    void SetStackSize(std::size_t bytes) { m_nStackSize = bytes; }
    std::size_t StackSize() const; // what Start reserves, the sanitizers' factor included

    void SetRanCleanly(bool value);
    void SetFinished(bool value);

    // How system threads are created: a launcher runs body on a new thread and
    // returns true, or returns false when it cannot; the default one reserves
    // the thread's stack size (StackSize). Replaceable so that the
    // failure of thread creation can be exercised; an empty function restores the
    // default. Returns the launcher installed before.
    using Launcher = std::function<bool(std::function<void()> body)>;
    static Launcher SetLauncher(Launcher launcher);

private:
    // What the system thread and the object share. It lives apart from the object
    // so that the thread can announce its end (and learn that it must free the
    // object) without touching the object after its last access.
    struct Exit {
        std::mutex lock;
        std::condition_variable endedEvent; // signalled when ended is set
        // The start handshake lives here, not in the object: an auto-delete
        // thread may be done and gone before the thread that started it has
        // seen the signal. It is one flag that the starter waits on and the new
        // thread sets and signals, without the lock.
        std::atomic<bool> started{false};
        bool ended = false;         // the thread made its last access to the object
        bool deletePending = false; // the owner asked for deletion before that
    };

    static void Entry(KyThread* self, std::shared_ptr<Exit> exit);
    bool HasEnded();

    std::mutex m_flagsLock;          // guards the four flags below it, each access alone
    std::shared_ptr<Exit> m_hThread; // the system thread's side; empty until Start
    std::size_t m_nStackSize = kDefaultStackSize; // see SetStackSize
    bool m_bAutoDelete = false;                   // delete the object when Run returns
    bool m_bRanCleanly = false;                   // Run returned normally (false while it runs)
    bool m_bStopRequested = false;                // RequestStop was called; never cleared
    bool m_bFinished = false; // the work is complete; the thread counts as ended
};

// The deleter of a std::unique_ptr that owns a thread object: disposes of it
// through StopAndDelete (a stop request, the wait until it no longer runs, then
// its deletion, deferred to its system thread while that is on its way out).
struct KyThreadStopAndDelete {
    template <class Thread> void operator()(Thread* thread) const { thread->StopAndDelete(); }
};

// Makes a thread object of class Thread from args and starts it (Start's
// autoDelete): the running object, or nullptr when it cannot be made or started,
// for want of memory included (nothing is then left behind).
template <class Thread, class... Args> Thread* StartNewThread(bool autoDelete, Args&&... args) {
    std::unique_ptr<Thread> thread;
    try {
        thread = std::make_unique<Thread>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!thread->Start(autoDelete))
        return nullptr;
    return thread.release(); // it runs; with autoDelete it deletes itself
}
