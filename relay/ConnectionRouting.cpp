// Routing of one accepted connection (see ConnectionRouting.h).
#include "relay/ConnectionRouting.h"

#include "relay/AutoSelect.h"
#include "relay/COnwardSocket.h"
#include "relay/HostAddress.h"
#include "relay/RelayRouter.h"
#include "relay/SecureStart.h"
#include "relay/SocketEntryTable.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Whether the system takes address as one of this machine's own, those of
// loopback interfaces included: a socket can be bound to it.
bool CanBindHere(const std::string& address) {
    const std::optional<IpAddress> parsed = ParseAddress(address);
    if (!parsed)
        return false;
    const SocketEntryTable& api = SocketEntries();
    const SOCKET probe = api.socket(parsed->family, ws::SOCK_DGRAM, 0);
    if (probe == INVALID_SOCKET)
        return false;
    ws::sockaddr_storage local{};
    int length = 0;
    if (parsed->family == ws::AF_INET6) {
        auto& in6 = reinterpret_cast<ws::sockaddr_in6&>(local);
        in6.sin6_family = ws::AF_INET6;
        std::memcpy(in6.sin6_addr.s6_addr, parsed->bytes.data(), 16);
        in6.sin6_scope_id = parsed->scope;
        length = sizeof in6;
    } else {
        auto& in = reinterpret_cast<ws::sockaddr_in&>(local);
        in.sin_family = ws::AF_INET;
        std::memcpy(&in.sin_addr.s_addr, parsed->bytes.data(), 4);
        length = sizeof in;
    }
    const bool bound = api.bind(probe, reinterpret_cast<const ws::sockaddr*>(&local), length) == 0;
    api.closesocket(probe);
    return bound;
}

// Whether the peer is one of this relay's own onward connections come back to
// it: its port is one of theirs, and its address is this machine's. A remote
// host that happens to use such a port is not: its address is not ours.
bool IsOwnOnwardConnection(const std::string& address, WORD peerPort) {
    return COnwardSocket::IsOnwardPort(peerPort) && CanBindHere(address);
}

} // namespace

KySet<KyString> OwnAddresses() {
    KySet<KyString> own;
    GetLocalAddresses(own);
    AddLocalAddresses6(own);
    // The loopback addresses always belong to the machine, also when its own
    // name cannot be resolved (the set is empty then).
    own.Add(KyString("127.0.0.1"));
    own.Add(KyString("::1"));
    return own;
}

bool IsThisMachine(const std::string& address, const KySet<KyString>& own) {
    const std::optional<IpAddress> target = ParseAddress(address);
    if (!target)
        return false;
    if (target->family == ws::AF_INET &&
        (target->bytes[0] == 127 ||
         (target->bytes[0] | target->bytes[1] | target->bytes[2] | target->bytes[3]) == 0))
        return true; // the loopback network, and the "any" address, reach this machine
    if (target->family == ws::AF_INET6) {
        static constexpr std::array<std::uint8_t, 16> kAny{};
        static constexpr std::array<std::uint8_t, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                                0, 0, 0, 0, 0, 0, 0, 1};
        if (target->bytes == kAny || target->bytes == kLoopback)
            return true; // "::1" and "::" as above
    }
    for (int i = 0; i < own.GetSize(); ++i) {
        const std::optional<IpAddress> mine = ParseAddress(own.GetAt(i).Text());
        // A link-local address given without its interface is still ours.
        if (mine && mine->family == target->family && mine->bytes == target->bytes &&
            (target->scope == 0 || mine->scope == target->scope))
            return true;
    }
    return false;
}

void RefuseConnection(CAcceptedSocket& client, UINT id) {
    RefuseConnectionWith(client, LoadResourceString(id));
}

void RefuseConnectionWith(CAcceptedSocket& client, const std::string& line) {
    client.WriteText(line + "\r\n");
    client.CloseWithin(kRefusalCloseLimitMs);
}

namespace {

// Turns a client away because its provider's server cannot be reached
// securely: the 421 line naming the reason, then the box with the same text.
void RefuseSecurely(RelayRouter& router, CAcceptedSocket& client, UINT reason,
                    const std::string& serverName) {
    RefuseConnectionWith(client, "421 4.7.0 " + FormatResourceString(reason, serverName));
    router.ShowRelayMessageAbout(reason, MB_ICONEXCLAMATION, serverName);
}

void Refused(ConnectionRecord& record, ConnectionOutcome outcome, UINT id) {
    record.outcome = outcome;
    record.stringId = id;
}

} // namespace

