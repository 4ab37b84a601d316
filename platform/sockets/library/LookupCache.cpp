// The look-up cache (see LookupCache.h). Each use first checks what the answers
// depend on: the files (the system's notices of their changes, read without
// waiting; where those cannot be had, their identity and modification times),
// the host name, and, for the machine's own name, the kernel's notices of
// interface and address changes on a netlink socket of our own. Any change
// empties what depends on it.
#include "platform/sockets/library/LookupCache.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

namespace wslib {
namespace {

using Clock = std::chrono::steady_clock;

// How long an answer is kept at most: name servers may change their answers
// without anything on this machine changing.
constexpr std::chrono::seconds kLifetime{2};
// Entries kept at most; past that the cache starts again empty.
constexpr std::size_t kMostEntries = 4096;

// The files whose change may change an answer.
constexpr std::array<const char*, 5> kWatchedFiles = {
    "/etc/hosts", "/etc/services", "/etc/nsswitch.conf", "/etc/resolv.conf", "/etc/host.conf"};

// What identifies one state of a file: absent, or its device, inode, size and
// modification time.
struct FileState {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeSec = 0;
    long mtimeNsec = 0;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const char* path) {
    struct stat st {};
    FileState state;
    if (::stat(path, &st) != 0)
        return state;
    state.present = true;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.mtimeSec = st.st_mtim.tv_sec;
    state.mtimeNsec = st.st_mtim.tv_nsec;
    return state;
}

// Where the system tells of changes to the watched files: a watch on each file
// (edited in place) and on their folders (a file replaced, made or removed).
class FileNotices {
public:
    // Opens the notices; false when the system gives none (then nothing is watched).
    bool Open() {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return false;
        if (::inotify_add_watch(m_fd, "/etc",
                                IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                    IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        WatchFiles();
        return true;
    }

    // Reads every notice that has come in; true when one concerns a watched file,
    // or when notices may have been lost.
    bool Changed() {
        bool changed = false;
        alignas(::inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    changed = true;
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const ::inotify_event*>(buffer + at);
                changed = changed || Concerns(*event);
                at += static_cast<ssize_t>(sizeof(::inotify_event) + event->len);
            }
        }
        if (changed)
            WatchFiles(); // a replaced file is a new file to watch
        return changed;
    }

private:
    // A notice on a file itself, or on the folder about one of the file names.
    static bool Concerns(const ::inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW)
            return true;
        if (event.len == 0)
            return true; // about a watched file, or the folder itself
        for (const char* path : kWatchedFiles)
            if (std::strcmp(std::strrchr(path, '/') + 1, event.name) == 0)
                return true;
        return false;
    }

    void WatchFiles() {
        for (const char* path : kWatchedFiles)
            ::inotify_add_watch(
                m_fd, path, IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF);
    }

    int m_fd = -1; // kept for the life of the process
};

template <typename Answer> struct Entry {
    Answer answer;
    Clock::time_point kept;
    bool ownName = false; // depends on the interfaces
};

class Cache {
public:
    // Brings the cache up to date with the machine: empties it after any change.
    // Call under m_lock.
    void Check(bool ownName) {
        if (m_noticesState == Notices::NotOpened)
            m_noticesState = m_fileNotices.Open() ? Notices::Open : Notices::Unavailable;
        bool changed = false;
        if (m_noticesState == Notices::Open) {
            changed = m_fileNotices.Changed();
        } else {
            for (std::size_t i = 0; i < kWatchedFiles.size(); ++i) {
                const FileState now = StateOf(kWatchedFiles[i]);
                if (!(now == m_files[i])) {
                    m_files[i] = now;
                    changed = true;
                }
            }
        }
        ::utsname names{};
        const std::string hostName = ::uname(&names) == 0 ? names.nodename : "";
        if (hostName != m_hostName) {
            m_hostName = hostName;
            changed = true;
        }
        if (changed) {
            m_hosts.clear();
            m_services.clear();
            ++m_generation;
        }
        // Only the answers for the machine's own name depend on the interfaces;
        // the notices wait in their socket until such a look-up reads them.
        if (ownName && InterfacesChanged()) {
            DropOwnNames();
            ++m_generation;
        }
    }

