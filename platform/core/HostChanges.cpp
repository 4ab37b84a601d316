// The host changes (see HostChanges.h): a file notice descriptor, a netlink
// socket and the host name's file, looked at together without waiting.
#include "platform/core/HostChanges.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace hostchanges {
namespace {

using Clock = std::chrono::steady_clock;

// Without notices, how often the count moves by itself.
constexpr std::chrono::seconds kUnwatchedLifetime{2};

constexpr std::array<const char*, 6> kWatchedFiles = {"/etc/hosts",       "/etc/nsswitch.conf",
                                                      "/etc/resolv.conf", "/etc/host.conf",
                                                      "/etc/hostname",    "/etc/services"};

class Notices {
public:
    // Opens the notices; false when any of them cannot be had (then nothing is
    // left open).
    bool Open() {
        m_files = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_links = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        m_hostName = ::open("/proc/sys/kernel/hostname", O_RDONLY | O_CLOEXEC);
        ::sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        const bool open = m_files >= 0 && m_links >= 0 && m_hostName >= 0 &&
                          ::inotify_add_watch(m_files, "/etc",
                                              IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                                  IN_DELETE_SELF | IN_MOVE_SELF) >= 0 &&
                          ::bind(m_links, reinterpret_cast<::sockaddr*>(&local), sizeof local) == 0;
        if (open) {
            WatchFiles();
            ReadLinks();
            ReadHostName(); // the change notice comes for changes after the first read
            return true;
        }
        for (int fd : {m_files, m_links, m_hostName})
            if (fd >= 0)
                ::close(fd);
        return false;
    }

    // Looks for notices, waiting at most waitMs (0: not at all), and counts a
    // change when there was one. The count.
    std::uint64_t Look(int waitMs) {
        std::array<::pollfd, 3> fds{
            {{m_files, POLLIN, 0}, {m_links, POLLIN, 0}, {m_hostName, POLLPRI | POLLERR, 0}}};
        if (::poll(fds.data(), fds.size(), waitMs) <= 0)
            return Count();
        std::lock_guard<std::mutex> hold(m_drainLock);
        // Another reader may have taken these notices meanwhile: each read below
        // never waits, and a change is counted once by whoever drains it.
        bool changed = false;
        if (fds[0].revents != 0)
            changed = DrainFiles() || changed;
        if (fds[1].revents != 0)
            changed = DrainLinks() || changed;
        if (fds[2].revents != 0)
            changed = ReadHostName() || changed;
        if (changed)
            m_count.fetch_add(1, std::memory_order_acq_rel);
        return Count();
    }

