// The relay's onward connection and the list of its local ports.
#include "relay/COnwardSocket.h"

#include "relay/SocketEntryTable.h"
#include "res/StringIds.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace {

std::mutex g_portsLock;
// The connect calls under way, each by its ticket, and the next ticket; the
// signal that one has returned. All under g_portsLock.
std::set<std::uint64_t>& ConnectsComing() {
    static auto* const coming = new std::set<std::uint64_t>; // never destroyed, as Ports()
    return *coming;
}
std::uint64_t g_nextTicket = 1;
std::condition_variable& PortCame() {
    static auto* const signal = new std::condition_variable;
    return *signal;
}

// Local port -> the onward sockets holding it. Never destroyed: relay threads
// end with the process and may still close sockets while its static objects go.
std::multimap<WORD, SOCKET>& Ports() {
    static auto* const ports = new std::multimap<WORD, SOCKET>;
    return *ports;
}

// One end of a connection as the socket library gives it (IPv4 peers of IPv6
// sockets come as IPv4): its family's address bytes and its port.
struct Endpoint {
    int family = 0;
    std::array<unsigned char, 16> address{};
    WORD port = 0;
    std::uint32_t scope = 0;
    bool operator==(const Endpoint&) const = default;
};

// The end that query (getsockname, getpeername) gives for handle; nullopt when
// it gives none (an attempt whose connection is not made yet has no peer).
template <typename Query> std::optional<Endpoint> EndOf(SOCKET handle, Query query) {
    ws::sockaddr_storage address{};
    int length = sizeof(address);
    if (query(handle, reinterpret_cast<ws::sockaddr*>(&address), &length) == SOCKET_ERROR)
        return std::nullopt;
    Endpoint end;
    end.family = address.ss_family;
    const SocketEntryTable& api = SocketEntries();
    if (address.ss_family == ws::AF_INET) {
        const auto& in = reinterpret_cast<const ws::sockaddr_in&>(address);
        std::memcpy(end.address.data(), &in.sin_addr, 4);
        end.port = api.ntohs(in.sin_port);
    } else if (address.ss_family == ws::AF_INET6) {
        const auto& in6 = reinterpret_cast<const ws::sockaddr_in6&>(address);
        std::memcpy(end.address.data(), in6.sin6_addr.s6_addr, 16);
        end.port = api.ntohs(in6.sin6_port);
        end.scope = in6.sin6_scope_id;
    } else {
        return std::nullopt;
    }
    return end;
}

std::optional<Endpoint> LocalEnd(SOCKET handle) {
    return EndOf(handle, SocketEntries().getsockname);
}
std::optional<Endpoint> PeerEnd(SOCKET handle) {
    return EndOf(handle, SocketEntries().getpeername);
}
// Where the peer of an accepted handle connected to, before any redirection.
std::optional<Endpoint> OriginalEnd(SOCKET handle) {
    return EndOf(handle, [](SOCKET h, ws::sockaddr* address, int* length) {
        return SocketEntries().getsockopt(h, ws::SOL_SOCKET, ws::SO_ORIGINAL_DESTINATION,
                                          reinterpret_cast<char*>(address), length);
    });
}

} // namespace

COnwardSocket::~COnwardSocket() {
    COnwardSocket::Close();
}

void COnwardSocket::Close() {
    LeaveList();
    if (m_tls)
        m_tls->Close(); // a receive or send in another thread stops; the socket's close wakes it
    CConnectingSocket::Close();
}

void COnwardSocket::Abort() {
    LeaveList();
    if (m_tls)
        m_tls->Close();
    CConnectingSocket::Abort();
}

tls::Outcome COnwardSocket::StartTls(const std::string& hostName,
                                     std::chrono::steady_clock::time_point deadline) {
    if (m_tls || IsClosed())
        return tls::Outcome::HandshakeFailed;
    tls::Transport transport;
    transport.send = [this](const char* buffer, int count) {
        return SendBytes(buffer, count, m_bMoreFollows.load() ? ws::MSG_MORE_FOLLOWS : 0) ? count
                                                                                          : -1;
    };
    m_handshakeStart.clear();
    m_bRecordingHandshake = true;
    transport.receive = [this](char* buffer, int capacity) {
        if (m_pWatched && !WaitForServer())
            return -1;
        const int received = CConnectingSocket::ReceiveChunk(buffer, capacity, true);
        if (m_bRecordingHandshake && received > 0)
            m_handshakeStart.append(
                buffer,
                static_cast<std::size_t>(std::min(
                    received, static_cast<int>(kHandshakeStartSize - m_handshakeStart.size()))));
        return received;
    };
    transport.waitReadable = [this](std::chrono::milliseconds limit) {
        return WaitReadable(limit);
    };
    // No close of its own: the socket's Close and Abort wake a waiting receive.
    auto session = std::make_unique<tls::Session>(std::move(transport));
    session->SetResumptionKey(m_resumptionKey);
    const tls::Outcome outcome = session->Start(hostName, deadline);
    // The pumps' receives, from other threads, never touch the record.
    m_bRecordingHandshake = false;
    if (outcome == tls::Outcome::Established)
        m_tls = std::move(session);
    return outcome;
}

