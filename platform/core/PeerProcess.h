// PeerProcess: which program is at the other end of a TCP connection made to
// this machine. The connecting end is found among the machine's TCP
// connections by its two addresses, which gives its socket's inode; then the
// processes of this user (their real user id is ours) are searched for one
// that holds a descriptor on that socket ("socket:[inode]" under
// /proc/<pid>/fd); its command name (/proc/<pid>/comm) is the answer.
//
// The connection is asked of the kernel's socket diagnostics (a netlink
// question about that one connection, answered at once); where they are not
// available, the socket tables /proc/net/tcp and /proc/net/tcp6 are read
// instead, which walk every socket of the machine. Both see IPv4 connections
// made from IPv6 sockets too (::ffff:a.b.c.d).
//
// The processes are searched newest first, after the one found last time.
// Only the calling process's network namespace is seen: a peer on another
// host, or in another namespace, is never found. Processes that cannot be
// read (another user's, or gone while they are looked at) are skipped. Each
// answer, table line and folder entry is read in turn into a fixed buffer,
// so the memory taken does not grow with the number of sockets; one search
// looks at a bounded number of processes and descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

struct PeerSocket {
    std::string peerAddress;     // the connecting end: dotted IPv4 address
    std::uint16_t peerPort = 0;  // and its port (host byte order)
    std::string localAddress;    // the end it connected to; empty: not known, so
                                 // the peer's own address, then 127.0.0.1 (a mail
                                 // program here connects from the address it
                                 // connects to, unless it binds another)
    std::uint16_t localPort = 0; // and its port (host byte order)
};

class PeerProcessFinder {
public:
    // The most processes, and descriptors over all of them, one search looks at.
    static constexpr std::size_t kProcessLimit = 65536;
    static constexpr std::size_t kDescriptorBudget = 200000;

    enum class SocketSearch {
        KernelQuery, // the socket diagnostics, else (not available) the tables
        Tables,      // the tables only
    };
    explicit PeerProcessFinder(SocketSearch search = SocketSearch::KernelQuery)
        : m_search(search) {}

    // The command name of a process of this user that holds the connecting
    // end of socket, without the line end; empty when there is none: no such
    // connection (it has ended, or its end is on another host), or no
    // process of this user holds it, or the budget ran out first.
    std::string Find(const PeerSocket& socket);

    // The user that the connecting end of socket belongs to (the socket's
    // owner as the kernel lists it, whichever process holds it now). False
    // when there is no such connection or no descriptor holds its end.
    bool FindOwner(const PeerSocket& socket, uid_t& owner);

private:
    SocketSearch m_search;
    pid_t m_lastFound = 0; // the process found last, looked at first: a mail
                           // program tends to connect again and again
};

// The program that listens on a TCP port of this machine (on any of its
// addresses), for telling the user who holds a port the relay wants: found
// as the peer's program is (the socket tables, then the descriptors), among
// every process whose descriptors this process may read (its user's, or all
// for root). Nothing when no socket listens there or its holder cannot be read.
struct PortHolder {
    std::string command; // its command name
    pid_t pid = 0;
};
std::optional<PortHolder> FindPortHolder(std::uint16_t port);
