// RelayRouter: everything the relay's threads read from and call on the main
// window. The listener thread, the accept handler, auto-selection and the
// transfer threads are given a router and know nothing else of the window; the
// main window implements this interface, the tests a recording router.
//
// Every operation may be called from any of the relay's threads. The
// implementation takes care of its own locking, as stated per operation.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/oauth/OAuth.h"
#include "providers/Provider.h"
#include "relay/ConnectionRecord.h"
#include "res/StringIds.h"

#include <cstdint>
#include <string>
#include <utility>

class XferThread;

// The provider that routing uses, read and written as one unit.
struct CurrentProvider {
    // Brace-initialised field by field in that order; the fields left out keep
    // their defaults (a provider without a sign-in).
    CurrentProvider(std::string name_ = {}, std::string server_ = {}, UINT port_ = 0,
                    DWORD security_ = kSecurityNone, DWORD signIn_ = kSignInMailProgram,
                    std::string userName_ = {}, bool shared_ = false)
        : name(std::move(name_)), server(std::move(server_)), port(port_), security(security_),
          signIn(signIn_), userName(std::move(userName_)), shared(shared_) {}

    std::string name;   // the provider's name, "<AutoDetect>" when auto-selection found none
    std::string server; // host name or dotted address of its mail server
    UINT port = 0;      // TCP port of that server; 0 = no provider
    DWORD security = kSecurityNone;    // the connection to the server (Provider::security)
    DWORD signIn = kSignInMailProgram; // who signs in to the server (Provider::signIn)
    std::string userName;              // the relay's login there, when it signs in
    bool shared = false;               // the provider is from the shared list
    oauth::Client oauth;               // the OAuth 2.0 registration, when signIn is kSignInOAuth
};

class RelayRouter {
public:
    virtual ~RelayRouter() = default;

    // The window that the relay-state notification goes to and that owns the
    // relay's message boxes.
    virtual HWND GetRelayWindow() = 0;

    // Sends WM_RELAY_STATE (wParam 0, lParam 0) to the window and returns once
    // it has been handled. The window never waits for a relay thread while it
    // handles it, and may discard the listener from inside (see KyThread).
    virtual void NotifyRelayState() = 0;

    // Tells the window of a change without waiting for it: the window reads the
    // relay's state when it handles the message, so while one such notification
    // is queued and not yet handled, a further one adds nothing. The transfer
    // threads and auto-selection use it; connections never wait for the window.
    virtual void PostRelayState() = 0;

    // Shows the window, then a box with string-table text id and style, and
    // returns at once: a relay thread never waits for a person. While a box with
    // the same text is still on screen, another one is not stacked on it.
    virtual void ShowRelayMessage(UINT id, UINT style) = 0;
    // The same for a text that names something: the "%1" in text id becomes
    // subject (see FormatResourceString). A text without "%1" is followed by a
    // blank line and subject, which then says more about it.
    virtual void ShowRelayMessageAbout(UINT id, UINT style, const std::string& subject) = 0;

    // The relay's login for provider (shared: from the shared list) failed in a
    // way that only the user can mend: the server refused it, or no login is
    // kept. The window says so (status, tray tip) until the provider's login is
    // stored again or SignInSucceeded. Returns at once.
    virtual void SignInNeeded(const std::string& /*provider*/, bool /*shared*/) {}
    // The relay signed in to provider: a "needs sign-in" mark of it goes.
    virtual void SignInSucceeded(const std::string& /*provider*/, bool /*shared*/) {}

    // A connection has been accepted: record holds its id, accept time, peer
    // and the relay's port, nothing else yet. Returns at once; the connection goes on.
    virtual void ConnectionAccepted(const ConnectionRecord& record) = 0;
    // A connection has ended or was turned away: its whole record (the program
    // left empty). Returns at once, and is called once per connection, after
    // the mail program got its answer.
    virtual void ConnectionEnded(const ConnectionRecord& record) = 0;

    // The listener has opened the local port (port as GetLocalPort gave it) and
    // takes connections from now on: called on the listener's thread, once per
    // listener that opened it, before its first accept. Returns at once. Does
    // nothing unless the window wants to say so.
    virtual void RelayListening(UINT /*port*/) {}

    // The listener could not open the local port (port as GetLocalPort gave
    // it); code is the socket library's error (10013: the port needs a
    // privilege, 10048: it is in use). Called on the listener's thread, which
    // ends after it. Returns at once. By default box 119; the window tells the
    // two causes apart.
    virtual void LocalPortFailed(UINT /*port*/, std::int32_t /*code*/) {
        ShowRelayMessage(IDS_LOCAL_SERVER_FAILED, MB_ICONEXCLAMATION);
    }

    // The set of running transfers, one set operation per call under the
    // window's transfers lock.
    virtual void AddTransfer(XferThread* transfer) = 0;
    virtual void RemoveTransfer(XferThread* transfer) = 0;
    virtual int GetTransferCount() = 0;

    // Stops the listener (its RequestStop); restart: start a new one once the old
    // one has stopped.
    virtual void StopRelay(bool restart) = 0;

    // The "Local Port" setting: the port the relay listens on.
    virtual UINT GetLocalPort() = 0;
    // The "Auto Select" setting; nonzero = choose the provider per connection.
    virtual int GetAutoSelect() = 0;

    // The current provider, read or replaced whole under the window's lock for it.
    virtual CurrentProvider GetCurrentProvider() = 0;
    virtual void SetCurrentProvider(const CurrentProvider& provider) = 0;

    // Copies of the user and the shared provider lists, both taken in one hold of
    // the provider lock, in list order.
    virtual void CopyProviderLists(ProviderList& userProviders, ProviderList& sharedProviders) = 0;
};