bool COnwardSocket::WaitReadable(std::chrono::milliseconds limit) {
    HandleUse use(*this);
    if (use.handle() == INVALID_SOCKET)
        return true; // closed: the receive that follows says so at once
    const SocketEntryTable& api = SocketEntries();
    ws::fd_set readable{};
    ws::FdZero(readable);
    ws::FdSet(use.handle(), readable);
    const long long ms = std::max<long long>(0, limit.count());
    const ws::timeval wait{static_cast<std::int32_t>(ms / 1000),
                           static_cast<std::int32_t>(ms % 1000 * 1000)};
    const int ready = api.select(0, &readable, nullptr, nullptr, &wait);
    return ready != 0; // a failure too: the receive that follows reports it
}

UINT COnwardSocket::SecureFailure() const {
    if (!m_tls)
        return 0;
    switch (m_tls->LastFailure()) {
    case tls::Failure::None:
        return 0;
    case tls::Failure::Damaged:
        return IDS_TLS_LOST_DAMAGED;
    case tls::Failure::RecordOverflow:
        return IDS_TLS_LOST_OVERFLOW;
    case tls::Failure::Truncated:
        return IDS_TLS_LOST_TRUNCATED;
    case tls::Failure::Renegotiation:
        return IDS_TLS_LOST_RENEGOTIATION;
    }
    return IDS_TLS_LOST_DAMAGED;
}

void COnwardSocket::WatchDuringSetUp(CSimpleSocket* peer,
                                     std::chrono::steady_clock::time_point deadline) {
    m_pWatched = peer;
    m_setUpDeadline = deadline;
}

bool COnwardSocket::WaitForServer() {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const SOCKET server = GetHandle();
        const SOCKET peer = m_pWatched ? m_pWatched->GetHandle() : INVALID_SOCKET;
        if (server == INVALID_SOCKET)
            return true; // the receive reports the closed socket itself
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(m_setUpDeadline - Clock::now()).count();
        const std::uint32_t limit = ReceiveLimit();
        const long long waitMs = limit != 0 ? std::min<long long>(left, limit) : left;
        if (waitMs <= 0) {
            SetError(ws::WSAETIMEDOUT, Side::Receiving);
            return false;
        }
        ws::fd_set readable{};
        ws::FdZero(readable);
        ws::FdSet(server, readable);
        if (peer != INVALID_SOCKET)
            ws::FdSet(peer, readable);
        const ws::timeval wait{static_cast<std::int32_t>(waitMs / 1000),
                               static_cast<std::int32_t>(waitMs % 1000 * 1000)};
        const SocketEntryTable& api = SocketEntries();
        const int ready = api.select(0, &readable, nullptr, nullptr, &wait);
        if (ready == SOCKET_ERROR)
            return true; // the receive waits as it would without the watch
        if (ready == 0) {
            // The set-up's deadline, or the receive's own limit, is up: the
            // receive fails as it would have by itself.
            SetError(ws::WSAETIMEDOUT, Side::Receiving);
            return false;
        }
        if (api.WSAFDIsSet(server, &readable))
            return true;
        if (m_pWatched->HasEnded()) {
            SetError(ws::WSAECONNABORTED, Side::Receiving);
            return false;
        }
        m_pWatched = nullptr; // it sent something: its bytes wait for the set-up
    }
}

int COnwardSocket::ReceiveChunk(char* buffer, int capacity, bool wait) {
    if (!m_tls) {
        if (wait && m_pWatched && !WaitForServer())
            return -1;
        return CConnectingSocket::ReceiveChunk(buffer, capacity, wait);
    }
    if (buffer == nullptr || capacity <= 0) {
        SetError(ERROR_INVALID_PARAMETER, Side::Receiving);
        return -1;
    }
    if (!wait && !m_tls->HasBufferedBytes() && !HasData())
        return kNothingWaiting;
    return m_tls->Receive(buffer, capacity);
}

bool COnwardSocket::SendChunk(const char* buffer, int count, bool moreFollows) {
    if (!m_tls)
        return CConnectingSocket::SendChunk(buffer, count, moreFollows);
    if (buffer == nullptr || count < 0) {
        SetError(ERROR_INVALID_PARAMETER, Side::Sending);
        return false;
    }
    if (moreFollows && m_gathered.size() + static_cast<std::size_t>(count) < kRecordSize) {
        m_gathered.append(buffer, static_cast<std::size_t>(count));
        return true;
    }
    m_bMoreFollows.store(moreFollows);
    return SendGathered(buffer, count);
}

bool COnwardSocket::SendGathered(const char* buffer, int count) {
    if (!m_gathered.empty()) {
        if (count > 0)
            m_gathered.append(buffer, static_cast<std::size_t>(count));
        const bool sent = m_tls->Send(m_gathered.data(), static_cast<int>(m_gathered.size()));
        m_gathered.clear();
        return sent;
    }
    return count == 0 || m_tls->Send(buffer, count);
}

