// The least router the relay's listener needs for the benchmark: it holds the
// local port, the current provider and the running transfers, and writes the
// relay's messages to standard error.
//
// Besides the current provider it can hold a provider for one connection only
// (RouteNextTo): the next connection that is routed goes there, every later
// one to the current provider again. The black-hole row uses it to send one
// mail program to a server that never answers while the others go on as usual.
//
// The connection records are dropped, unless a connection log has been opened
// (OpenLog) and logging is on (SetLogging): then both hand-overs go to that
// log, as the main window hands them to its own, and it writes every record to
// a file in a temporary folder of the run. Switching logging on and off between
// the runs of one row measures the relay with and without the log side by side.
#pragma once

#include "connections/ConnectionLog.h"
#include "relay/RelayRouter.h"

#include <atomic>
#include <cstdint>
#include <memory>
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
    void ConnectionAccepted(const ConnectionRecord& record) override;
    void ConnectionEnded(const ConnectionRecord& record) override;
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

    // Makes a temporary folder and a connection log writing its file there
    // (the log on, nothing to standard error); logging stays off until
    // SetLogging. Once, before the listener starts. False, with problem set,
    // when the folder cannot be made.
    bool OpenLog(std::string& problem);
    // Whether the records go to the log from now on; a no-op without one. Any
    // thread; a connection's two hand-overs may straddle a switch.
    void SetLogging(bool on);
    // Waits until the log has written every record handed to it so far.
    void FlushLog();
    // Records handed to the log (ends of connections) since it was opened.
    std::uint64_t LoggedCount() const { return m_logged.load(); }
    // Of the records the log keeps, how many have and how many lack the mail
    // program's name (the look-up found it, or not).
    void ProgramsFound(std::size_t& found, std::size_t& missing) const;
    // Flushes, then removes the log's files and its folder. The log object
    // stays, idle, for a relay thread that might still call in.
    void RemoveLogFiles();

    UINT localPort = 0;                 // the port the listener opens
    ListenerThread* listener = nullptr; // the running listener, set once it is created

private:
    std::unique_ptr<ConnectionLog> m_log;   // set by OpenLog; null: records are dropped
    std::string m_logFolder;                // the log's temporary folder
    std::atomic<bool> m_logging{false};     // records go to m_log
    std::atomic<std::uint64_t> m_logged{0}; // ends handed to m_log

    std::mutex m_lock;                     // guards the fields below
    std::set<XferThread*> m_transfers;     // the running transfers
    CurrentProvider m_current;             // where connections go
    std::optional<CurrentProvider> m_next; // where the next connection goes instead, once
};
