// Routing of one accepted connection (see ConnectionRouting.h).
#include "relay/ConnectionRouting.h"

#include "relay/AutoSelect.h"
#include "relay/COnwardSocket.h"
#include "relay/HostAddress.h"
#include "relay/OwnHost.h"
#include "relay/RelayRouter.h"
#include "relay/SecureStart.h"
#include "relay/SocketEntryTable.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

namespace {

// Whether the system takes address as one of this machine's own, those of
// loopback interfaces included: a socket can be bound to it.
bool CanBindHere(const std::string& address) {
    const SocketEntryTable& api = SocketEntries();
    const SOCKET probe = api.socket(ws::AF_INET, ws::SOCK_DGRAM, 0);
    if (probe == INVALID_SOCKET)
        return false;
    ws::sockaddr_in local{};
    local.sin_family = ws::AF_INET;
    local.sin_port = 0;
    local.sin_addr.s_addr = api.inet_addr(address.c_str());
    const bool bound =
        api.bind(probe, reinterpret_cast<const ws::sockaddr*>(&local), sizeof(local)) == 0;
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
    // The loopback address always belongs to the machine, also when its own name
    // cannot be resolved: the snapshot holds it in any case.
    return CurrentOwnHost()->addresses;
}

bool IsThisMachine(const std::string& address, const KySet<KyString>& own) {
    std::uint32_t target = 0;
    if (!ToAddressNumber(address, target))
        return false;
    if ((target >> 24) == 127 || target == 0)
        return true; // the loopback network, and the "any" address, reach this machine
    for (int i = 0; i < own.GetSize(); ++i) {
        std::uint32_t mine = 0;
        if (ToAddressNumber(own.GetAt(i).Text(), mine) && mine == target)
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
                                               const KySet<KyString>& own, ConnectionRecord& record,
                                               const OwnHost* names) {
    CurrentProvider current;
    if (router.GetAutoSelect()) {
        Selection selection = AutoSelectProvider(router, own, names);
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

    const std::string serverAddress = ToAddressText(current.server);
    if (IsThisMachine(serverAddress, own) && current.port == router.GetLocalPort()) {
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
    if (!server->ConnectTo(serverAddress.c_str(), static_cast<WORD>(current.port))) {
        // The client's connection is closed without a reply line.
        routed.client->CloseWithin(kRefusalCloseLimitMs);
        router.ShowRelayMessage(IDS_CONNECT_FAILED, MB_ICONEXCLAMATION);
        Refused(record, ConnectionOutcome::ConnectFailed, IDS_CONNECT_FAILED);
        return std::nullopt;
    }
    if (current.security != kSecurityNone) {
        // Sessions are resumed per provider, and only while its server, port
        // and security stay what they were when the session was made.
        server->SetResumptionKey(
            tls::ResumptionKey(current.name, current.server + '\n' + std::to_string(current.port) +
                                                 '\n' + std::to_string(current.security)));
        const SecureStart start =
            StartSecurely(*routed.client, *server, current.server, current.security);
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
    // The machine's names and addresses as they are now, looked up once for
    // every connection of this state of the machine.
    const std::shared_ptr<const OwnHost> host = CurrentOwnHost();
    const KySet<KyString>& own = host->addresses;
    // While the own name has not been answered, the system itself says which
    // addresses are this machine's.
    const bool local =
        own.Find(KyString(address)) >= 0 || (!host->addressesKnown && CanBindHere(address));
    if (!local) {
        // No look-up of a peer that may not use the relay: a name service that
        // never answers for it must not hold anything up.
        RefuseConnection(*client, IDS_REPLY_NONLOCAL_REJECTED);
        Refused(record, ConnectionOutcome::RefusedNonLocal, IDS_REPLY_NONLOCAL_REJECTED);
        return std::nullopt;
    }
    // A local peer's reverse name is one of the snapshot's; a peer without one
    // (or whose name has not come yet) goes on under its dotted address.
    const std::string hostName = host->NameOf(address).value_or(std::string());
    if (!hostName.empty()) {
        client->SetHostName(hostName.c_str());
        client->SetFilePath((hostName + " (" + address + ")").c_str());
    }
    return RouteLocalPeer(router, std::move(client), own, record, host.get());
}
