// Named mutexes: one lock per name for every process of this user, and for
// every holder inside one process.
//
// A name is a lock file in the runtime folder (locations::UsableRuntimeDir()), held
// with flock(), plus a lock local to the process, so that two holders in one
// process exclude each other as two processes do. The lock is not re-entrant:
// a holder that takes it again is refused. The system drops a process's file
// locks when the process ends, so a holder that dies releases its locks.
//
// NamedMutex has the standard lock interface (lock, try_lock, unlock), so that
// std::unique_lock, std::lock_guard and std::scoped_lock hold it for a scope.
// A lock file that cannot be made (no runtime folder we may use, a folder we
// may not write) is never taken for "nobody holds it": lock throws and the try
// calls fail, so whatever needed the lock is refused, and the first such
// failure in the process is reported in a message box that nobody waits for
// (one line on standard error where boxes go there).
//
// A NamedMutex object may be shared between threads: whichever thread takes it
// holds it until that thread unlocks. The object is created not owned and
// releases the lock on destruction if one of its holders still has it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

class NamedMutex {
public:
    // What a Try came to.
    enum class Attempt {
        Taken,         // the caller holds the lock now
        HeldElsewhere, // another process or another holder in this process has it
        NoLockFile,    // the lock file cannot be made (reported): nobody can hold it
    };

    // What lock throws when the lock file cannot be made or locked; the code is
    // the system's reason (ENOENT when there is no runtime folder at all).
    class NoLockFile : public std::system_error {
    public:
        using std::system_error::system_error;
    };

    explicit NamedMutex(std::string name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    const std::string& Name() const { return m_name; }

    // Takes the lock if nobody holds it, without waiting, and says why not
    // otherwise: the single-instance check must tell "running already" from
    // "nowhere to keep the lock". A holder in this process (the calling thread
    // included) counts as held elsewhere.
    Attempt Try();

    // Takes the lock, waiting as long as it takes. Throws NoLockFile when the
    // lock file cannot be made or locked (reported), and std::system_error with
    // std::errc::resource_deadlock_would_occur when the calling thread holds the
    // name already (waiting would never end).
    void lock();

    // Try, true when it took the lock.
    bool try_lock() { return Try() == Attempt::Taken; }

    // Releases the lock if the calling thread holds it through this object.
    // Returns whether it did.
    bool unlock();

    // Whether this object's lock is held (by any of its threads).
    bool IsLocked() const;

    struct Shared; // the per-name state every object of that name shares

private:
    std::string m_name;
    std::shared_ptr<Shared> m_shared;
};

// Holds a NamedMutex for a scope, for code that goes on under a hold its
// thread has already: a thread that holds the name goes on under that hold
// (Held() true; the end of this scope releases nothing). Held() is false only
// when the lock file cannot be made: that has been reported, and the caller
// refuses what needed the lock.
class NamedMutexLock {
public:
    explicit NamedMutexLock(NamedMutex& mutex);
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;

    bool Held() const { return m_hold.owns_lock() || m_underOuterHold; }

private:
    std::unique_lock<NamedMutex> m_hold; // owns the lock when this scope took it
    bool m_underOuterHold = false;       // the thread held the name already
};
