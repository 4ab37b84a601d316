// The listening socket (see CListeningSocket.h).
#include "relay/CListeningSocket.h"

#include "relay/SocketEntryTable.h"

// Opens a listening TCP socket on demand and turns each incoming connection into an OnAccept call.
// Accept relies on AcceptPeer, which calls Establish if the socket is closed, blocks in accept and
// yields the handle with its dotted address; Accept then looks up the host name. The variants
// taking a port or service set it first and then follow the same path.
BOOL CListeningSocket::Establish() {
    if (!IsClosed()) {
        return TRUE; // listening already
    }
    if (m_nPort == 0) {
        return FALSE;
    }
    const SocketEntryTable& api = SocketEntries();
    const SOCKET h = api.socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    if (h == INVALID_SOCKET) {
        RecordLibraryError();
        return FALSE;
    }
    // Adopted before bind, so that the Close in the failure branch releases the new handle.
    AdoptHandle(h);
    ws::sockaddr_in address{};
    address.sin_family = ws::AF_INET;
    // Stored in network byte order already, hence no conversion here.
    address.sin_port = m_nPort;
    address.sin_addr.s_addr = api.htonl(ws::INADDR_ANY);
    if (api.bind(h, reinterpret_cast<const ws::sockaddr*>(&address), sizeof(address)) ==
            SOCKET_ERROR ||
        api.listen(h, m_nBacklog) == SOCKET_ERROR) {
        // The code is recorded before Close, as further library calls may replace the last error.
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
    ws::sockaddr_in peer{};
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

    const char* dotted = api.inet_ntoa(peer.sin_addr);
    address = dotted ? dotted : "";
    // INADDR_NONE doubles as the failure mark, so an empty text skips the conversion and takes the
    // same branch as one that can't be converted.
    const ws::u_long converted = address.empty() ? ws::INADDR_NONE : api.inet_addr(address.c_str());
    if (converted == ws::INADDR_NONE) {
        SetError(WSAEINVAL);
        // Nobody else owns the accepted handle yet, so it has to be closed here.
        api.closesocket(accepted);
        return INVALID_SOCKET;
    }
    peerPort = api.ntohs(peer.sin_port);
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
    const SocketEntryTable& api = SocketEntries();
    // Turns the text back into the four address bytes in network order that gethostbyaddr expects.
    const ws::u_long converted = api.inet_addr(address.c_str());
    std::string hostName = address;
    const ws::hostent* host =
        api.gethostbyaddr(reinterpret_cast<const char*>(&converted), 4, ws::AF_INET);
    // A failed lookup records its code although Accept still returns TRUE, so a recorded code
    // alone doesn't mean that the accept failed.
    if (host == nullptr) {
        RecordLibraryError();
    } else if (host->h_name != nullptr && *host->h_name != '\0') {
        hostName = host->h_name;
    }
    // Ownership of the handle passes to OnAccept. Both texts belong to locals of this method, so a
    // handler that needs them after returning must copy them.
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
