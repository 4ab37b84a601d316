// Named mutexes: one lock per name for every process of this user, and for
// every holder inside one process.
//
// A name is a lock file in the runtime folder (locations::UsableRuntimeDir()), held
// with flock(), plus a lock local to the process, so that two holders in one
// process exclude each other as two processes do. The lock is not re-entrant:
// a holder that takes it again is refused. The system drops a process's file
// locks when the process ends, so a holder that dies releases its locks.
//
// A NamedMutex object may be shared between threads: whichever thread takes it
// holds it until that thread unlocks. The object is created not owned and
// releases the lock on destruction if one of its holders still has it.
#pragma once

#include <memory>
#include <string>
#include <thread>

class NamedMutex {
public:
    explicit NamedMutex(std::string name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    const std::string& Name() const { return m_name; }

    // Takes the lock if nobody holds it, without waiting. False when another
    // process or another holder in this process has it, or when the lock file
    // cannot be made.
    bool TryLock();

    // Whether the lock file can be made, so that a refused TryLock means that
    // somebody holds the lock (and not that there is nowhere to keep it).
    bool Usable();

    // Takes the lock, waiting as long as it takes. False only when the lock
    // file cannot be made, or when the calling thread holds it already
    // (waiting would never end).
    bool Lock();

    // Releases the lock if the calling thread holds it through this object.
    // Returns whether it did.
    bool Unlock();

    // Whether this object's lock is held (by any of its threads).
    bool IsLocked() const;

    struct Shared; // the per-name state every object of that name shares

private:
    std::string m_name;
    std::shared_ptr<Shared> m_shared;
};

// Holds a NamedMutex for a scope: Lock() on construction, Unlock() at the end.
class NamedMutexLock {
public:
    explicit NamedMutexLock(NamedMutex& mutex) : m_mutex(mutex), m_held(mutex.Lock()) {}
    ~NamedMutexLock() {
        if (m_held)
            m_mutex.Unlock();
    }
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;

    bool Held() const { return m_held; } // false when the lock could not be taken

private:
    NamedMutex& m_mutex;
    bool m_held;
};
