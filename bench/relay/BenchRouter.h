// The least router the relay's listener needs for the benchmark: it holds the
// local port, the current provider and the running transfers, and writes the
// relay's messages to standard error.
//
// Besides the current provider it can hold a provider for one connection only
// (RouteNextTo): the next connection that is routed goes there, every later
// one to the current provider again. The black-hole row uses it to send one
// mail program to a server that never answers while the others go on as usual.
#pragma once

#include "relay/RelayRouter.h"

#include <mutex>
#include <optional>
#include <set>

class ListenerThread;

class BenchRouter : public RelayRouter {
public:
    HWND GetRelayWindow() override { return nullptr; }
    void NotifyRelayState() override {}
    void PostRelayState() override {}
    void ShowRelayMessage(UINT id, UINT style) override;
    void ShowRelayMessageAbout(UINT id, UINT style, const std::string& subject) override;
    void ConnectionAccepted(const ConnectionRecord&) override {}
    void ConnectionEnded(const ConnectionRecord&) override {}
    void AddTransfer(XferThread* transfer) override;
    void RemoveTransfer(XferThread* transfer) override;
    int GetTransferCount() override;
    void StopRelay(bool restart) override;
    UINT GetLocalPort() override { return localPort; }
    int GetAutoSelect() override { return 0; }
    // The provider for one connection when one is waiting (see RouteNextTo),
    // else the current provider.
    CurrentProvider GetCurrentProvider() override;
    void SetCurrentProvider(const CurrentProvider& provider) override;
    void CopyProviderLists(ProviderList&, ProviderList&) override {}

    // The next connection routed goes to provider, once.
    void RouteNextTo(const CurrentProvider& provider);
    // Whether the provider given to RouteNextTo has been handed out.
    bool NextRouteTaken();

    UINT localPort = 0;                 // the port the listener opens
    ListenerThread* listener = nullptr; // the running listener, set once it is created

private:
    std::mutex m_lock;                     // guards the fields below
    std::set<XferThread*> m_transfers;     // the running transfers
    CurrentProvider m_current;             // where connections go
    std::optional<CurrentProvider> m_next; // where the next connection goes instead, once
};
