// Routing of one accepted connection (see ConnectionRouting.h).
#include "relay/ConnectionRouting.h"

#include "platform/core/PeerProcess.h"
#include "platform/keyring/Secrets.h"
#include "relay/AutoSelect.h"
#include "relay/COnwardSocket.h"
#include "relay/HostAddress.h"
#include "relay/LoginCache.h"
#include "relay/RelayRouter.h"
#include "relay/SecureStart.h"
#include "relay/ServerSignIn.h"
#include "relay/SocketEntryTable.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <unistd.h>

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
    KySet<KyString> own;
    GetLocalAddresses(own);
    // The loopback address always belongs to the machine, also when its own name
    // cannot be resolved (the set is empty then).
    own.Add(KyString("127.0.0.1"));
    return own;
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

// The name under which the relay's memory keeps a provider's password.
std::string CacheKey(const CurrentProvider& provider) {
    return (provider.shared ? "shared:" : "user:") + provider.name;
}

secrets::SecretKey PasswordKey(const CurrentProvider& provider) {
    return secrets::SecretKey{provider.shared ? secrets::List::Shared : secrets::List::User,
                              provider.name, secrets::kPassword};
}

// Turns a client away because the relay cannot sign in to its provider for
// it: the 421 line naming the provider (and the server's reply, when there was
// one), then the box. A failure that only the user can mend marks the provider
// as needing its login again.
void RefuseSignIn(RelayRouter& router, CAcceptedSocket& client, const CurrentProvider& provider,
                  UINT reason, const std::string& serverReply, ConnectionRecord& record) {
    std::string text = FormatResourceString(reason, provider.name);
    if (!serverReply.empty())
        text += "  The server answered: " + serverReply;
    RefuseConnectionWith(client, "421 4.7.0 " + text);
    router.ShowRelayMessageAbout(reason, MB_ICONEXCLAMATION, provider.name);
    if (reason == IDS_SIGNIN_REFUSED || reason == IDS_SIGNIN_NO_PASSWORD)
        router.SignInNeeded(provider.name, provider.shared);
    logincache::Forget(CacheKey(provider));
    Refused(record,
            reason == IDS_SIGNIN_REFUSED ? ConnectionOutcome::SignInRefused
                                         : ConnectionOutcome::SignInFailed,
            reason);
}

// Whether the mail program at the other end of the record's connection runs as
// the user this relay runs as: its socket is this user's.
bool SameUser(const ConnectionRecord& record) {
    PeerSocket socket;
    socket.peerAddress = record.peerAddress;
    socket.peerPort = record.peerPort;
    socket.localPort = record.localPort;
    uid_t owner = 0;
    return PeerProcessFinder().FindOwner(socket, owner) && owner == ::getuid();
}

// The reason the relay's login for provider cannot be made before it connects,
// or 0 with login filled in: the password from the relay's memory, else from
// the keyring (read without ever prompting).
UINT PrepareLogin(const CurrentProvider& provider, Login& login) {
    if (provider.signIn != kSignInPassword)
        return IDS_SIGNIN_UNKNOWN_METHOD;
    if (provider.security == kSecurityNone)
        return IDS_SIGNIN_IN_CLEAR; // no login ever goes over the network in the clear
    login.user = provider.userName;
    const std::string cacheKey = CacheKey(provider);
    if (logincache::Find(cacheKey, login.password)) {
        const secrets::SecretKey key = PasswordKey(provider);
        login.readAgain = [key, cacheKey](std::string& password) {
            std::string fresh;
            if (!secrets::Lookup(key, fresh, false).Ok() || fresh == password)
                return false;
            logincache::Remember(cacheKey, fresh);
            password = std::move(fresh);
            return true;
        };
        return 0;
    }
    switch (secrets::Lookup(PasswordKey(provider), login.password, false).status) {
    case secrets::Status::Ok:
        logincache::Remember(cacheKey, login.password);
        return 0;
    case secrets::Status::NotFound:
        return IDS_SIGNIN_NO_PASSWORD;
    case secrets::Status::NoService:
        return IDS_SIGNIN_NO_KEYRING;
    case secrets::Status::Locked:
        return IDS_SIGNIN_LOCKED;
    case secrets::Status::Failed:
        break;
    }
    return IDS_SIGNIN_KEYRING_FAILED;
}

} // namespace

