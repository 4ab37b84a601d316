// The benchmark's router (see BenchRouter.h).
#include "bench/relay/BenchRouter.h"

#include "bench/relay/Program.h"
#include "relay/ListenerThread.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Gives the relay its providers, keeps the set of running transfers and passes connection records
// to an optional log. One mutex guards the transfers, the current provider and the one-time
// provider. The two record hand-overs check both the log pointer and an atomic flag, and
// SetLogging cannot raise that flag until OpenLog has made a log. RemoveLogFiles switches logging
// off and flushes before it deletes anything.
void BenchRouter::ShowRelayMessage(UINT id, UINT) {
    std::fprintf(stderr, "relay message %u\n", id);
}

void BenchRouter::ShowRelayMessageAbout(UINT id, UINT, const std::string& subject) {
    std::fprintf(stderr, "relay message %u about %s\n", id, subject.c_str());
}

void BenchRouter::AddTransfer(XferThread* transfer) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_transfers.insert(transfer);
}

void BenchRouter::RemoveTransfer(XferThread* transfer) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_transfers.erase(transfer);
}

int BenchRouter::GetTransferCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_transfers.size());
}

void BenchRouter::StopRelay(bool) {
    // Null until the listener has been created; a stop request before that does nothing.
    if (listener)
        listener->RequestStop();
}

CurrentProvider BenchRouter::GetCurrentProvider() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Taking and clearing the one-time provider under a single hold of the lock keeps two
    // connections from both getting it. The copy comes first because reset() destroys the stored
    // value.
    if (m_next) {
        const CurrentProvider once = *m_next;
        m_next.reset();
        return once;
    }
    return m_current;
}

void BenchRouter::SetCurrentProvider(const CurrentProvider& provider) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_current = provider;
}

void BenchRouter::RouteNextTo(const CurrentProvider& provider) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_next = provider;
}

// Also true when RouteNextTo was never called, as the optional starts empty.
bool BenchRouter::NextRouteTaken() {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_next;
}

void BenchRouter::ConnectionAccepted(const ConnectionRecord& record) {
    if (m_log && m_logging.load())
        m_log->Accepted(record);
}

void BenchRouter::ConnectionEnded(const ConnectionRecord& record) {
    if (m_log && m_logging.load()) {
        m_log->Ended(record);
        // Counted after the hand-over, so LoggedCount() does not run ahead of the log.
        ++m_logged;
    }
}

bool BenchRouter::OpenLog(std::string& problem) {
    m_logFolder = bench::MakeTemporaryFolder("corvex-bench-log-");
    if (m_logFolder.empty()) {
        problem = "cannot make a temporary folder for the connection log";
        return false;
    }
    ConnectionLog::Options options;
    options.toFile = true;
    options.toStandardError = false;
    options.folder = m_logFolder;
    m_log = std::make_unique<ConnectionLog>(options);
    return true;
}

void BenchRouter::SetLogging(bool on) {
    m_logging = on && m_log;
}

void BenchRouter::FlushLog() {
    if (m_log)
        m_log->Flush();
}

void BenchRouter::ProgramsFound(std::size_t& found, std::size_t& missing) const {
    found = missing = 0;
    if (!m_log)
        return;
    // The conditional picks which counter to raise: three records, one with an empty program, give
    // found 2 and missing 1.
    for (const ConnectionRecord& record : m_log->Latest())
        ++(record.program.empty() ? missing : found);
}

void BenchRouter::RemoveLogFiles() {
    if (!m_log)
        return;
    SetLogging(false);
    m_log->Flush();
    const std::string file = m_log->FilePath();
    // Both files go before the folder, since rmdir removes only an empty one. If there is no ".1"
    // file, its unlink merely fails.
    unlink(file.c_str());
    unlink((file + ".1").c_str());
    rmdir(m_logFolder.c_str());
}
