// The per-user window directory: this process's answering socket and the
// search of the other processes' windows. See detail/WindowDirectory.h.
#include "platform/ui/detail/WindowDirectory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/core/RuntimeFolder.h"
#include "platform/core/WriteAll.h"
#include "platform/ui/UiCore.h"
#include "platform/ui/WindowApi.h"
#include "platform/ui/detail/WindowRecord.h"

namespace ui::directory {
namespace {

constexpr int kTimeoutMs = 2000;           // for one request in all, either side
constexpr std::size_t kMaxPeers = 64;      // peers served at once; a newer one ends the oldest
constexpr std::size_t kMaxRequest = 65536; // bytes of one request

// listenFd doubles as the running flag: below 0 means stopped, which is what Start and Stop test.
struct Server {
    int listenFd = -1;
    // Nothing is written to this pipe; closing its write end is the signal that ends Serve.
    int wakeRead = -1;
    int wakeWrite = -1;
    std::string path;
    std::thread thread;
};

Server server; // started and stopped on the user-interface thread

// The folder of the sockets; empty when there is no usable runtime folder.
std::string Folder() {
    const std::string runtime = locations::UsableRuntimeDir();
    return runtime.empty() ? std::string() : runtime + "/windows";
}

// Makes the folder (and the runtime folder) exist, belong to us and be closed
// to everyone else. false when it belongs to someone else.
bool SafeFolder(const std::string& path) {
    // An existing folder is accepted here, because the checks below decide whether it may be used.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place fails the directory
    // test even when it points to a folder of ours.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Any group or other bit counts: 0755 & 0077 leaves 0055, so that folder is narrowed to 0700.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

// False when the path and its terminating zero do not fit into sun_path; a cut path would name a
// different socket.
bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The kernel supplies this user ID, not the peer. Serve and Connect both ask before any data is
// exchanged.
bool PeerIsUs(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 &&
           cred.uid == ::geteuid();
}

using Clock = std::chrono::steady_clock;

// Milliseconds from now until deadline, at least 0, rounded up.
int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads until the end, within the time limit for the whole reply (not for each
// byte, so a peer that trickles cannot stretch it).
std::string ReadReply(int fd) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    std::string data;
    char buffer[1024];
    while (data.size() < kMaxRequest) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, std::size_t(n));
    }
    return data;
}

// Class names and titles travel with tabs, newlines and backslashes escaped.
std::string Escape(const std::string& text) {
    // Tabs separate the fields and newlines end the entries of a LIST answer, so neither may
    // appear raw in a name or title.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The backslash consumes the character after it, so an escaped backslash followed by t
        // gives a backslash and a t, not a tab. A lone backslash at the end is kept.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Works on the copy that PublishedWindows returns, so the answering thread never touches the
// window records here.
bool Published(unsigned long id) {
    for (const TopLevelEntry& e : PublishedWindows())
        if (reinterpret_cast<std::uintptr_t>(e.handle) == id)
            return true;
    return false;
}

// Runs on the answering thread. For "SHOW 65537 5" the verb is read first, then the id, which must
// be a published window, and only then the arguments that belong to the verb.
std::string Answer(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "LIST") {
        std::string out;
        for (const TopLevelEntry& e : PublishedWindows())
            out += std::to_string(reinterpret_cast<std::uintptr_t>(e.handle)) + "\t" +
                   Escape(e.className) + "\t" + Escape(e.title) + "\n";
        return out;
    }
    unsigned long id = 0;
    in >> id;
    if (!in || !Published(id))
        return "NO\n";
    const HWND hwnd = reinterpret_cast<HWND>(std::uintptr_t(id));
    if (verb == "POST") {
        unsigned long long message = 0, wParam = 0;
        long long lParam = 0;
        in >> message >> wParam >> lParam;
        // Only the program's own messages may come from outside.
        if (!in || !(message == WM_NULL || (message >= WM_USER && message < WM_APP)))
            return "NO\n";
        return ::PostMessage(hwnd, UINT(message), WPARAM(wParam), LPARAM(lParam)) ? "OK\n" : "NO\n";
    }
    if (verb == "SHOW") {
        int command = -1;
        in >> command;
        if (!in || !(command == SW_RESTORE || command == SW_SHOW || command == SW_SHOWNORMAL))
            return "NO\n";
        // OK means only that core::Post took the task; the result of ShowWindow is dropped. The
        // values are captured by copy, so the task does not depend on this call's locals.
        return core::Post([hwnd, command] { ::ShowWindow(hwnd, command); }) ? "OK\n" : "NO\n";
    }
    if (verb == "FRONT")
        return core::Post([hwnd] { ::SetForegroundWindow(hwnd); }) ? "OK\n" : "NO\n";
    return "NO\n";
}

// One peer being served: its socket, when its time is up, and its request so far.
struct Peer {
    int fd;
    Clock::time_point deadline;
    std::string request;
};

// Reads what the peer has sent; answers a whole line. False when the peer is
// done with (answered, gone, or over the size of a request): it is closed then.
bool ServePeer(Peer& peer) {
    char buffer[1024];
    const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    if (n <= 0)
        return false;
    peer.request.append(buffer, std::size_t(n));
    const auto end = peer.request.find('\n');
    if (end != std::string::npos) {
        SendAll(peer.fd, Answer(peer.request.substr(0, end)));
        return false;
    }
    return peer.request.size() < kMaxRequest;
}

// Serves every peer at once, each within its own time limit from its accept:
// a peer that trickles or says nothing holds up no one else, and is closed
// when its time is up.
void Serve(int listenFd, int wakeFd) {
    std::vector<Peer> peers;
    const auto closeAll = [&] {
        for (const Peer& peer : peers)
            ::close(peer.fd);
    };
    for (;;) {
        const Clock::time_point now = Clock::now();
        std::erase_if(peers, [&](const Peer& peer) {
            if (peer.deadline > now)
                return false;
            ::close(peer.fd);
            return true;
        });
        int wait = -1;
        for (const Peer& peer : peers) {
            const int left = MillisecondsUntil(peer.deadline);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        std::vector<pollfd> fds = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        for (const Peer& peer : peers)
            fds.push_back({peer.fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[1].revents & (POLLIN | POLLHUP))) {
            closeAll();
            return;
        }
        // The peers first, by their place in fds, before the list changes.
        std::vector<Peer> staying;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (fds[i + 2].revents == 0 || ServePeer(peers[i]))
                staying.push_back(std::move(peers[i]));
            else
                ::close(peers[i].fd);
        }
        peers.swap(staying);
        if (!(fds[0].revents & POLLIN))
            continue;
        const int peer = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0)
            continue;
        // Anyone but this user is closed on without a word.
        if (!PeerIsUs(peer)) {
            ::close(peer);
            continue;
        }
        if (peers.size() >= kMaxPeers) {
            ::close(peers.front().fd); // the oldest, whose time is nearest its end
            peers.erase(peers.begin());
        }
        peers.push_back({peer, Clock::now() + std::chrono::milliseconds(kTimeoutMs), {}});
    }
}

