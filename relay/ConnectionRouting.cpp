// Routing of one accepted connection (see ConnectionRouting.h).
#include "relay/ConnectionRouting.h"

#include "platform/core/PeerProcess.h"
#include "platform/core/SecretWipe.h"
#include "platform/keyring/Secrets.h"
#include "platform/oauth/Tokens.h"
#include "relay/AutoSelect.h"
#include "relay/COnwardSocket.h"
#include "relay/HostAddress.h"
#include "relay/LoginCache.h"
#include "relay/OAuthLogin.h"
#include "relay/OwnHost.h"
#include "relay/RelayRouter.h"
#include "relay/SecureStart.h"
#include "relay/ServerSignIn.h"
#include "relay/SocketEntryTable.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <unistd.h>

#include <algorithm>
#include <array>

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
    ws::sockaddr_storage local;
    const int length = ToSocketAddress(*parsed, 0, local);
    const bool bound = api.bind(probe, reinterpret_cast<const ws::sockaddr*>(&local), length) == 0;
    api.closesocket(probe);
    return bound;
}

} // namespace

KySet<KyString> OwnAddresses() {
    // The loopback addresses always belong to the machine, also when its own
    // name cannot be resolved: the snapshot holds them in any case.
    return CurrentOwnHost()->addresses;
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

std::string RuleAddressesText(const KySet<KyString>& own) {
    std::string text;
    for (int i = 0; i < own.GetSize(); ++i) {
        if (own.GetAt(i).Text() == "127.0.0.1" || own.GetAt(i).Text() == "::1")
            continue; // the loopback addresses take no part in the rules
        text += (text.empty() ? "" : ", ") + own.GetAt(i).Text();
    }
    return text.empty() ? LoadResourceString(IDS_NO_ADDRESSES) : text;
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

// The cause given for a server that could not be reached, by the code its
// connect failed with (kNameNotKnown: its name gave no address).
constexpr std::int32_t kNameNotKnown = -1;
std::string UnreachableCause(std::int32_t code) {
    switch (code) {
    case kNameNotKnown:
        return LoadResourceString(IDS_CAUSE_NAME_UNKNOWN);
    case ws::WSAECONNREFUSED:
        return LoadResourceString(IDS_CAUSE_REFUSED);
    case ws::WSAETIMEDOUT:
        return LoadResourceString(IDS_CAUSE_TIMED_OUT);
    case ws::WSAENETUNREACH:
    case ws::WSAEHOSTUNREACH:
    case ws::WSAENETDOWN:
    case ws::WSAEHOSTDOWN:
        return LoadResourceString(IDS_CAUSE_UNREACHABLE);
    default:
        return FormatResourceString(IDS_CAUSE_OTHER, std::to_string(code));
    }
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

// Why the relay cannot sign in for a connection: the text's id, what it adds
// (the server's reply, or the token endpoint's word) and the enhanced status
// of the 421 line. Whether only the user can mend it follows from the id
// (UserMends).
struct SignInRefusal {
    UINT id = 0;
    std::string detail;
    const char* status = "4.7.0";
};

SignInRefusal Because(UINT id, std::string detail = {}, const char* status = "4.7.0") {
    return SignInRefusal{id, std::move(detail), status};
}

// The texts whose failures only the user can mend ("needs sign-in").
bool UserMends(UINT id) {
    return id == IDS_SIGNIN_REFUSED || id == IDS_SIGNIN_NO_PASSWORD ||
           id == IDS_RELAY_OAUTH_NEEDED || id == IDS_RELAY_OAUTH_REFUSED;
}

// Turns a client away because the relay cannot sign in to its provider for
// it: the 421 line naming the provider (and the detail, when there is one),
// then the box. A failure that only the user can mend marks the provider as
// needing its login again.
void RefuseSignIn(RelayRouter& router, CAcceptedSocket& client, const CurrentProvider& provider,
                  const SignInRefusal& refusal, ConnectionRecord& record) {
    std::string text = FormatResourceString(refusal.id, provider.name);
    if (!refusal.detail.empty())
        text += (refusal.id == IDS_SIGNIN_REFUSED || refusal.id == IDS_RELAY_OAUTH_REFUSED
                     ? "  The server answered: "
                     : "  The reason: ") +
                refusal.detail;
    RefuseConnectionWith(client, std::string("421 ") + refusal.status + " " + text);
    router.ShowRelayMessageAbout(refusal.id, MB_ICONEXCLAMATION, provider.name);
    if (UserMends(refusal.id))
        router.SignInNeeded(provider.name, provider.shared);
    logincache::Forget(CacheKey(provider));
    // What the provider refused, a password or a grant, is "sign-in refused";
    // what kept the relay from trying, "sign-in failed".
    const bool refused = refusal.id == IDS_SIGNIN_REFUSED ||
                         refusal.id == IDS_RELAY_OAUTH_REFUSED ||
                         refusal.id == IDS_RELAY_OAUTH_NEEDED;
    Refused(record, refused ? ConnectionOutcome::SignInRefused : ConnectionOutcome::SignInFailed,
            refusal.id);
    record.reason = refusal.detail; // the server's answer, or what the token endpoint said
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

// The refusal for a keyring that cannot give a secret.
SignInRefusal KeyringRefusal(secrets::Status status) {
    switch (status) {
    case secrets::Status::NotFound:
        return Because(IDS_SIGNIN_NO_PASSWORD);
    case secrets::Status::NoService:
        return Because(IDS_SIGNIN_NO_KEYRING);
    case secrets::Status::Locked:
        return Because(IDS_SIGNIN_LOCKED);
    case secrets::Status::Ok:
    case secrets::Status::Failed:
        break;
    }
    return Because(IDS_SIGNIN_KEYRING_FAILED);
}

// The OAuth 2.0 login: an access token from the token cache (refreshed when it
// is about to expire; never prompting), and for a token the server calls
// invalid, a fresh one.
SignInRefusal PrepareTokenLogin(const CurrentProvider& provider, Login& login) {
    const oauth::Client& client = provider.oauth;
    const oauth::AccessToken token = oauth::GetAccessToken(client);
    switch (token.status) {
    case oauth::Status::Ok:
        break;
    case oauth::Status::Unreachable:
        return Because(IDS_RELAY_OAUTH_UNREACHABLE, OAuthProblemText(token.problem), "4.4.1");
    case oauth::Status::Keyring:
        return KeyringRefusal(token.problem.keyring);
    default:
        return Because(IDS_RELAY_OAUTH_NEEDED, OAuthProblemText(token.problem));
    }
    login.kind = Login::OAuth;
    login.password = token.token;
    login.readAgain = [client](std::string& refused) {
        oauth::InvalidateAccessToken(client, refused);
        const oauth::AccessToken fresh = oauth::GetAccessToken(client);
        if (fresh.status != oauth::Status::Ok || fresh.token == refused)
            return false;
        refused = fresh.token;
        return true;
    };
    return SignInRefusal{};
}

// Why the relay's login for provider cannot be made before it connects, or an
// empty refusal (id 0) with login filled in: the password from the relay's
// memory, else from the keyring (read without ever prompting), or an access
// token.
SignInRefusal PrepareLogin(const CurrentProvider& provider, Login& login) {
    if (provider.signIn != kSignInPassword && provider.signIn != kSignInOAuth)
        return Because(IDS_SIGNIN_UNKNOWN_METHOD);
    if (provider.security == kSecurityNone)
        return Because(IDS_SIGNIN_IN_CLEAR); // no login ever goes over the network in the clear
    login.user = provider.userName;
    login.host = provider.server;
    login.port = provider.port;
    if (provider.signIn == kSignInOAuth)
        return PrepareTokenLogin(provider, login);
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
        return SignInRefusal{};
    }
    const secrets::Status found =
        secrets::Lookup(PasswordKey(provider), login.password, false).status;
    if (found != secrets::Status::Ok)
        return KeyringRefusal(found);
    logincache::Remember(cacheKey, login.password);
    return SignInRefusal{};
}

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
                                               const OwnHost* names, XferThread* setUp) {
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
        if (router.GetAutoSelect()) {
            // Nothing to select by hand: the box names what the rules were tried on.
            router.ShowRelayMessageAbout(IDS_AUTOSELECT_NO_MATCH, MB_ICONEXCLAMATION,
                                         RuleAddressesText(own));
            Refused(record, ConnectionOutcome::NoProvider, IDS_AUTOSELECT_NO_MATCH);
        } else {
            router.ShowRelayMessage(IDS_NO_PROVIDER_SELECTED, MB_ICONEXCLAMATION);
            Refused(record, ConnectionOutcome::NoProvider, IDS_NO_PROVIDER_SELECTED);
        }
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
        const SignInRefusal refusal = PrepareLogin(current, login);
        if (refusal.id != 0) {
            RefuseSignIn(router, *client, current, refusal, record);
            return std::nullopt;
        }
    }

    SetUpMark settingUp(router, current.security != kSecurityNone ? setUp : nullptr);
    RoutedConnection routed;
    routed.client = std::move(client);
    auto server = std::make_unique<COnwardSocket>();
    server->SetConnectLimit(kServerConnectLimitMs);
    server->SetHostName(serverName.c_str());
    if (!server->ConnectToAny(serverAddresses, static_cast<WORD>(current.port))) {
        // The mail program hears what the box says: which server, and why not.
        const std::string cause =
            UnreachableCause(serverAddresses.empty() ? kNameNotKnown : server->GetError());
        const std::string detail = FormatResourceString(
            IDS_PROVIDER_UNREACHABLE, current.server + ":" + std::to_string(current.port), cause);
        RefuseConnectionWith(*routed.client, "421 4.4.1 " + detail);
        router.ShowRelayMessageAbout(IDS_CONNECT_FAILED, MB_ICONEXCLAMATION, detail);
        Refused(record, ConnectionOutcome::ConnectFailed, IDS_CONNECT_FAILED);
        record.reason = cause;
        return std::nullopt;
    }
    record.serverAddress = server->GetAddress();
    if (current.security != kSecurityNone) {
        // Sessions are resumed per provider, and only while its server, port
        // and security stay what they were when the session was made.
        server->SetResumptionKey(
            tls::ResumptionKey(current.name, current.server + '\n' + std::to_string(current.port) +
                                                 '\n' + std::to_string(current.security)));
        const SecureStart start =
            StartSecurely(*routed.client, *server, serverName, static_cast<WORD>(current.port),
                          current.security, signsIn ? &login : nullptr);
        WipeSecret(login.password); // not kept longer than needed
        record.bytesFromClient = start.fromClient;
        record.bytesToClient = start.toClient;
        routed.firstLineSeen = start.fromClient > 0;
        if (start.kind != SecureStart::Ready) {
            server->Abort(); // nothing more reaches the server, in the clear or not
            if (start.kind == SecureStart::Refused) {
                RefuseSecurely(router, *routed.client, start.refusal, current.server);
                Refused(record, ConnectionOutcome::TlsFailed, start.refusal);
            } else if (start.kind == SecureStart::SignInRefused) {
                RefuseSignIn(router, *routed.client, current, Because(start.refusal, start.detail),
                             record);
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
        routed.tracker = std::make_unique<CommandTracker>(signsIn, start.owed);
        routed.pending = start.pending;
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
    if (COnwardSocket::IsOnwardConnection(handle, peerPort)) {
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
    return RouteLocalPeer(router, std::move(client), own, record, host.get(), setUp);
}
