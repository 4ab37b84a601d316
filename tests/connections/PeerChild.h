// PeerChild: a mail program stand-in for the look-up of the program behind a
// connection. It is a child process, named "corvex-peer", that connects to
// 127.0.0.1:port and holds the connection until it is let go, as this user or
// with another user's ids (which needs root), from an IPv4 socket (bound to a
// given loopback address, or to the one the system picks) or an IPv6 one
// (::ffff:127.0.0.1).
#pragma once

#include <sys/types.h>

#include <cstdint>

inline constexpr char kPeerChildName[] = "corvex-peer";
inline constexpr uid_t kOtherUser = 65534; // nobody

enum class PeerUser {
    Same,               // this user's ids throughout
    OtherAfterConnect,  // connects, then takes the other user's ids
    OtherBeforeConnect, // takes the other user's ids, then connects
    OtherRealOnly,      // connects, then real user other, effective user ours
    OtherEffectiveOnly, // connects, then real user ours, effective user other
};

class PeerChild {
public:
    // source: the IPv4 address to connect from; nullptr for the system's choice.
    PeerChild(std::uint16_t port, PeerUser user, bool ipv6, const char* source = nullptr);
    ~PeerChild(); // lets it go and waits for it
    PeerChild(const PeerChild&) = delete;
    PeerChild& operator=(const PeerChild&) = delete;

    // The connection's port on the child's side; 0 when the child could not
    // connect (or take the ids asked for).
    std::uint16_t LocalPort() const { return m_localPort; }
    // Lets the child go and waits until it has ended and is reaped.
    void End();

private:
    pid_t m_pid = -1;
    int m_hold = -1; // the child ends when this pipe's end is closed
    std::uint16_t m_localPort = 0;
};