// Connects to a socket of the folder whose owner is this user; -1 otherwise.
int Connect(const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !PeerIsUs(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string Request(const std::string& path, const std::string& line) {
    const int fd = Connect(path);
    if (fd < 0)
        return {};
    std::string reply;
    if (SendAll(fd, line))
        reply = ReadReply(fd);
    ::close(fd);
    return reply;
}

bool Ok(const std::string& reply) {
    return reply.rfind("OK", 0) == 0;
}

// A socket left behind by a process of ours that has ended is removed, so the
// folder does not fill up with dead entries.
void RemoveIfStale(const std::string& path) {
    const auto slash = path.rfind('/');
    // Cuts the folder and the five characters of ".sock": "/windows/1234.sock" gives "1234".
    const std::string name = path.substr(slash + 1, path.size() - slash - 1 - 5);
    // At most nine digits, so the number fits a 32-bit pid_t and stol cannot overflow.
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
        return;
    const pid_t pid = pid_t(std::stol(name));
    // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH proves it is
    // gone; EPERM, for instance, means it runs under another user.
    if (::kill(pid, 0) == 0 || errno != ESRCH)
        return;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
        ::unlink(path.c_str());
}

} // namespace

bool Start() {
    if (server.listenFd >= 0)
        return true;
    const std::string runtime = locations::UsableRuntimeDir();
    const std::string folder = runtime + "/windows";
    if (runtime.empty() || !SafeFolder(runtime) || !SafeFolder(folder))
        return false;
    const std::string path = folder + "/" + std::to_string(::getpid()) + ".sock";
    sockaddr_un address;
    if (!FillAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::unlink(path.c_str()); // a socket left by an earlier process of this ID
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    server.listenFd = fd;
    server.wakeRead = wake[0];
    server.wakeWrite = wake[1];
    server.path = path;
    server.thread = std::thread(Serve, fd, wake[0]);
    return true;
}

void Stop() {
    if (server.listenFd < 0)
        return;
    ::close(server.wakeWrite);
    // The thread must have ended before the descriptors it polls are closed; otherwise it could
    // poll a number already reused for something else.
    server.thread.join();
    ::close(server.wakeRead);
    ::close(server.listenFd);
    ::unlink(server.path.c_str());
    // Clears the path too, so OwnSocket returns "" and Start can run again.
    server = Server{};
}

std::string OwnSocket() {
    return server.path;
}

HWND Find(const char* className, const char* title) {
    const std::string folder = Folder();
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return nullptr;
    // The names are collected first, so removing stale sockets below does not change a folder that
    // is still being read.
    std::vector<std::string> sockets;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0)
            sockets.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    const bool anyClass = !className || !*className;
    for (const std::string& path : sockets) {
        if (path == server.path)
            continue;
        // If this removes the socket, the request below fails to connect and its empty reply
        // yields no lines.
        RemoveIfStale(path);
        const std::string reply = Request(path, "LIST\n");
        std::istringstream lines(reply);
        std::string line;
        while (std::getline(lines, line)) {
            const auto tab1 = line.find('\t');
            // In "65537<TAB>Edit<TAB>Notes" tab1 is 5 and tab2 is 10, so the class is the 4
            // characters from 6 and the title starts at 11. A line with fewer than two tabs is
            // passed over.
            const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
            if (tab2 == std::string::npos)
                continue;
            const std::string cls = Unescape(line.substr(tab1 + 1, tab2 - tab1 - 1));
            const std::string text = Unescape(line.substr(tab2 + 1));
            if (!anyClass && ::strcasecmp(cls.c_str(), className) != 0)
                continue;
            // An empty title is not a wildcard: it matches only untitled windows.
            if (title && text != title)
                continue;
            HWND found = nullptr;
            const unsigned long id = std::stoul(line.substr(0, tab1));
            // The lambda fills found and reads locals by reference, so this relies on core::Call
            // returning only after it has run. The handle is handed out with its remote fields
            // already set.
            core::Call([&] {
                WindowRecord* r = NewRecord(WindowKind::Remote, cls);
                r->remoteSocket = path;
                r->remoteId = id;
                r->remoteTitle = text;
                found = r->handle;
            });
            return found;
        }
    }
    return nullptr;
}

bool Post(const RemoteAddress& remote, UINT message, WPARAM wParam, LPARAM lParam) {
    // The same range that Answer enforces, tested here first so that a refused message costs no
    // connection.
    if (!(message == WM_NULL || (message >= WM_USER && message < WM_APP)))
        return false;
    return Ok(Request(remote.socket, "POST " + std::to_string(remote.id) + " " +
                                         std::to_string(message) + " " + std::to_string(wParam) +
                                         " " + std::to_string(lParam) + "\n"));
}

// The command is not checked here; the answering process replies NO to one it does not accept,
// which gives false.
bool Show(const RemoteAddress& remote, int command) {
    return Ok(Request(remote.socket,
                      "SHOW " + std::to_string(remote.id) + " " + std::to_string(command) + "\n"));
}

bool Front(const RemoteAddress& remote) {
    return Ok(Request(remote.socket, "FRONT " + std::to_string(remote.id) + "\n"));
}

} // namespace ui::directory
