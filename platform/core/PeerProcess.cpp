// The look-up of the program behind a connection: the socket's inode from the
// kernel's socket diagnostics or the socket tables, then the descriptors of
// this user's processes (see PeerProcess.h).
#include "platform/core/PeerProcess.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Inode = unsigned long long;

// The connecting end of a connection as the kernel lists it.
struct FoundEnd {
    Inode inode = 0; // its socket; 0 when no descriptor holds it (or it is not there)
    uid_t owner = 0; // the user the socket belongs to
};

// Closes a stdio stream or a folder stream at the end of a scope.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
using Folder = std::unique_ptr<DIR, FolderCloser>;

// Reads the next line of file into buffer, without its line end. A line longer
// than the buffer is cut and the rest of it skipped, so no line takes more
// memory than the buffer. False at the end of the file.
bool NextLine(std::FILE* file, char* buffer, int size) {
    if (!std::fgets(buffer, size, file))
        return false;
    const std::size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[length - 1] = '\0';
    } else {
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
    }
    return true;
}

// An IPv4 address as the socket tables print it: the 32-bit word of the
// address in network byte order, printed as a number of this machine.
bool TableWord(const std::string& dotted, std::uint32_t& word) {
    in_addr address{};
    if (dotted.empty() || ::inet_pton(AF_INET, dotted.c_str(), &address) != 1)
        return false;
    word = address.s_addr;
    return true;
}

struct WantedEnds {
    std::uint32_t peer = 0; // the connecting end's address, as a table word
    std::uint16_t peerPort = 0;
    std::uint32_t locals[2] = {}; // the addresses it may have connected to
    std::size_t localCount = 0;
    std::uint16_t localPort = 0;

    bool IsLocal(std::uint32_t address) const {
        for (std::size_t i = 0; i < localCount; ++i)
            if (locals[i] == address)
                return true;
        return false;
    }
};

// One end of a line of /proc/net/tcp6 ("<32 hex digits>:<port>") as an IPv4
// address, when it is one written in IPv6 form (::ffff:a.b.c.d).
bool MappedEnd(const char* text, std::uint32_t& word, unsigned& port) {
    char hex[33];
    if (std::sscanf(text, "%32[0-9A-Fa-f]:%X", hex, &port) != 2 || std::strlen(hex) != 32)
        return false;
    std::uint32_t words[4];
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::memcpy(part, hex + 8 * i, 8);
        part[8] = '\0';
        words[i] = static_cast<std::uint32_t>(std::strtoul(part, nullptr, 16));
    }
    if (words[0] != 0 || words[1] != 0 || words[2] != htonl(0x0000FFFF))
        return false;
    word = words[3];
    return true;
}

// The connecting end in one socket table; its inode is 0 when it is not there
// (or its socket is no longer held by any descriptor, which the table shows as
// inode 0).
FoundEnd FindInTable(const char* path, bool sixTable, const WantedEnds& wanted) {
    File table(std::fopen(path, "re"));
    if (!table)
        return FoundEnd{};
    char line[512];
    NextLine(table.get(), line, sizeof line); // the heading
    while (NextLine(table.get(), line, sizeof line)) {
        char localText[64], remoteText[64];
        Inode inode = 0;
        unsigned long owner = 0;
        // sl local remote st tx:rx tr:when retransmits uid timeout inode
        if (std::sscanf(line, " %*s %63s %63s %*s %*s %*s %*s %lu %*s %llu", localText, remoteText,
                        &owner, &inode) != 4 ||
            inode == 0)
            continue;
        std::uint32_t local = 0, remote = 0;
        unsigned localPort = 0, remotePort = 0;
        if (sixTable) {
            if (!MappedEnd(localText, local, localPort) ||
                !MappedEnd(remoteText, remote, remotePort))
                continue;
        } else if (std::sscanf(localText, "%8" SCNx32 ":%X", &local, &localPort) != 2 ||
                   std::sscanf(remoteText, "%8" SCNx32 ":%X", &remote, &remotePort) != 2) {
            continue;
        }
        // The connecting end's own address is its "local" one in the table.
        if (local == wanted.peer && localPort == wanted.peerPort &&
            remotePort == wanted.localPort && wanted.IsLocal(remote))
            return FoundEnd{inode, static_cast<uid_t>(owner)};
    }
    return FoundEnd{};
}

