// The recording router of the relay tests.
#include "tests/relay/support/RecordingRouter.h"

#include "relay/RoutingThread.h"

#include <gtest/gtest.h>

// Answers the relay's threads with what a test has set and logs what they report. One mutex guards
// the state, except for the listener pointer, which is atomic. Events pass through Record, which
// appends to the log and wakes WaitUntil. Hooks are copied under the lock and called after it is
// released, so they may use the router's locking methods themselves. Box hooks run on threads that
// AnswerAllBoxes joins, which the destructor does before it waits for the connections to finish.
RecordingRouter::~RecordingRouter() {
    AnswerAllBoxes();
    // A connection's thread tells the router of its end after its last answer
    // and box, which is all a test may have waited for.
    EXPECT_TRUE(RoutingThread::WaitUntilNoneInFlight(std::chrono::seconds(30)))
        << RoutingThread::InFlight() << " connections still use the router";
    std::lock_guard<std::mutex> hold(m_lock);
}

void RecordingRouter::AnswerAllBoxes() {
    std::vector<std::thread> boxes;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The threads are taken out under the lock but joined without it, as a hook that calls,
        // say, Log() needs the lock to finish. A box added after the swap is left for the next
        // call.
        boxes.swap(m_boxThreads);
    }
    for (std::thread& box : boxes)
        box.join();
}

void RecordingRouter::SetLocalPort(UINT port) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_localPort = port;
}

void RecordingRouter::SetAutoSelect(int on) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_autoSelect = on;
}

void RecordingRouter::SetCurrent(const CurrentProvider& provider) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_current = provider;
}

void RecordingRouter::SetProviders(const ProviderList& user, const ProviderList& shared) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_user = user;
    m_shared = shared;
}

void RecordingRouter::SetListener(KyThread* listener) {
    // Relay threads read this pointer without the lock. The router does not own the listener, so
    // the pointer must be replaced or cleared before the listener is deleted if notifications or
    // stop requests can still come.
    m_listener = listener;
}

void RecordingRouter::SetMessageHook(std::function<int(UINT id)> hook) {
    std::lock_guard<std::mutex> hold(m_lock);
    onMessage = std::move(hook);
}

void RecordingRouter::SetNotifyHook(std::function<void(const Event&)> hook) {
    std::lock_guard<std::mutex> hold(m_lock);
    onNotify = std::move(hook);
}

void RecordingRouter::Record(const Event& event) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_log.push_back(event);
    // Notifying under the lock keeps a waiter from returning from WaitUntil before this call has
    // finished with the condition variable.
    m_changed.notify_all();
}

// Empties the log only: connection records, accepted ids and the transfer counts keep their
// values.
void RecordingRouter::ClearLog() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_log.clear();
}

std::vector<RecordingRouter::Event> RecordingRouter::Log() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_log;
}

std::vector<RecordingRouter::Event> RecordingRouter::Boxes() const {
    std::vector<Event> boxes;
    // Log() returns a copy that lives as long as the loop, so events recorded meanwhile neither
    // disturb the loop nor appear in the result.
    for (const Event& event : Log())
        if (event.kind == Event::Box)
            boxes.push_back(event);
    return boxes;
}

int RecordingRouter::Notifications() const {
    int count = 0;
    for (const Event& event : Log())
        count += event.kind == Event::Notify;
    return count;
}

int RecordingRouter::Transfers() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_transfers.GetSize();
}

int RecordingRouter::TransfersEverAdded() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_transfersAdded;
}

// The condition is tested before the first wait, so a change that has already happened is not
// missed. It runs with the lock held, and the mutex is not recursive: it must use the Unlocked
// views, as Log() or Transfers() would lock a second time. The setters do not wake the wait.
bool RecordingRouter::WaitUntil(const std::function<bool(const RecordingRouter&)>& condition,
                                std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, limit, [&] { return condition(*this); });
}

