// The relay's onward connection and the list of its local ports.
#include "relay/COnwardSocket.h"

#include "relay/SocketEntryTable.h"

#include <map>
#include <mutex>

namespace {

std::mutex g_portsLock;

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
    CConnectingSocket::Close();
}

void COnwardSocket::LeaveList() {
    std::lock_guard<std::mutex> hold(g_portsLock);
    if (m_nOwnPort == 0)
        return;
    std::map<WORD, int>& ports = Ports();
    const auto it = ports.find(m_nOwnPort);
    if (it != ports.end() && --it->second == 0)
        ports.erase(it);
    m_nOwnPort = 0;
}

bool COnwardSocket::IsOnwardPort(WORD port) {
    std::lock_guard<std::mutex> hold(g_portsLock);
    return port != 0 && Ports().count(port) != 0;
}

bool COnwardSocket::BeforeConnect(SOCKET handle) {
    LeaveList(); // a socket connected anew takes a new port
    const SocketEntryTable& api = SocketEntries();
    ws::sockaddr_in local{};
    local.sin_family = ws::AF_INET;
    local.sin_port = 0;
    local.sin_addr.s_addr = api.htonl(ws::INADDR_ANY);
    int length = sizeof(local);
    // The port is known before the first packet leaves, so the accepting side
    // can never see the connection before it is on the list.
    if (api.bind(handle, reinterpret_cast<const ws::sockaddr*>(&local), sizeof(local)) ==
            SOCKET_ERROR ||
        api.getsockname(handle, reinterpret_cast<ws::sockaddr*>(&local), &length) ==
            SOCKET_ERROR)
        return false;
    std::lock_guard<std::mutex> hold(g_portsLock);
    m_nOwnPort = api.ntohs(local.sin_port);
    ++Ports()[m_nOwnPort];
    return true;
}