namespace {

// Keeps a connection in the router's set of running transfers while it is set
// up; at its end the connection leaves the set unless it was handed on.
class SetUpMark {
public:
    SetUpMark(RelayRouter& router, XferThread* thread) : m_router(router), m_thread(thread) {
        if (m_thread) {
            m_router.AddTransfer(m_thread);
            m_router.PostRelayState();
        }
    }
    ~SetUpMark() {
        if (m_thread) {
            m_router.RemoveTransfer(m_thread);
            m_router.PostRelayState();
        }
    }
    SetUpMark(const SetUpMark&) = delete;
    SetUpMark& operator=(const SetUpMark&) = delete;
    // The connection is relayed now: its transfer keeps the place.
    void HandOn() { m_thread = nullptr; }

private:
    RelayRouter& m_router;
    XferThread* m_thread;
};

} // namespace

std::optional<RoutedConnection> RouteLocalPeer(RelayRouter& router,
                                               std::unique_ptr<CAcceptedSocket> client,
                                               const KySet<KyString>& own, ConnectionRecord& record,
                                               XferThread* setUp) {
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

    Login login;
    const bool signsIn = current.signIn != kSignInMailProgram;
    if (signsIn) {
        // With a login kept here, whoever reaches the port could send as the
        // user: only the user's own programs may.
        if (!SameUser(record)) {
            RefuseConnection(*client, IDS_REPLY_OTHER_USER);
            Refused(record, ConnectionOutcome::OtherUser, IDS_REPLY_OTHER_USER);
            return std::nullopt;
        }
        if (const UINT reason = PrepareLogin(current, login)) {
            RefuseSignIn(router, *client, current, reason, {}, record);
            return std::nullopt;
        }
    }

    SetUpMark settingUp(router, current.security != kSecurityNone ? setUp : nullptr);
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
        const SecureStart start =
            StartSecurely(*routed.client, *server, current.server, static_cast<WORD>(current.port),
                          current.security, signsIn ? &login : nullptr);
        login.password.assign(login.password.size(), '\0'); // not kept longer than needed
        record.bytesFromClient = start.fromClient;
        record.bytesToClient = start.toClient;
        routed.firstLineSeen = start.fromClient > 0;
        if (start.kind != SecureStart::Ready) {
            server->Abort(); // nothing more reaches the server, in the clear or not
            if (start.kind == SecureStart::Refused) {
                RefuseSecurely(router, *routed.client, start.refusal, current.server);
                Refused(record, ConnectionOutcome::TlsFailed, start.refusal);
            } else if (start.kind == SecureStart::SignInRefused) {
                RefuseSignIn(router, *routed.client, current, start.refusal, start.detail, record);
            } else {
                // The mail program left, or the server turned it away itself
                // (what passed was relayed), or it was not a mail program.
                if (start.kind == SecureStart::NotSmtp)
                    Refused(record, ConnectionOutcome::NotSmtp, 0);
                routed.client->CloseWithin(kRefusalCloseLimitMs);
            }
            return std::nullopt;
        }
        if (signsIn)
            router.SignInSucceeded(current.name, current.shared);
    }
    routed.server = std::move(server);
    settingUp.HandOn();
    return routed;
}

std::optional<RoutedConnection> RouteAcceptedConnection(RelayRouter& router, SOCKET handle,
                                                        ConnectionRecord& record,
                                                        XferThread* setUp) {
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
    return RouteLocalPeer(router, std::move(client), own, record, setUp);
}
