// The relay's listening socket: accept, and hand over to the connection's own
// thread.
#include "relay/CSmtpListenSocket.h"

#include "relay/CAcceptedSocket.h"
#include "relay/ConnectionRouting.h"
#include "relay/RelayRouter.h"
#include "relay/RoutingThread.h"
#include "relay/XferThread.h"
#include "res/StringIds.h"

#include <cassert>
#include <memory>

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

BOOL CSmtpListenSocket::Accept() {
    assert(m_pRouter != nullptr);
    std::string address;
    WORD peerPort = 0;
    const SOCKET accepted = AcceptPeer(address, peerPort);
    if (accepted == INVALID_SOCKET)
        return FALSE;
    if (!CreateRoutingThread(m_pRouter, accepted, address, peerPort)) {
        CAcceptedSocket(accepted, address.c_str(), address.c_str())
            .CloseWithin(kRefusalCloseLimitMs);
        m_pRouter->ShowRelayMessage(IDS_THREAD_START_FAILED, MB_ICONSTOP);
        ConnectionRecord record = NewConnectionRecord(*m_pRouter, address, peerPort);
        record.outcome = ConnectionOutcome::ThreadFailed;
        record.stringId = IDS_THREAD_START_FAILED;
        m_pRouter->ConnectionEnded(record);
    }
    return TRUE;
}

void CSmtpListenSocket::OnAccept(SOCKET hSocket, const char* hostName, const char* address) {
    assert(m_pRouter != nullptr);
    RelayRouter& router = *m_pRouter;
    auto client = std::make_unique<CAcceptedSocket>(hSocket, hostName, address);
    const KySet<KyString> own = OwnAddresses();
    if (own.Find(KyString(address)) < 0) {
        RefuseConnection(*client, IDS_REPLY_NONLOCAL_REJECTED);
        return;
    }
    ConnectionRecord unreported; // this way of handling a connection keeps no record
    std::optional<RoutedConnection> routed =
        RouteLocalPeer(router, std::move(client), own, unreported);
    if (!routed)
        return;
    std::unique_ptr<CSimpleSocket> routedClient = std::move(routed->client);
    std::unique_ptr<CSimpleSocket> server = std::move(routed->server);
    if (CreateXferThread(&router, routedClient, server))
        return; // both sockets belong to the transfer now
    routedClient->CloseWithin(kRefusalCloseLimitMs);
    server.reset();
    router.ShowRelayMessage(IDS_THREAD_START_FAILED, MB_ICONSTOP);
}