enum class Query {
    Answered,    // the kernel answered; the inode is 0 when it knows no such connection
    Unavailable, // no socket diagnostics here: read the tables
};

// Asks the kernel's socket diagnostics for the one TCP connection from
// peer:peerPort to local:localPort. The kernel finds it in its table of
// connections at once, an IPv6 socket's IPv4 connection included (a listing
// of all sockets instead walks a table sized for the machine's memory, and
// takes milliseconds even when it is nearly empty).
Query AskKernel(std::uint32_t peer, std::uint16_t peerPort, std::uint32_t local,
                std::uint16_t localPort, FoundEnd& found) {
    found = FoundEnd{};
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return Query::Unavailable;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    inet_diag_req_v2& request = message.request;
    request.sdiag_family = AF_INET;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0u;
    request.id.idiag_sport = htons(peerPort);
    request.id.idiag_dport = htons(localPort);
    request.id.idiag_src[0] = peer;
    request.id.idiag_dst[0] = local;
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof message))
        return Query::Unavailable;

    alignas(nlmsghdr) char buffer[8192];
    ssize_t got;
    do {
        got = ::recv(fd, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); got > 0 && NLMSG_OK(header, got);
         header = NLMSG_NEXT(header, got)) {
        if (header->nlmsg_type == NLMSG_ERROR &&
            header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
            return error->error == -ENOENT ? Query::Answered : Query::Unavailable;
        }
        if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            // 0 for an end that waits out its close: no descriptor holds it.
            const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            found = FoundEnd{answer->idiag_inode, static_cast<uid_t>(answer->idiag_uid)};
            return Query::Answered;
        }
    }
    return Query::Unavailable;
}

// The real user id of process pid from its status file; false when it cannot
// be read (the process has gone, or is not ours to read).
bool RealUser(const std::string& processFolder, uid_t& user) {
    File status(std::fopen((processFolder + "/status").c_str(), "re"));
    if (!status)
        return false;
    char line[256];
    while (NextLine(status.get(), line, sizeof line)) {
        unsigned long real = 0;
        if (std::sscanf(line, "Uid: %lu", &real) == 1) {
            user = static_cast<uid_t>(real);
            return true;
        }
    }
    return false;
}

// Whether a descriptor of the process whose folder is processFolder is the
// socket link; each descriptor looked at is taken from budget.
bool HoldsSocket(const std::string& processFolder, const std::string& link, std::size_t& budget) {
    Folder descriptors(::opendir((processFolder + "/fd").c_str()));
    if (!descriptors)
        return false; // not ours to read, or gone
    const int folderFd = ::dirfd(descriptors.get());
    char target[64];
    while (budget > 0) {
        const dirent* entry = ::readdir(descriptors.get());
        if (!entry)
            return false;
        if (entry->d_name[0] == '.')
            continue;
        --budget;
        const ssize_t n = ::readlinkat(folderFd, entry->d_name, target, sizeof target);
        if (n == static_cast<ssize_t>(link.size()) &&
            std::memcmp(target, link.data(), link.size()) == 0)
            return true;
    }
    return false;
}

// The command name of the process, without its line end; empty when unreadable.
std::string CommandName(const std::string& processFolder) {
    File comm(std::fopen((processFolder + "/comm").c_str(), "re"));
    if (!comm)
        return std::string();
    char name[64];
    if (!NextLine(comm.get(), name, sizeof name))
        return std::string();
    return name;
}

// Whether process pid holds the socket link and is one of this user's. The
// descriptors are looked at first: another user's cannot be read at all,
// which costs less than reading its status.
bool IsHolder(pid_t pid, const std::string& link, uid_t me, std::size_t& budget) {
    const std::string folder = "/proc/" + std::to_string(pid);
    uid_t user = 0;
    return HoldsSocket(folder, link, budget) && RealUser(folder, user) && user == me;
}

