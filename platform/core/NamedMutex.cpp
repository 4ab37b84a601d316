// Named mutexes over lock files in the runtime folder. The per-name state is
// shared by every object of that name in the process: its own lock and
// condition say whether a holder of this process has the name, and one file
// descriptor carries the flock() that excludes the other processes.
#include "platform/core/NamedMutex.h"

#include "platform/core/MessageBox.h"
#include "platform/core/RuntimeFolder.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct NamedMutex::Shared {
    std::mutex lock;                  // guards the fields below
    std::condition_variable released; // signalled when the holder lets go
    bool held = false;                // a holder of this process has the name (or is taking it)
    const NamedMutex* holderObject = nullptr; // the object through which it is held
    std::thread::id holderThread;             // the thread that holds it
    int fd = -1;                              // the lock file, opened on first use
    pid_t fdOwner = 0;                        // the process that opened fd
};

namespace {

// A file name for the lock: letters, digits, '-' and '_' as they are, every
// other byte as %XX, so that no name can reach outside the runtime folder.
std::string LockFileName(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string file;
    for (const unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_') {
            file += static_cast<char>(c);
        } else {
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    return file + ".lock";
}

// After a fork the child inherits the parent's state and descriptor, but not
// its holds: the descriptor shares the parent's lock, so the child forgets both
// and opens its own. Under shared.lock.
void ForgetParentState(NamedMutex::Shared& shared) {
    if (shared.fdOwner == 0 || shared.fdOwner == getpid())
        return;
    shared.fd = -1;
    shared.fdOwner = 0;
    shared.held = false;
    shared.holderObject = nullptr;
}

// Why a lock file cannot be made: the system's code and a text for the report.
struct NoFile {
    int code = 0;
    std::string why;
};

// Opens the lock file of the name if this process has not; under shared.lock.
// False with the reason in failure when it cannot be made.
bool EnsureFile(NamedMutex::Shared& shared, const std::string& name, NoFile& failure) {
    if (shared.fd >= 0)
        return true;
    const std::string dir = locations::UsableRuntimeDir();
    if (dir.empty()) {
        failure = {ENOENT, "there is no private folder for its locks"};
        return false;
    }
    const std::string path = dir + "/" + LockFileName(name);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int code = errno;
        failure = {code, path + " cannot be made (" + std::strerror(code) + ")"};
        return false;
    }
    shared.fd = fd;
    shared.fdOwner = getpid();
    return true;
}

// The first lock file in this process that cannot be made is reported; the
// later ones have the same cause. Nobody waits for the box: the relay's
// threads take locks too. Not under a shared.lock.
void ReportNoFile(const std::string& name, const NoFile& failure) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true))
        return;
    MessageBoxWithoutWaiting(nullptr,
                             "Corvex cannot take its lock \"" + name + "\", as " + failure.why +
                                 ".  What needs the lock is not done.",
                             "Corvex", MB_ICONEXCLAMATION);
}

std::shared_ptr<NamedMutex::Shared> SharedFor(const std::string& name) {
    static std::mutex tableLock;
    static std::map<std::string, std::shared_ptr<NamedMutex::Shared>> table;
    std::lock_guard<std::mutex> hold(tableLock);
    auto& shared = table[name];
    if (!shared)
        shared = std::make_shared<NamedMutex::Shared>();
    return shared;
}

int Flock(int fd, int operation) {
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

NamedMutex::NamedMutex(std::string name) : m_name(std::move(name)), m_shared(SharedFor(m_name)) {}

NamedMutex::~NamedMutex() {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    ForgetParentState(*m_shared);
    if (m_shared->held && m_shared->holderObject == this) {
        Flock(m_shared->fd, LOCK_UN);
        m_shared->held = false;
        m_shared->holderObject = nullptr;
        m_shared->released.notify_all();
    }
}

NamedMutex::Attempt NamedMutex::Try() {
    Shared& s = *m_shared;
    NoFile failure;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        ForgetParentState(s);
        if (s.held)
            return Attempt::HeldElsewhere;
        if (EnsureFile(s, m_name, failure)) {
            if (Flock(s.fd, LOCK_EX | LOCK_NB) != 0)
                return Attempt::HeldElsewhere;
            s.held = true;
            s.holderObject = this;
            s.holderThread = std::this_thread::get_id();
            return Attempt::Taken;
        }
    }
    ReportNoFile(m_name, failure);
    return Attempt::NoLockFile;
}

void NamedMutex::lock() {
    Shared& s = *m_shared;
    NoFile failure;
    {
        std::unique_lock<std::mutex> hold(s.lock);
        ForgetParentState(s);
        if (s.held && s.holderThread == std::this_thread::get_id())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                    m_name); // this thread would wait for itself
        s.released.wait(hold, [&s] { return !s.held; });
        if (EnsureFile(s, m_name, failure)) {
            // Claim the name inside the process first, then wait for the other
            // processes without the local lock held, so that Try never waits.
            s.held = true;
            s.holderObject = this;
            s.holderThread = std::this_thread::get_id();
            const int fd = s.fd;
            hold.unlock();
            if (Flock(fd, LOCK_EX) == 0)
                return;
            const int code = errno;
            failure = {code,
                       "its lock file cannot be locked (" + std::string(std::strerror(code)) + ")"};
            hold.lock();
            s.held = false;
            s.holderObject = nullptr;
            s.released.notify_all();
        }
    }
    ReportNoFile(m_name, failure);
    throw NoLockFile(failure.code, std::generic_category(), m_name);
}

bool NamedMutex::unlock() {
    Shared& s = *m_shared;
    std::lock_guard<std::mutex> hold(s.lock);
    ForgetParentState(s);
    if (!s.held || s.holderObject != this || s.holderThread != std::this_thread::get_id())
        return false;
    Flock(s.fd, LOCK_UN);
    s.held = false;
    s.holderObject = nullptr;
    s.released.notify_all();
    return true;
}

bool NamedMutex::IsLocked() const {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    return m_shared->held && m_shared->holderObject == this;
}

NamedMutexLock::NamedMutexLock(NamedMutex& mutex) : m_hold(mutex, std::defer_lock) {
    try {
        m_hold.lock();
    } catch (const NamedMutex::NoLockFile&) {
        // Reported by the mutex; Held() is false.
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::resource_deadlock_would_occur)
            throw;
        m_underOuterHold = true;
    }
}