    std::uint64_t Count() const { return m_count.load(std::memory_order_acquire); }

private:
    // Reads every file notice; true when one concerns a watched file.
    bool DrainFiles() {
        bool changed = false;
        alignas(::inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_files, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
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

    static bool Concerns(const ::inotify_event& event) {
        if ((event.mask & IN_Q_OVERFLOW) != 0 || event.len == 0)
            return true; // notices lost, or about a watched file or the folder itself
        for (const char* path : kWatchedFiles)
            if (std::strcmp(std::strrchr(path, '/') + 1, event.name) == 0)
                return true;
        return false;
    }

    void WatchFiles() {
        for (const char* path : kWatchedFiles)
            ::inotify_add_watch(m_files, path,
                                IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF |
                                    IN_MOVE_SELF);
    }

    // Reads every interface notice; true when one changes what the own
    // addresses are made of: an address added or removed, an interface made or
    // removed, or one going up or down. (The kernel tells of other link
    // changes too, such as the carrier coming up, which change nothing here.)
    // Lost notices count as a change.
    bool DrainLinks() {
        bool changed = false;
        alignas(::nlmsghdr) char buffer[8192];
        for (;;) {
            const ssize_t n = ::recv(m_links, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                changed = Concerns(buffer, static_cast<std::size_t>(n)) || changed;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                changed = true; // overrun: some notices were lost
            return changed;
        }
    }

    // Learns which interfaces are up now, from a dump of them on the notice
    // socket (notices that come meanwhile are taken in too). Best effort: an
    // interface not learnt counts as changed at its first notice.
    void ReadLinks() {
        struct {
            ::nlmsghdr header;
            ::ifinfomsg link;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = RTM_GETLINK;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.link.ifi_family = AF_UNSPEC;
        if (::send(m_links, &request, sizeof request, 0) < 0)
            return;
        alignas(::nlmsghdr) char buffer[16384];
        for (bool done = false; !done;) {
            ::pollfd wait{m_links, POLLIN, 0};
            if (::poll(&wait, 1, 1000) <= 0)
                return;
            const ssize_t n = ::recv(m_links, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                return;
            std::size_t size = static_cast<std::size_t>(n);
            for (auto* h = reinterpret_cast<const ::nlmsghdr*>(buffer); NLMSG_OK(h, size);
                 h = NLMSG_NEXT(h, size))
                done = done || h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR;
            Concerns(buffer, static_cast<std::size_t>(n));
        }
    }

    bool Concerns(const char* data, std::size_t size) {
        bool changed = false;
        for (auto* h = reinterpret_cast<const ::nlmsghdr*>(data); NLMSG_OK(h, size);
             h = NLMSG_NEXT(h, size)) {
            if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR) {
                changed = true;
            } else if (h->nlmsg_type == RTM_NEWLINK || h->nlmsg_type == RTM_DELLINK) {
                if (h->nlmsg_len < NLMSG_LENGTH(sizeof(::ifinfomsg))) {
                    changed = true;
                    continue;
                }
                const auto* link = static_cast<const ::ifinfomsg*>(NLMSG_DATA(h));
                const bool up = h->nlmsg_type == RTM_NEWLINK && (link->ifi_flags & IFF_UP) != 0;
                const auto seen = m_linksUp.find(link->ifi_index);
                if (seen == m_linksUp.end() || seen->second != up)
                    changed = true;
                if (h->nlmsg_type == RTM_DELLINK)
                    m_linksUp.erase(link->ifi_index);
                else
                    m_linksUp[link->ifi_index] = up;
            }
        }
        return changed;
    }

    // The host name's file signals a change until it is read again; true when
    // the name differs from the one read before.
    bool ReadHostName() {
        char name[256];
        ::lseek(m_hostName, 0, SEEK_SET);
        ssize_t n;
        while ((n = ::read(m_hostName, name, sizeof name)) < 0 && errno == EINTR) {
        }
        const std::string now = n > 0 ? std::string(name, static_cast<std::size_t>(n)) : "";
        const bool changed = now != m_lastHostName;
        m_lastHostName = now;
        return changed;
    }

    int m_files = -1;
    int m_links = -1;
    int m_hostName = -1;
    std::string m_lastHostName;    // guarded by m_drainLock after Open
    std::map<int, bool> m_linksUp; // interface index -> up, as the notices told; m_drainLock
    std::mutex m_drainLock;        // one reader drains at a time
    std::atomic<std::uint64_t> m_count{1};
};

// Never destroyed, its descriptors kept for the life of the process. Null when
// the notices cannot be had.
Notices* TheNotices() {
    static Notices* const notices = [] {
        auto* made = new Notices;
        if (made->Open())
            return made;
        delete made;
        return static_cast<Notices*>(nullptr);
    }();
    return notices;
}

std::uint64_t Unwatched() {
    static const Clock::time_point start = Clock::now();
    return 1 + static_cast<std::uint64_t>((Clock::now() - start) / kUnwatchedLifetime);
}

} // namespace

std::uint64_t Generation() {
    Notices* notices = TheNotices();
    return notices ? notices->Look(0) : Unwatched();
}

std::uint64_t WaitForChangeAfter(std::uint64_t seen, std::chrono::milliseconds limit) {
    const Clock::time_point until = Clock::now() + limit;
    Notices* notices = TheNotices();
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        const std::uint64_t now =
            notices ? notices->Look(static_cast<int>(std::max<long long>(left, 0))) : Unwatched();
        if (now != seen || left <= 0)
            return now;
        if (!notices)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 50)));
    }
}

} // namespace hostchanges