bool COnwardSocket::SendNow(const char* buffer, int count) {
    m_bMoreFollows.store(false);
    return SendGathered(buffer, count);
}

void COnwardSocket::SendWithoutDelay() {
    if (m_tls && !SendNow())
        SetError(ws::WSAECONNABORTED, Side::Sending);
    CConnectingSocket::SendWithoutDelay();
}

void COnwardSocket::SendAll(const char* buffer, int count) {
    if (!m_tls) {
        CConnectingSocket::SendAll(buffer, count);
        return;
    }
    if (buffer == nullptr || count < 0) {
        SetError(ERROR_INVALID_PARAMETER, Side::Sending);
        return;
    }
    if (!SendNow(buffer, count))
        SetError(ws::WSAECONNABORTED, Side::Sending);
}

int COnwardSocket::Receive(char* buffer, int capacity) {
    if (!m_tls)
        return CConnectingSocket::Receive(buffer, capacity);
    if (buffer == nullptr || capacity <= 0) {
        SetError(ERROR_INVALID_PARAMETER, Side::Receiving);
        return 0;
    }
    std::memset(buffer, 0, static_cast<std::size_t>(capacity));
    const int received = m_tls->Receive(buffer, capacity);
    if (received == 0)
        Close(); // the server ended its side
    return received > 0 ? received : 0;
}

void COnwardSocket::ShutdownSend() {
    if (m_tls) {
        SendNow();
        m_tls->Shutdown();
    }
    CConnectingSocket::ShutdownSend();
}

void COnwardSocket::LeaveList() {
    std::lock_guard<std::mutex> hold(g_portsLock);
    for (const auto& [handle, port] : m_ownPorts)
        ForgetPort(port, handle);
    m_ownPorts.clear();
}

void COnwardSocket::ForgetPort(WORD port, SOCKET handle) {
    auto [first, last] = Ports().equal_range(port);
    for (; first != last; ++first) {
        if (first->second == handle) {
            Ports().erase(first);
            return;
        }
    }
}

bool COnwardSocket::IsOnwardConnection(SOCKET accepted, WORD peerPort) {
    std::unique_lock<std::mutex> hold(g_portsLock);
    // A connect under way may have made its connection before its port is on
    // the list (on this machine the handshake is done inside the call); such a
    // call returns at once, so the answer waits for the calls under way now,
    // and for none that start later.
    const std::uint64_t last = g_nextTicket;
    std::optional<Endpoint> peer;
    std::optional<Endpoint> local;
    std::optional<Endpoint> original;
    for (;;) {
        auto [first, end] = Ports().equal_range(peerPort);
        if (first != end && !peer) {
            peer = PeerEnd(accepted);
            local = LocalEnd(accepted);
            if (!peer || !local)
                return false;
        }
        for (; first != end; ++first) {
            // Ours when both ends are those of the onward connection: its own
            // end is the peer here, and the end it connected to is where the
            // peer came in, or, when the system redirected it, where the peer
            // went before that. A mail program's connection may share the
            // port (it goes elsewhere), never both ends.
            const SOCKET own = first->second;
            if (LocalEnd(own) != peer)
                continue;
            const std::optional<Endpoint> target = PeerEnd(own);
            if (!target)
                continue; // not connected yet, so not this connection
            if (target == local)
                return true;
            if (!original)
                original = OriginalEnd(accepted);
            if (target == original)
                return true;
        }
        const std::set<std::uint64_t>& coming = ConnectsComing();
        if (coming.empty() || *coming.begin() >= last)
            return false;
        PortCame().wait(hold);
    }
}

bool COnwardSocket::BeforeConnect(SOCKET) {
    // No port is bound first: the system chooses one in the connect call,
    // which may share it with connections that go elsewhere. A bound port
    // would be this connection's alone, and once the ports of connections
    // ended a moment ago are all waiting out their time, every bind would
    // search long for a free one.
    std::lock_guard<std::mutex> hold(g_portsLock);
    m_connectTicket = g_nextTicket++;
    ConnectsComing().insert(m_connectTicket);
    return true;
}

void COnwardSocket::ConnectStarted(SOCKET handle, bool started) {
    std::optional<Endpoint> own;
    if (started)
        own = LocalEnd(handle);
    std::lock_guard<std::mutex> hold(g_portsLock);
    if (own && own->port != 0) {
        Ports().emplace(own->port, handle);
        m_ownPorts.emplace_back(handle, own->port);
    }
    ConnectsComing().erase(m_connectTicket);
    PortCame().notify_all();
}

void COnwardSocket::AttemptAbandoned(SOCKET handle) {
    std::lock_guard<std::mutex> hold(g_portsLock);
    const auto it = std::find_if(m_ownPorts.begin(), m_ownPorts.end(),
                                 [handle](const auto& entry) { return entry.first == handle; });
    if (it == m_ownPorts.end())
        return;
    ForgetPort(it->second, handle);
    m_ownPorts.erase(it);
}
