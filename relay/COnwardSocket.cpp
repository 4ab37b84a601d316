// The relay's onward connection and the list of its local ports.
#include "relay/COnwardSocket.h"

#include "relay/SocketEntryTable.h"
#include "res/StringIds.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

std::mutex g_portsLock;
// Connect calls under way whose port is not yet on the list, and the signal
// that one has returned; both under g_portsLock.
int g_portsComing = 0;
std::condition_variable& PortCame() {
    static auto* const signal = new std::condition_variable; // never destroyed, as Ports()
    return *signal;
}

// Local port -> onward sockets holding it (normally 1). Never destroyed: relay
// threads end with the process and may still close sockets while its static
// objects go.
std::map<WORD, int>& Ports() {
    static auto* const ports = new std::map<WORD, int>;
    return *ports;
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
        ForgetPort(port);
    m_ownPorts.clear();
}

void COnwardSocket::ForgetPort(WORD port) {
    std::map<WORD, int>& ports = Ports();
    const auto it = ports.find(port);
    if (it != ports.end() && --it->second == 0)
        ports.erase(it);
}

bool COnwardSocket::IsOnwardPort(WORD port) {
    std::unique_lock<std::mutex> hold(g_portsLock);
    // A connect under way may have sent its first packet before its port is on
    // the list; that call returns at once (the connect does not wait), so its
    // port is awaited: the answer is never early.
    PortCame().wait(hold, [port] { return g_portsComing == 0 || Ports().count(port) != 0; });
    return port != 0 && Ports().count(port) != 0;
}

bool COnwardSocket::BeforeConnect(SOCKET handle) {
    // A port of its own, on the wildcard address of the socket's family: an
    // IPv6 address for an IPv6 socket, else (the system refuses that one) an
    // IPv4 one.
    const SocketEntryTable& api = SocketEntries();
    ws::sockaddr_in6 any6{};
    any6.sin6_family = ws::AF_INET6;
    int result = api.bind(handle, reinterpret_cast<const ws::sockaddr*>(&any6), sizeof any6);
    if (result == SOCKET_ERROR &&
        (api.WSAGetLastError() == ws::WSAEAFNOSUPPORT || api.WSAGetLastError() == ws::WSAEINVAL)) {
        ws::sockaddr_in any4{};
        any4.sin_family = ws::AF_INET;
        result = api.bind(handle, reinterpret_cast<const ws::sockaddr*>(&any4), sizeof any4);
    }
    bool bound = result != SOCKET_ERROR;
    if (!bound) {
        const int code = api.WSAGetLastError();
        if (code != ws::WSAEADDRINUSE && code != ws::WSAEADDRNOTAVAIL) {
            SetError(code);
            return false;
        }
        // Every port is taken for binding: a plain connect may still find one
        // towards this server, but it is not ours alone.
    }
    std::lock_guard<std::mutex> hold(g_portsLock);
    if (bound)
        m_boundAttempts.push_back(handle);
    ++g_portsComing;
    return true;
}

void COnwardSocket::ConnectStarted(SOCKET handle, bool started) {
    std::lock_guard<std::mutex> hold(g_portsLock);
    const auto bound = std::find(m_boundAttempts.begin(), m_boundAttempts.end(), handle);
    WORD port = 0;
    if (started && bound != m_boundAttempts.end()) {
        const SocketEntryTable& api = SocketEntries();
        ws::sockaddr_storage local{};
        int length = sizeof(local);
        if (api.getsockname(handle, reinterpret_cast<ws::sockaddr*>(&local), &length) !=
            SOCKET_ERROR) {
            // The port sits at the same place in both families' addresses.
            port = api.ntohs(reinterpret_cast<const ws::sockaddr_in&>(local).sin_port);
        }
    }
    if (bound != m_boundAttempts.end())
        m_boundAttempts.erase(bound);
    if (port != 0) {
        ++Ports()[port];
        m_ownPorts.emplace_back(handle, port);
    }
    --g_portsComing;
    PortCame().notify_all();
}

void COnwardSocket::AttemptAbandoned(SOCKET handle) {
    std::lock_guard<std::mutex> hold(g_portsLock);
    const auto it = std::find_if(m_ownPorts.begin(), m_ownPorts.end(),
                                 [handle](const auto& entry) { return entry.first == handle; });
    if (it == m_ownPorts.end())
        return;
    ForgetPort(it->second);
    m_ownPorts.erase(it);
}
