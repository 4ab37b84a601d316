// Routing of one accepted connection (see ConnectionRouting.h).
#include "relay/ConnectionRouting.h"

#include "relay/AutoSelect.h"
#include "relay/COnwardSocket.h"
#include "relay/HostAddress.h"
#include "relay/RelayRouter.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <arpa/inet.h>

namespace {

// The address as a number in host byte order; false when it does not convert.
bool ToNumber(const std::string& dotted, std::uint32_t& number) {
    if (dotted.empty())
        return false;
    const in_addr_t network = inet_addr(dotted.c_str());
    if (network == INADDR_NONE)
        return false;
    number = ntohl(network);
    return true;
}

} // namespace

KySet<KyString> OwnAddresses() {
    KySet<KyString> own;
    GetLocalAddresses(own);
    // The loopback address always belongs to the machine, also when its own name
    // cannot be resolved (the set is empty then).
    own.Add(KyString("127.0.0.1"));
    return own;
}

bool IsThisMachine(const std::string& address, const KySet<KyString>& own) {
    std::uint32_t target = 0;
    if (!ToNumber(address, target))
        return false;
    if ((target >> 24) == 127 || target == 0)
        return true; // the loopback network, and the "any" address, reach this machine
    for (int i = 0; i < own.GetSize(); ++i) {
        std::uint32_t mine = 0;
        if (ToNumber(own.GetAt(i).Text(), mine) && mine == target)
            return true;
    }
    return false;
}

void RefuseConnection(SOCKET handle, const std::string& hostName, const std::string& address,
                      UINT id) {
    CAcceptedSocket client(handle, hostName.c_str(), address.c_str());
    client.WriteText(LoadResourceString(id) + "\r\n");
    client.CloseWithin(kRefusalCloseLimitMs);
}

std::optional<RoutedConnection> RouteLocalPeer(RelayRouter& router, SOCKET handle,
                                               const std::string& hostName,
                                               const std::string& address,
                                               const KySet<KyString>& own) {
    const CurrentProvider current =
        router.GetAutoSelect() ? AutoSelectProvider(router, own) : router.GetCurrentProvider();
    if (current.port == 0) {
        RefuseConnection(handle, hostName, address, IDS_REPLY_TRY_LATER);
        router.ShowRelayMessage(IDS_NO_PROVIDER_SELECTED, MB_ICONEXCLAMATION);
        return std::nullopt;
    }

    const std::string serverAddress = ToAddressText(current.server);
    if (IsThisMachine(serverAddress, own) && current.port == router.GetLocalPort()) {
        RefuseConnection(handle, hostName, address, IDS_REPLY_TRY_LATER);
        router.ShowRelayMessage(IDS_PROVIDER_IS_SELF, MB_ICONEXCLAMATION);
        return std::nullopt;
    }

    RoutedConnection routed;
    routed.client = std::make_unique<CAcceptedSocket>(handle, hostName.c_str(), address.c_str());
    auto server = std::make_unique<COnwardSocket>();
    server->SetConnectLimit(kServerConnectLimitMs);
    if (!server->ConnectTo(serverAddress.c_str(), static_cast<WORD>(current.port))) {
        // The client's connection is closed without a reply line.
        routed.client->CloseWithin(kRefusalCloseLimitMs);
        router.ShowRelayMessage(IDS_CONNECT_FAILED, MB_ICONEXCLAMATION);
        return std::nullopt;
    }
    routed.server = std::move(server);
    return routed;
}

std::optional<RoutedConnection> RouteAcceptedConnection(RelayRouter& router, SOCKET handle,
                                                        const std::string& address,
                                                        WORD peerPort) {
    const KySet<KyString> own = OwnAddresses();
    if (own.Find(KyString(address)) < 0) {
        // No look-up of a peer that may not use the relay: a name service that
        // never answers for it must not hold anything up.
        RefuseConnection(handle, address, address, IDS_REPLY_NONLOCAL_REJECTED);
        return std::nullopt;
    }
    if (COnwardSocket::IsOnwardPort(peerPort)) {
        // One of our own onward connections has come back to the relay: the
        // provider's server is this relay, by a way the address test did not see.
        RefuseConnection(handle, address, address, IDS_REPLY_TRY_LATER);
        router.ShowRelayMessage(IDS_PROVIDER_IS_SELF, MB_ICONEXCLAMATION);
        return std::nullopt;
    }
    // A peer without a reverse name goes on under its dotted address.
    std::string hostName = ToHostName(address);
    if (hostName.empty())
        hostName = address;
    return RouteLocalPeer(router, handle, hostName, address, own);
}