// The processes listed in /proc, newest first (highest number first, which is
// the newest until the numbers wrap around): a mail program that sends one
// message and ends is among the newest, and is looked at before it ends. At
// most limit of them.
std::vector<pid_t> ProcessesNewestFirst(std::size_t limit) {
    std::vector<pid_t> processes;
    Folder folder(::opendir("/proc"));
    if (!folder)
        return processes;
    // Every entry is read: /proc lists the oldest first, and the newest are
    // the ones to keep.
    while (const dirent* entry = ::readdir(folder.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0')
            processes.push_back(static_cast<pid_t>(pid));
    }
    std::sort(processes.begin(), processes.end(), std::greater<pid_t>());
    if (processes.size() > limit)
        processes.resize(limit);
    return processes;
}

// The inode of a socket that listens on TCP port (any address) in one socket
// table; 0 when none does.
Inode FindListenerInTable(const char* path, std::uint16_t port) {
    File table(std::fopen(path, "re"));
    if (!table)
        return 0;
    constexpr unsigned kListenState = 0x0A;
    char line[512];
    NextLine(table.get(), line, sizeof line); // the heading
    while (NextLine(table.get(), line, sizeof line)) {
        unsigned localPort = 0, state = 0;
        Inode inode = 0;
        // sl local remote st tx:rx tr:when retransmits uid timeout inode
        if (std::sscanf(line, " %*s %*[0-9A-Fa-f]:%X %*s %X %*s %*s %*s %*s %*s %llu", &localPort,
                        &state, &inode) == 3 &&
            state == kListenState && localPort == port && inode != 0)
            return inode;
    }
    return 0;
}

// The connecting end of socket, from the kernel's socket diagnostics or (where
// they are not available, or search says so) the socket tables. False when it
// is not there or no descriptor holds it.
bool FindConnectingEnd(const PeerSocket& socket, PeerProcessFinder::SocketSearch search,
                       FoundEnd& found) {
    found = FoundEnd{};
    WantedEnds wanted;
    if (!TableWord(socket.peerAddress, wanted.peer))
        return false;
    wanted.peerPort = socket.peerPort;
    wanted.localPort = socket.localPort;
    if (!socket.localAddress.empty()) {
        if (!TableWord(socket.localAddress, wanted.locals[0]))
            return false;
        wanted.localCount = 1;
    } else {
        // A mail program on this machine connects from the address it
        // connects to, unless it binds another.
        wanted.locals[0] = wanted.peer;
        TableWord("127.0.0.1", wanted.locals[1]);
        wanted.localCount = wanted.locals[1] != wanted.peer ? 2 : 1;
    }

    bool readTables = search == PeerProcessFinder::SocketSearch::Tables;
    for (std::size_t i = 0; i < wanted.localCount && found.inode == 0 && !readTables; ++i)
        readTables = AskKernel(wanted.peer, wanted.peerPort, wanted.locals[i], wanted.localPort,
                               found) == Query::Unavailable;
    if (readTables) {
        found = FindInTable("/proc/net/tcp", false, wanted);
        if (found.inode == 0)
            found = FindInTable("/proc/net/tcp6", true, wanted);
    }
    return found.inode != 0;
}

} // namespace

std::optional<PortHolder> FindPortHolder(std::uint16_t port) {
    Inode inode = FindListenerInTable("/proc/net/tcp", port);
    if (inode == 0)
        inode = FindListenerInTable("/proc/net/tcp6", port);
    if (inode == 0)
        return std::nullopt;
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    std::size_t budget = PeerProcessFinder::kDescriptorBudget;
    for (const pid_t pid : ProcessesNewestFirst(PeerProcessFinder::kProcessLimit)) {
        if (budget == 0)
            break;
        const std::string folder = "/proc/" + std::to_string(pid);
        if (HoldsSocket(folder, link, budget)) {
            const std::string name = CommandName(folder);
            if (!name.empty())
                return PortHolder{name, pid};
        }
    }
    return std::nullopt;
}

bool PeerProcessFinder::FindOwner(const PeerSocket& socket, uid_t& owner) {
    FoundEnd found;
    if (!FindConnectingEnd(socket, m_search, found))
        return false;
    owner = found.owner;
    return true;
}

std::string PeerProcessFinder::Find(const PeerSocket& socket) {
    FoundEnd found;
    if (!FindConnectingEnd(socket, m_search, found))
        return std::string();
    const Inode inode = found.inode;
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    const uid_t me = ::getuid();
    std::size_t budget = kDescriptorBudget;
    if (m_lastFound > 0 && IsHolder(m_lastFound, link, me, budget))
        return CommandName("/proc/" + std::to_string(m_lastFound));
    for (const pid_t pid : ProcessesNewestFirst(kProcessLimit)) {
        if (budget == 0)
            break;
        if (pid != m_lastFound && IsHolder(pid, link, me, budget)) {
            m_lastFound = pid;
            return CommandName("/proc/" + std::to_string(pid));
        }
    }
    return std::string();
}