void RecordingRouter::NotifyRelayState() {
    Event event;
    event.kind = Event::Notify;
    // Read once, so that the null test and the call see the same pointer even if SetListener runs
    // in between.
    KyThread* listener = m_listener;
    event.listenerRunning = listener && listener->IsRunning();
    std::function<void(const Event&)> hook;
    {
        // The transfer count and the provider are taken under one lock and so belong to the same
        // moment. The lock must be released before Record, which takes it again.
        std::lock_guard<std::mutex> hold(m_lock);
        event.transfers = m_transfers.GetSize();
        event.current = m_current;
        hook = onNotify;
    }
    Record(event); // the last touch of the router unless there is a hook
    if (hook)
        hook(event);
}

void RecordingRouter::ShowRelayMessageAbout(UINT id, UINT style, const std::string& subject) {
    Event event;
    event.kind = Event::Box;
    event.id = id;
    event.style = style;
    event.subject = subject;
    std::function<int(UINT)> hook;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        hook = onMessage;
    }
    // Recorded before the hook is looked at, so a box is in the log even when no hook is set.
    Record(event);
    if (!hook)
        return;
    // The box is up while the hook runs, on a thread of its own: the relay
    // thread that asked for it has gone on.
    std::thread box([hook, id] { hook(id); });
    // The hook may already have returned by now, but its thread still has to be kept and joined:
    // destroying a joinable std::thread ends the process.
    std::lock_guard<std::mutex> hold(m_lock);
    m_boxThreads.push_back(std::move(box));
}

void RecordingRouter::SignInNeeded(const std::string& provider, bool shared) {
    RecordSignIn(Event::SignInNeeded, provider, shared);
}

void RecordingRouter::SignInSucceeded(const std::string& provider, bool shared) {
    RecordSignIn(Event::SignedIn, provider, shared);
}

void RecordingRouter::RecordSignIn(Event::Kind kind, const std::string& provider, bool shared) {
    Event event;
    event.kind = kind;
    event.subject = provider;
    event.shared = shared;
    Record(event);
}

void RecordingRouter::ConnectionAccepted(const ConnectionRecord& record) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_accepted.push_back(record.id);
    m_changed.notify_all();
}

void RecordingRouter::ConnectionEnded(const ConnectionRecord& record) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_records.push_back(record);
    m_changed.notify_all();
}

std::vector<ConnectionRecord> RecordingRouter::Records() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_records;
}

std::vector<std::uint64_t> RecordingRouter::AcceptedIds() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_accepted;
}

void RecordingRouter::AddTransfer(XferThread* transfer) {
    std::lock_guard<std::mutex> hold(m_lock);
    const int before = m_transfers.GetSize();
    m_transfers.Add(transfer);
    // Only a growing set counts: going from 2 to 3 transfers adds 1, while adding one that is
    // already there leaves 3 at 3 and adds 0.
    m_transfersAdded += m_transfers.GetSize() != before;
    m_changed.notify_all();
}

void RecordingRouter::RemoveTransfer(XferThread* transfer) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_transfers.Remove(transfer);
    m_changed.notify_all();
}

int RecordingRouter::GetTransferCount() {
    return Transfers();
}

void RecordingRouter::StopRelay(bool restart) {
    Event event;
    event.kind = Event::StopRelay;
    event.restart = restart;
    // Recorded before the request, so the log shows the stop ahead of any notification that the
    // listener's end brings.
    Record(event);
    if (KyThread* listener = m_listener)
        listener->RequestStop();
}

UINT RecordingRouter::GetLocalPort() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_localPort;
}

int RecordingRouter::GetAutoSelect() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_autoSelect;
}

CurrentProvider RecordingRouter::GetCurrentProvider() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_current;
}

void RecordingRouter::SetCurrentProvider(const CurrentProvider& provider) {
    SetCurrent(provider);
}

void RecordingRouter::CopyProviderLists(ProviderList& userProviders,
                                        ProviderList& sharedProviders) {
    // Both lists are copied under one lock, so a caller never gets the user list of one
    // SetProviders call with the shared list of another.
    std::lock_guard<std::mutex> hold(m_lock);
    userProviders = m_user;
    sharedProviders = m_shared;
}
