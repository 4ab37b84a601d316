// ConnectionRouting: what happens to one accepted connection before its bytes
// are relayed. Only this machine may use the relay; the provider is the current
// one, or the one auto-selection chooses for this connection; a provider whose
// server is this relay itself is refused; then the connection to the server is
// made. A connection that is turned away gets its answer (the reply line, or
// the close) first, and only then is its box asked for, which never waits.
//
// Routing runs on the connection's own thread, never on the listener's, so a
// slow name service or a server that does not answer holds up that connection
// alone. Each connection uses the provider its own selection chose.
#pragma once

#include "General/KySet.h"
#include "General/KyString.h"
#include "platform/sockets/SocketHandle.h"
#include "relay/CAcceptedSocket.h"
#include "relay/CConnectingSocket.h"
#include "relay/CommandTracker.h"
#include "relay/ConnectionRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class RelayRouter;
class XferThread;
struct OwnHost;

// How long the close of a refused connection waits, in all, for its peer.
constexpr std::uint32_t kRefusalCloseLimitMs = 2000;
// How long the connect to a provider's server may take before it counts as failed.
constexpr std::uint32_t kServerConnectLimitMs = 30000;

// The two sockets of a routed connection, ready to be relayed.
struct RoutedConnection {
    std::unique_ptr<CAcceptedSocket> client;
    std::unique_ptr<CConnectingSocket> server;
    bool firstLineSeen = false; // the set-up read the mail program's first line (and
                                // so has checked that it is not an HTTP request)
    // A connection the relay set up itself (a secured leg, its own sign-in): its
    // tracker for the pumps, and the mail program's bytes the set-up left for
    // them (see SecureStart). Null for a connection whose bytes pass unread.
    std::unique_ptr<CommandTracker> tracker;
    std::string pending;
};

// The machine's own addresses for one connection: GetLocalAddresses,
// AddLocalAddresses6, and "127.0.0.1" and "::1" in any case (address texts as
// HostAddress.h writes them), as the snapshot of the machine's present state
// holds them (see OwnHost.h; at most kOwnHostLookUpLimit of waiting for it).
KySet<KyString> OwnAddresses();

// Whether an address text is this machine for the self-connection test: the
// text is compared as the address it converts to, and every 127.0.0.0/8
// address, 0.0.0.0, "::1" and "::" count as the machine besides the own
// addresses (an IPv4-mapped text is its IPv4 address; a link-local one without
// its interface matches that address on any interface).
bool IsThisMachine(const std::string& address, const KySet<KyString>& own);

// The machine's addresses that auto-selection tries its rules on (own without
// "127.0.0.1"), for a text: "192.0.2.2, 198.51.100.7", or "none".
std::string RuleAddressesText(const KySet<KyString>& own);

// Turns a client away: sends the reply line of string id (with CR LF), then
// closes, waiting at most kRefusalCloseLimitMs for the peer. A failed send is
// not reported.
void RefuseConnection(CAcceptedSocket& client, UINT id);
// The same with a reply line of its own (without CR LF).
void RefuseConnectionWith(CAcceptedSocket& client, const std::string& line);

// Routes a connection from a peer that is one of the machine's own addresses
// (own). The outcomes, each in this order:
//   no current provider (port 0)             string 125 line, then box 122, or
//                                            with Auto Select on box 236 naming
//                                            the addresses the rules were tried on
//   the server is this relay itself          string 125 line, then box 124
//     (any address of the server's name, of either family, is this machine
//     and the port is the local port)
//   an unknown connection security           421 4.7.0 line, then box 147
//   a sign-in, and a peer of another user    string 197 line (530 5.7.0), no box
//   a sign-in that cannot be made here       421 4.7.0 line naming the reason, then
//   (unknown method, no security, no         its box (190 to 199); a missing
//   password, no keyring, keyring locked)    password marks "needs sign-in"
//   the server cannot be reached (or 30 s)   421 4.4.1 line of string 230 (the
//                                            server as entered, its port and the
//                                            cause), then box 117 with the same
//                                            text after a blank line; the cause
//                                            goes into the record's reason
//     (every address of the server is tried as CConnectingSocket describes;
//     the 30 s cover them all; the record gets the address connected to)
//   it cannot be reached securely            421 4.7.0 line with the reason, then
//                                            its box (see SecureStart)
//   the server refuses the relay's login     421 4.7.0 line with its reply, the box,
//                                            and "needs sign-in"
//   the first line is an HTTP request        closed, nothing passed on
//   otherwise                                the two sockets, connected (and the
//                                            server's leg encrypted when the
//                                            provider asks for it)
// Empty after a refusal.
// Each fills in record what it learnt: the provider, why, the server and its
// security, and for a refusal its outcome and string id (the box's, else the
// reply's). names: where auto-selection takes the own addresses' reverse names
// from (see AutoSelectProvider); null: they are looked up.
// While a secure connection is set up (connect, handshake, exchange, sign-in),
// setUp (the connection's thread, when given) stands in the router's set of
// running transfers, so that the window shows the relay active; it stays there
// when the connection is handed on to be relayed, and leaves it otherwise.
std::optional<RoutedConnection> RouteLocalPeer(RelayRouter& router,
                                               std::unique_ptr<CAcceptedSocket> client,
                                               const KySet<KyString>& own, ConnectionRecord& record,
                                               const OwnHost* names = nullptr,
                                               XferThread* setUp = nullptr);

// The whole routing of a connection that the listener accepted and handed
// over, from the record's peerAddress and peerPort (host byte order); takes
// over handle. A peer that is one of this relay's own onward connections come
// back is refused as a self-connection (string 125 line, box 124). The address is checked before
// any look-up of it: a peer that is not local gets the string 123 line and no box. Then the peer's
// reverse name (its address when it has none) and RouteLocalPeer, both from the snapshot of the
// machine's own host (OwnHost.h): no look-up of its own, and at most kOwnHostLookUpLimit of waiting
// for the snapshot's.
std::optional<RoutedConnection> RouteAcceptedConnection(RelayRouter& router, SOCKET handle,
                                                        ConnectionRecord& record,
                                                        XferThread* setUp = nullptr);
