// The accept handler: local-only check, auto-selection, the provider and
// self-connection tests, the connection to the server and the hand-over to the
// transfer threads.
#include "relay/CSmtpListenSocket.h"

#include "General/KySet.h"
#include "General/KyString.h"
#include "relay/AutoSelect.h"
#include "relay/CAcceptedSocket.h"
#include "relay/CConnectingSocket.h"
#include "relay/HostAddress.h"
#include "relay/RelayRouter.h"
#include "relay/SocketEntryTable.h"
#include "relay/XferThread.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <cassert>
#include <cstdint>

namespace {

// How long the closing of a refused peer that is not local may wait for that
// peer to close its side. The port is open on every interface, and closing
// drains until the peer closes: a remote host that never closed would hold the
// listener, and with it every local mail program, for good.
constexpr std::uint32_t kNonLocalCloseWaitMs = 2000;

// Answers a client that is turned away with the reply line of string id and
// closes its connection. With closeWaitMs > 0 the close waits at most that long
// for the peer. A failed send is not reported.
void Refuse(SOCKET hSocket, const char* hostName, const char* address, UINT id,
            std::uint32_t closeWaitMs = 0) {
    CAcceptedSocket client(hSocket, hostName, address);
    if (closeWaitMs > 0)
        SocketEntries().setsockopt(hSocket, ws::SOL_SOCKET, ws::SO_RCVTIMEO,
                                   reinterpret_cast<const char*>(&closeWaitMs),
                                   sizeof(closeWaitMs));
    client.WriteText(LoadResourceString(id) + "\r\n");
    client.Close();
}

} // namespace

BOOL CSmtpListenSocket::Establish() {
    std::lock_guard<std::mutex> hold(m_establishLock);
    if (m_bRetired)
        return FALSE;
    return CListeningSocket::Establish();
}

void CSmtpListenSocket::Retire() {
    {
        // Any Establish under way has finished when we get the lock, and none
        // can start afterwards; the blocking accept itself runs outside it.
        std::lock_guard<std::mutex> hold(m_establishLock);
        m_bRetired = true;
    }
    Close();
}

void CSmtpListenSocket::OnAccept(SOCKET hSocket, const char* hostName, const char* address) {
    assert(m_pRouter != nullptr);
    RelayRouter& router = *m_pRouter;

    // The loopback address always belongs to the machine, also when its own name
    // cannot be resolved (the set is empty then).
    KySet<KyString> own;
    GetLocalAddresses(own);
    own.Add(KyString("127.0.0.1"));

    if (own.Find(KyString(address)) < 0) {
        Refuse(hSocket, hostName, address, IDS_REPLY_NONLOCAL_REJECTED, kNonLocalCloseWaitMs);
        return;
    }

    if (router.GetAutoSelect())
        AutoSelectProvider(router, own);

    const CurrentProvider current = router.GetCurrentProvider();
    if (current.port == 0) {
        router.ShowMessage(IDS_NO_PROVIDER_SELECTED, MB_ICONEXCLAMATION);
        Refuse(hSocket, hostName, address, IDS_REPLY_TRY_LATER);
        return;
    }

    const std::string serverAddress = ToAddressText(current.server);
    if (own.Find(KyString(serverAddress)) >= 0 && current.port == router.GetLocalPort()) {
        router.ShowMessage(IDS_PROVIDER_IS_SELF, MB_ICONEXCLAMATION);
        Refuse(hSocket, hostName, address, IDS_REPLY_TRY_LATER);
        return;
    }

    auto* client = new CAcceptedSocket(hSocket, hostName, address);
    auto* server = new CConnectingSocket;
    if (!server->ConnectTo(serverAddress.c_str(), static_cast<WORD>(current.port))) {
        router.ShowMessage(IDS_CONNECT_FAILED, MB_ICONEXCLAMATION);
        delete client; // closes the client's connection without a reply
        delete server;
        return;
    }

    if (!CreateXferThread(&router, true, client, server, true)) {
        router.ShowMessage(IDS_THREAD_START_FAILED, MB_ICONSTOP);
        delete client;
        delete server;
    }
    // Otherwise both sockets belong to the transfer now.
}