std::optional<RoutedConnection> RouteLocalPeer(RelayRouter& router,
                                               std::unique_ptr<CAcceptedSocket> client,
                                               const KySet<KyString>& own,
                                               ConnectionRecord& record) {
    CurrentProvider current;
    if (router.GetAutoSelect()) {
        Selection selection = AutoSelectProvider(router, own);
        current = std::move(selection.chosen);
        record.why = std::move(selection.why);
    } else {
        current = router.GetCurrentProvider();
        record.why = current.port == 0 ? "none" : "fixed";
    }
    if (current.port == 0) {
        RefuseConnection(*client, IDS_REPLY_TRY_LATER);
        router.ShowRelayMessage(IDS_NO_PROVIDER_SELECTED, MB_ICONEXCLAMATION);
        Refused(record, ConnectionOutcome::NoProvider, IDS_NO_PROVIDER_SELECTED);
        return std::nullopt;
    }
    record.provider = current.name;
    record.server = current.server;
    record.serverPort = current.port;
    record.security = current.security;

    // An IPv6 address may be entered in brackets; a name has addresses of both
    // families, and any of them that is this machine makes it this relay.
    const std::string serverName = WithoutBrackets(current.server);
    const std::vector<std::string> serverAddresses = ResolveAddresses(serverName);
    const bool serverIsHere =
        std::any_of(serverAddresses.begin(), serverAddresses.end(),
                    [&own](const std::string& address) { return IsThisMachine(address, own); });
    if (serverIsHere && current.port == router.GetLocalPort()) {
        RefuseConnection(*client, IDS_REPLY_TRY_LATER);
        router.ShowRelayMessage(IDS_PROVIDER_IS_SELF, MB_ICONEXCLAMATION);
        Refused(record, ConnectionOutcome::SelfConnection, IDS_PROVIDER_IS_SELF);
        return std::nullopt;
    }

    if (current.security != kSecurityNone && current.security != kSecuritySslTls &&
        current.security != kSecurityStartTls) {
        // A kind of security this version cannot give: never in the clear.
        RefuseSecurely(router, *client, IDS_SECURE_UNKNOWN_KIND, current.server);
        Refused(record, ConnectionOutcome::TlsFailed, IDS_SECURE_UNKNOWN_KIND);
        return std::nullopt;
    }

    RoutedConnection routed;
    routed.client = std::move(client);
    auto server = std::make_unique<COnwardSocket>();
    server->SetConnectLimit(kServerConnectLimitMs);
    server->SetHostName(serverName.c_str());
    if (!server->ConnectToAny(serverAddresses, static_cast<WORD>(current.port))) {
        // The client's connection is closed without a reply line.
        routed.client->CloseWithin(kRefusalCloseLimitMs);
        router.ShowRelayMessage(IDS_CONNECT_FAILED, MB_ICONEXCLAMATION);
        Refused(record, ConnectionOutcome::ConnectFailed, IDS_CONNECT_FAILED);
        return std::nullopt;
    }
    record.serverAddress = server->GetAddress();
    if (current.security != kSecurityNone) {
        const SecureStart start =
            StartSecurely(*routed.client, *server, serverName, current.security);
        if (start.kind != SecureStart::Ready) {
            server->Abort(); // nothing more reaches the server, in the clear or not
            if (start.kind == SecureStart::Refused) {
                RefuseSecurely(router, *routed.client, start.refusal, current.server);
                Refused(record, ConnectionOutcome::TlsFailed, start.refusal);
            } else {
                // The mail program left, or the server turned it away itself:
                // what passed was relayed.
                routed.client->CloseWithin(kRefusalCloseLimitMs);
            }
            return std::nullopt;
        }
    }
    routed.server = std::move(server);
    return routed;
}

std::optional<RoutedConnection> RouteAcceptedConnection(RelayRouter& router, SOCKET handle,
                                                        ConnectionRecord& record) {
    const std::string address = record.peerAddress;
    const WORD peerPort = record.peerPort;
    // Held by a socket object from the start, which also keeps the socket
    // library going while this connection is routed.
    auto client = std::make_unique<CAcceptedSocket>(handle, address.c_str(), address.c_str());
    if (IsOwnOnwardConnection(address, peerPort)) {
        // One of our own onward connections has come back to the relay: the
        // provider's server is this relay, by a way the address test did not see
        // (its address need not be one of the own addresses either). The line
        // goes back to the mail program through that connection.
        RefuseConnection(*client, IDS_REPLY_TRY_LATER);
        router.ShowRelayMessage(IDS_PROVIDER_IS_SELF, MB_ICONEXCLAMATION);
        Refused(record, ConnectionOutcome::SelfConnection, IDS_PROVIDER_IS_SELF);
        return std::nullopt;
    }
    const KySet<KyString> own = OwnAddresses();
    if (own.Find(KyString(address)) < 0) {
        // No look-up of a peer that may not use the relay: a name service that
        // never answers for it must not hold anything up.
        RefuseConnection(*client, IDS_REPLY_NONLOCAL_REJECTED);
        Refused(record, ConnectionOutcome::RefusedNonLocal, IDS_REPLY_NONLOCAL_REJECTED);
        return std::nullopt;
    }
    // A peer without a reverse name goes on under its dotted address.
    const std::string hostName = ToHostName(address);
    if (!hostName.empty()) {
        client->SetHostName(hostName.c_str());
        client->SetFilePath((hostName + " (" + address + ")").c_str());
    }
    return RouteLocalPeer(router, std::move(client), own, record);
}
