// The outgoing connection (see CConnectingSocket.h).
#include "relay/CConnectingSocket.h"

#include "relay/SocketEntryTable.h"

BOOL CConnectingSocket::Establish() {
    if (m_strAddress.empty()) {
        return FALSE;
    }
    if (!IsClosed()) {
        Close();
    }
    const SocketEntryTable& api = SocketEntries();
    const SOCKET h = api.socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    if (h == INVALID_SOCKET) {
        RecordLibraryError();
        return FALSE;
    }
    m_hSocket.store(h);
    ws::sockaddr_in target{};
    target.sin_family = ws::AF_INET;
    target.sin_port = m_nPort;
    target.sin_addr.s_addr = api.inet_addr(m_strAddress.c_str());
    bool connected = false;
    {
        HandleUse use(*this);
        // The send time limit bounds a blocking connect as well; it is lifted again
        // once connected, so that relayed sends wait as long as they must.
        const std::uint32_t limit = m_nConnectLimitMs;
        const std::uint32_t none = 0;
        connected =
            use.handle() != INVALID_SOCKET && BeforeConnect(use.handle()) &&
            (limit == 0 ||
             api.setsockopt(use.handle(), ws::SOL_SOCKET, ws::SO_SNDTIMEO,
                            reinterpret_cast<const char*>(&limit), sizeof(limit)) == 0) &&
            api.connect(use.handle(), reinterpret_cast<const ws::sockaddr*>(&target),
                        sizeof(target)) != SOCKET_ERROR &&
            (limit == 0 || api.setsockopt(use.handle(), ws::SOL_SOCKET, ws::SO_SNDTIMEO,
                                          reinterpret_cast<const char*>(&none), sizeof(none)) == 0);
        if (!connected) {
            RecordLibraryError();
        }
    }
    if (!connected) {
        Close();
        return FALSE;
    }
    m_hFile.store(h);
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
    return Establish();
}

BOOL CConnectingSocket::ConnectTo(const char* host, UINT port) {
    SetHost(host);
    SetPort(port);
    return Establish();
}

BOOL CConnectingSocket::ConnectToService(const char* host, const char* service) {
    SetHost(host);
    SetService(service);
    return Establish();
}