    // Counts the changes seen so far: an answer looked up before a change must
    // not be kept after it.
    std::uint64_t Generation() const { return m_generation; }

    bool OwnNamesKept() const { return m_notices >= 0; }

    template <typename Answer>
    bool Find(std::map<std::string, Entry<Answer>>& table, const std::string& key, Answer& answer) {
        const auto it = table.find(key);
        if (it == table.end())
            return false;
        if (Clock::now() - it->second.kept > kLifetime) {
            table.erase(it);
            return false;
        }
        answer = it->second.answer;
        return true;
    }

    template <typename Answer>
    void Keep(std::map<std::string, Entry<Answer>>& table, const std::string& key,
              const Answer& answer, bool ownName) {
        if (table.size() >= kMostEntries)
            table.clear();
        table[key] = Entry<Answer>{answer, Clock::now(), ownName};
    }

    std::mutex m_lock;
    std::map<std::string, Entry<CachedHost>> m_hosts;
    std::map<std::string, Entry<CachedService>> m_services;

private:
    // Reads every notice that has come in; true when there was one, or when
    // notices may have been lost. Opens the notice socket on first use.
    bool InterfacesChanged() {
        if (m_notices == -2)
            OpenNotices();
        if (m_notices < 0)
            return true;
        bool changed = false;
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::recv(m_notices, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                changed = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                changed = true; // overrun (ENOBUFS): some notices were lost
            return changed;
        }
    }

    void OpenNotices() {
        m_notices = -1;
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0)
            return;
        ::sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
        if (::bind(fd, reinterpret_cast<::sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return;
        }
        m_notices = fd; // kept for the life of the process
    }

    void DropOwnNames() {
        for (auto it = m_hosts.begin(); it != m_hosts.end();)
            it = it->second.ownName ? m_hosts.erase(it) : std::next(it);
    }

    enum class Notices { NotOpened, Open, Unavailable };
    Notices m_noticesState = Notices::NotOpened;
    FileNotices m_fileNotices;
    std::array<FileState, kWatchedFiles.size()> m_files{}; // without notices: what was seen
    std::string m_hostName;
    std::uint64_t m_generation = 0;
    int m_notices = -2; // the notice socket; -2 not opened yet, -1 none to be had
};

// The generation the calling thread's last Find saw; its next Keep is dropped
// when the machine changed in between.
thread_local std::uint64_t t_seen = 0;

// Never destroyed: look-ups may run on threads that outlive static objects.
Cache& TheCache() {
    static Cache* const cache = new Cache;
    return *cache;
}

} // namespace

bool FindHost(const std::string& key, HostKind kind, CachedHost& answer) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.m_lock);
    cache.Check(kind == HostKind::OwnName);
    t_seen = cache.Generation();
    if (kind == HostKind::OwnName && !cache.OwnNamesKept())
        return false;
    return cache.Find(cache.m_hosts, key, answer);
}

void KeepHost(const std::string& key, HostKind kind, const CachedHost& answer) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.m_lock);
    cache.Check(kind == HostKind::OwnName);
    if (cache.Generation() != t_seen || (kind == HostKind::OwnName && !cache.OwnNamesKept()))
        return;
    cache.Keep(cache.m_hosts, key, answer, kind == HostKind::OwnName);
}

bool FindService(const std::string& key, CachedService& answer) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.m_lock);
    cache.Check(false);
    t_seen = cache.Generation();
    return cache.Find(cache.m_services, key, answer);
}

void KeepService(const std::string& key, const CachedService& answer) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.m_lock);
    cache.Check(false);
    if (cache.Generation() != t_seen)
        return;
    cache.Keep(cache.m_services, key, answer, false);
}

} // namespace wslib
