// The listening socket (see CListeningSocket.h).
#include "relay/CListeningSocket.h"

#include "relay/HostAddress.h"
#include "relay/SocketEntryTable.h"

namespace {

// Whether a failure to open an IPv6 socket, or to bind it, means that this
// machine has no IPv6 (the family, or the "any" address, is not there), so
// that IPv4 alone is what remains.
bool MeansNoIpv6(int code) {
    return code == ws::WSAEAFNOSUPPORT || code == ws::WSAEPFNOSUPPORT ||
           code == ws::WSAEADDRNOTAVAIL || code == ws::WSAEPROTONOSUPPORT ||
           code == ws::WSAENOPROTOOPT || code == ws::WSAEINVAL ||
           code == ws::ERROR_CALL_NOT_IMPLEMENTED;
}

} // namespace

SOCKET CListeningSocket::BindListener(WORD port, int& error) {
    const SocketEntryTable& api = SocketEntries();
    // One socket for both families: "::" with IPv6-only off takes IPv4 peers
    // as well (as IPv4-mapped addresses, which the library gives as IPv4).
    SOCKET h = api.socket(ws::AF_INET6, ws::SOCK_STREAM, 0);
    if (h != INVALID_SOCKET) {
        const int off = 0;
        ws::sockaddr_in6 any6{};
        any6.sin6_family = ws::AF_INET6;
        any6.sin6_port = port;
        if (api.setsockopt(h, ws::IPPROTO_IPV6, ws::IPV6_V6ONLY,
                           reinterpret_cast<const char*>(&off), sizeof(off)) != SOCKET_ERROR &&
            api.bind(h, reinterpret_cast<const ws::sockaddr*>(&any6), sizeof(any6)) !=
                SOCKET_ERROR) {
            return h;
        }
        error = api.WSAGetLastError();
        api.closesocket(h);
        if (!MeansNoIpv6(error)) {
            return INVALID_SOCKET; // the port itself is refused (taken, not permitted ...)
        }
    }
    // No IPv6 on this machine: IPv4 alone, as before, without a word.
    h = api.socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    if (h == INVALID_SOCKET) {
        error = api.WSAGetLastError();
        return INVALID_SOCKET;
    }
    ws::sockaddr_in any{};
    any.sin_family = ws::AF_INET;
    any.sin_port = port;
    any.sin_addr.s_addr = api.htonl(ws::INADDR_ANY);
    if (api.bind(h, reinterpret_cast<const ws::sockaddr*>(&any), sizeof(any)) == SOCKET_ERROR) {
        error = api.WSAGetLastError();
        api.closesocket(h);
        return INVALID_SOCKET;
    }
    return h;
}

BOOL CListeningSocket::Establish() {
    if (!IsClosed()) {
        return TRUE; // listening already
    }
    if (m_nPort == 0) {
        return FALSE;
    }
    int error = 0;
    const SOCKET h = BindListener(m_nPort, error);
    if (h == INVALID_SOCKET) {
        SetError(static_cast<DWORD>(error));
        return FALSE;
    }
    AdoptHandle(h);
    if (SocketEntries().listen(h, m_nBacklog) == SOCKET_ERROR) {
        RecordLibraryError();
        Close();
        return FALSE;
    }
    return TRUE;
}

BOOL CListeningSocket::Open(const char*, UINT port, CFileException*) {
    SetPort(port);
    return Establish();
}

SOCKET CListeningSocket::AcceptPeer(std::string& address, WORD& peerPort) {
    if (m_nPort == 0) {
        return INVALID_SOCKET;
    }
    if (IsClosed() && !Establish()) {
        return INVALID_SOCKET;
    }
    DescribeWithPort();

    const SocketEntryTable& api = SocketEntries();
    ws::sockaddr_storage peer{};
    int peerLength = sizeof(peer);
    SOCKET accepted = INVALID_SOCKET;
    {
        HandleUse use(*this);
        if (use.handle() == INVALID_SOCKET) {
            SetError(ws::WSAENOTSOCK); // closed by another thread meanwhile
            return INVALID_SOCKET;
        }
        accepted = api.accept(use.handle(), reinterpret_cast<ws::sockaddr*>(&peer), &peerLength);
        if (accepted == INVALID_SOCKET) {
            RecordLibraryError();
            return INVALID_SOCKET;
        }
    }

    // An IPv4 peer of the dual-stack socket comes as an IPv4 address already.
    address = AddressText(reinterpret_cast<const ws::sockaddr*>(&peer), peerLength);
    if (address.empty() || !ParseAddress(address)) {
        SetError(WSAEINVAL);
        api.closesocket(accepted);
        return INVALID_SOCKET;
    }
    // The port sits at the same place in both families' addresses.
    peerPort = api.ntohs(reinterpret_cast<const ws::sockaddr_in&>(peer).sin_port);
    return accepted;
}

BOOL CListeningSocket::Accept() {
    std::string address;
    WORD peerPort = 0;
    const SOCKET accepted = AcceptPeer(address, peerPort);
    if (accepted == INVALID_SOCKET) {
        return FALSE;
    }
    // A peer without a reverse name is accepted under its dotted address: the
    // port listens on every interface, and refusing such peers here would let any
    // of them stop the relay with one connection.
    std::string hostName = address;
    if (const std::string name = ToHostName(address); !name.empty()) {
        hostName = name;
    } else {
        SetError(ws::WSAHOST_NOT_FOUND);
    }
    OnAccept(accepted, hostName.c_str(), address.c_str());
    return TRUE;
}

BOOL CListeningSocket::AcceptOnPort(UINT port) {
    SetPort(port);
    return Accept();
}

BOOL CListeningSocket::AcceptOnService(const char* service) {
    if (service == nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetService(service);
    return Accept();
}
