// The outgoing connection (see CConnectingSocket.h). Every attempt is a
// non-blocking connect watched with select, so that several can run at once
// and one limit covers them all; the connection is blocking again once made.
#include "relay/CConnectingSocket.h"

#include "relay/HostAddress.h"
#include "relay/SocketEntryTable.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// The addresses in the order to try: the families alternate, starting with the
// first address's, each family in its own order.
std::vector<std::string> Interleaved(const std::vector<std::string>& addresses) {
    if (addresses.empty())
        return {};
    const bool firstIsV6 = addresses.front().find(':') != std::string::npos;
    std::vector<std::string> first, second;
    for (const std::string& a : addresses)
        ((a.find(':') != std::string::npos) == firstIsV6 ? first : second).push_back(a);
    std::vector<std::string> order;
    for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
        if (i < first.size())
            order.push_back(first[i]);
        if (i < second.size())
            order.push_back(second[i]);
    }
    return order;
}

// The socket address of an address text and port (network byte order).
bool SocketAddress(const std::string& text, WORD port, ws::sockaddr_storage& out, int& length) {
    const std::optional<IpAddress> address = ParseAddress(text);
    if (!address)
        return false;
    length = ToSocketAddress(*address, port, out);
    return true;
}

// Whether select left handle in set (read here, not through the library's
// membership entry, which the connect must not depend on).
bool Contains(const ws::fd_set& set, SOCKET handle) {
    for (ws::u_int i = 0; i < set.fd_count && i < ws::FD_SETSIZE_MAX; ++i) {
        if (set.fd_array[i] == handle)
            return true;
    }
    return false;
}

} // namespace

struct CConnectingSocket::Attempt {
    SOCKET handle = INVALID_SOCKET;
    std::string address;
};

bool CConnectingSocket::StartAttempt(const std::string& address, Attempt& attempt) {
    const SocketEntryTable& api = SocketEntries();
    ws::sockaddr_storage target{};
    int length = 0;
    if (!SocketAddress(address, m_nPort, target, length)) {
        SetError(ws::WSAEINVAL);
        return false;
    }
    const SOCKET h = api.socket(target.ss_family, ws::SOCK_STREAM, 0);
    if (h == INVALID_SOCKET) {
        RecordLibraryError();
        return false;
    }
    ws::u_long nonBlocking = 1;
    if (api.ioctlsocket(h, ws::FIONBIO, &nonBlocking) == SOCKET_ERROR || !BeforeConnect(h)) {
        RecordLibraryError();
        api.closesocket(h);
        return false;
    }
    const bool started =
        api.connect(h, reinterpret_cast<const ws::sockaddr*>(&target), length) == 0 ||
        api.WSAGetLastError() == ws::WSAEWOULDBLOCK;
    if (!started)
        RecordLibraryError();
    ConnectStarted(h, started);
    if (!started) {
        api.closesocket(h);
        return false;
    }
    attempt.handle = h;
    attempt.address = address;
    return true;
}

void CConnectingSocket::Abandon(Attempt& attempt) {
    AttemptAbandoned(attempt.handle);
    SocketEntries().closesocket(attempt.handle);
    attempt.handle = INVALID_SOCKET;
}

BOOL CConnectingSocket::Establish() {
    const std::vector<std::string> order = Interleaved(
        m_candidates.empty() ? (m_strAddress.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{m_strAddress})
                             : m_candidates);
    if (order.empty()) {
        return FALSE;
    }
    if (!IsClosed()) {
        Close();
    }
    const SocketEntryTable& api = SocketEntries();
    const auto start = Clock::now();
    const auto deadline = m_nConnectLimitMs == 0
                              ? Clock::time_point::max()
                              : start + std::chrono::milliseconds(m_nConnectLimitMs);
    std::vector<Attempt> pending;
    std::size_t next = 0;
    auto nextStart = start;
    std::optional<Attempt> winner;
    while (!winner) {
        const auto now = Clock::now();
        if (now >= deadline) {
            SetError(ws::WSAETIMEDOUT);
            break;
        }
        if (next < order.size() && (pending.empty() || now >= nextStart)) {
            Attempt attempt;
            if (StartAttempt(order[next++], attempt)) {
                pending.push_back(attempt);
                nextStart = Clock::now() + std::chrono::milliseconds(kNextAttemptMs);
            }
            continue;
        }
        if (pending.empty()) {
            break; // every address failed; the last failure's code is recorded
        }
        const auto until = next < order.size() ? std::min(nextStart, deadline) : deadline;
        ws::timeval wait{};
        if (until != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::microseconds>(until - now).count();
            wait.tv_sec = static_cast<std::int32_t>(std::max<long long>(left, 0) / 1000000);
            wait.tv_usec = static_cast<std::int32_t>(std::max<long long>(left, 0) % 1000000);
        }
        ws::fd_set writable{};
        ws::fd_set failed{};
        ws::FdZero(writable);
        ws::FdZero(failed);
        for (const Attempt& a : pending) {
            ws::FdSet(a.handle, writable);
            ws::FdSet(a.handle, failed);
        }
        if (api.select(0, nullptr, &writable, &failed,
                       until == Clock::time_point::max() ? nullptr : &wait) == SOCKET_ERROR) {
            RecordLibraryError();
            break;
        }
        for (auto it = pending.begin(); it != pending.end();) {
            if (!Contains(writable, it->handle) && !Contains(failed, it->handle)) {
                ++it;
                continue;
            }
            int pendingError = 0;
            int size = sizeof pendingError;
            if (api.getsockopt(it->handle, ws::SOL_SOCKET, ws::SO_ERROR,
                               reinterpret_cast<char*>(&pendingError), &size) == SOCKET_ERROR) {
                pendingError = api.WSAGetLastError();
            }
            if (pendingError == 0 && !winner) {
                winner = *it;
                it = pending.erase(it);
                continue;
            }
            if (pendingError != 0) {
                SetError(static_cast<DWORD>(pendingError));
                Abandon(*it);
                it = pending.erase(it);
                continue;
            }
            ++it;
        }
    }
    for (Attempt& a : pending) {
        Abandon(a);
    }
    if (!winner) {
        return FALSE;
    }
    ws::u_long blocking = 0;
    if (api.ioctlsocket(winner->handle, ws::FIONBIO, &blocking) == SOCKET_ERROR) {
        RecordLibraryError();
        Abandon(*winner);
        return FALSE;
    }
    AdoptHandle(winner->handle);
    m_strAddress = winner->address;
    if (m_strHostName.empty()) {
        m_strHostName = winner->address;
    }
    DescribeWithPort();
    return TRUE;
}

BOOL CConnectingSocket::Open(const char* host, UINT port, CFileException*) {
    if (host == nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetHost(host);
    SetPort(port);
    m_candidates.clear();
    return Establish();
}

BOOL CConnectingSocket::ConnectTo(const char* host, UINT port) {
    SetHost(host);
    SetPort(port);
    m_candidates.clear();
    if (host != nullptr && *host != '\0' && !ParseAddress(host)) {
        m_candidates = ResolveAddresses(host); // a name: both families
        if (m_strHostName.empty())
            m_strHostName = host; // a name with IPv6 addresses alone
    }
    return Establish();
}

BOOL CConnectingSocket::ConnectToService(const char* host, const char* service) {
    SetHost(host);
    SetService(service);
    m_candidates.clear();
    return Establish();
}

BOOL CConnectingSocket::ConnectToAny(const std::vector<std::string>& addresses, UINT port) {
    SetPort(port);
    m_candidates = addresses;
    return Establish();
}
