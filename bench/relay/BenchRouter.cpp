// The benchmark's router (see BenchRouter.h).
#include "bench/relay/BenchRouter.h"

#include "relay/ListenerThread.h"

#include <cstdio>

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
    if (listener)
        listener->RequestStop();
}

CurrentProvider BenchRouter::GetCurrentProvider() {
    std::lock_guard<std::mutex> hold(m_lock);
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

bool BenchRouter::NextRouteTaken() {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_next;
}
