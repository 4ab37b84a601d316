// RecordingRouter: the tests' stand-in for the main window. It holds the settings,
// the current provider and the provider lists that a test gives it, keeps the
// set of running transfers, and records in one log, in order, every
// notification, message box and stop request. A box is recorded when it is
// asked for; a hook, when set, then runs while the box is "up", on a thread of
// its own, as the relay never waits for a box.
//
// Every operation is thread-safe; the hooks run without the router's lock held.
#pragma once

#include "General/KySet.h"
#include "General/KyThread.h"
#include "relay/RelayRouter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecordingRouter : public RelayRouter {
public:
    RecordingRouter() = default;
    // Waits until no connection's thread is in flight, then takes the lock once
    // more: every thread's last touch of the router was under it, so the
    // router's end is ordered after all of them.
    ~RecordingRouter() override;

    struct Event {
        enum Kind { Notify, Box, StopRelay, SignInNeeded, SignedIn } kind = Notify;
        UINT id = 0;          // Box: the string id
        UINT style = 0;       // Box: the style
        std::string subject;  // Box: what the text names (ShowRelayMessageAbout), else empty;
                              // SignInNeeded, SignedIn: the provider
        bool shared = false;  // SignInNeeded, SignedIn: the provider is a shared one
        bool restart = false; // StopRelay: the restart flag
        bool listenerRunning = false; // Notify: the listener's IsRunning at that moment
        int transfers = 0;            // Notify: the number of running transfers at that moment
        CurrentProvider current;      // Notify: the current provider at that moment
    };

    // Settings and state the relay reads. Set them before the relay runs.
    void SetLocalPort(UINT port);
    void SetAutoSelect(int on);
    void SetCurrent(const CurrentProvider& provider);
    void SetProviders(const ProviderList& user, const ProviderList& shared);
    // The listener whose state the notifications record and whose RequestStop
    // StopRelay calls.
    void SetListener(KyThread* listener);

    // Runs while a box is shown, on the box's own thread; returns the button.
    void SetMessageHook(std::function<int(UINT id)> hook);
    // Waits until every hook of a box shown so far has returned.
    void AnswerAllBoxes();
    // Runs inside every notification, after it has been recorded.
    void SetNotifyHook(std::function<void(const Event&)> hook);

    std::vector<Event> Log() const;
    void ClearLog();
    std::vector<Event> Boxes() const;
    int Notifications() const;
    int Transfers() const;          // transfers running now
    int TransfersEverAdded() const; // Add calls that inserted a new thread

    // Waits until condition (called under the router's lock whenever the log or
    // the transfers change) holds; false after limit.
    bool WaitUntil(const std::function<bool(const RecordingRouter&)>& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

    // RelayRouter
    HWND GetRelayWindow() override { return nullptr; }
    void NotifyRelayState() override;
    // Recorded as a notification, as NotifyRelayState is.
    void PostRelayState() override { NotifyRelayState(); }
    void ShowRelayMessage(UINT id, UINT style) override { ShowRelayMessageAbout(id, style, {}); }
    void ShowRelayMessageAbout(UINT id, UINT style, const std::string& subject) override;
    // Kept apart from the log: the records of connections that ended, in order,
    // and the ids of those accepted.
    void ConnectionAccepted(const ConnectionRecord& record) override;
    void ConnectionEnded(const ConnectionRecord& record) override;
    // Recorded in the log.
    void SignInNeeded(const std::string& provider, bool shared) override;
    void SignInSucceeded(const std::string& provider, bool shared) override;
    std::vector<ConnectionRecord> Records() const;
    std::vector<std::uint64_t> AcceptedIds() const;
    void AddTransfer(XferThread* transfer) override;
    void RemoveTransfer(XferThread* transfer) override;
    int GetTransferCount() override;
    void StopRelay(bool restart) override;
    UINT GetLocalPort() override;
    int GetAutoSelect() override;
    CurrentProvider GetCurrentProvider() override;
    void SetCurrentProvider(const CurrentProvider& provider) override;
    void CopyProviderLists(ProviderList& userProviders, ProviderList& sharedProviders) override;

    // Unlocked views for WaitUntil conditions.
    const std::vector<Event>& LogUnlocked() const { return m_log; }
    int TransfersUnlocked() const { return m_transfers.GetSize(); }
    const std::vector<ConnectionRecord>& RecordsUnlocked() const { return m_records; }

private:
    void Record(const Event& event);
    void RecordSignIn(Event::Kind kind, const std::string& provider, bool shared);

    mutable std::mutex m_lock;
    std::function<int(UINT id)> onMessage;
    std::function<void(const Event&)> onNotify;
    mutable std::condition_variable m_changed;
    std::vector<Event> m_log;
    std::vector<ConnectionRecord> m_records;
    std::vector<std::uint64_t> m_accepted;
    KySet<XferThread*> m_transfers;
    int m_transfersAdded = 0;
    UINT m_localPort = 0;
    int m_autoSelect = 0;
    CurrentProvider m_current;
    ProviderList m_user;
    ProviderList m_shared;
    std::atomic<KyThread*> m_listener{nullptr};
    std::vector<std::thread> m_boxThreads; // the boxes' hooks, joined by AnswerAllBoxes
};
