// The pacing of posted notifications (see PostPacer.h).
#include "app/PostPacer.h"

#include <system_error>
#include <utility>

PostPacer::PostPacer(std::function<void()> post, std::chrono::milliseconds interval)
    : m_post(std::move(post)), m_interval(interval) {}

PostPacer::~PostPacer() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_ending = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool PostPacer::PostIfDue(std::unique_lock<std::mutex>&) {
    if (m_queued || !m_wanted || Clock::now() < m_lastPost + m_interval)
        return false;
    PostNow();
    return true;
}

void PostPacer::PostNow() {
    m_queued = true;
    m_wanted = false;
    m_lastPost = Clock::now();
    m_post(); // PostMessage never waits for the window
}

void PostPacer::Request() {
    std::unique_lock<std::mutex> held(m_lock);
    if (m_ending)
        return;
    m_wanted = true;
    if (m_queued || PostIfDue(held))
        return; // the queued message's handler reads this change too
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { Pace(); });
        } catch (const std::system_error&) {
            // No thread to spare: post now rather than lose the change.
            PostNow();
            return;
        }
    }
    m_wake.notify_one();
}

void PostPacer::Handling() {
    std::unique_lock<std::mutex> held(m_lock);
    m_queued = false;
    // The handler reads the state after every change so far; a change still
    // wanted is covered by it. A later one asks again.
    m_wanted = false;
}

bool PostPacer::Settled() {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_queued && !m_wanted;
}

void PostPacer::Pace() {
    std::unique_lock<std::mutex> held(m_lock);
    while (!m_ending) {
        if (m_wanted && !m_queued) {
            const Clock::time_point due = m_lastPost + m_interval;
            if (Clock::now() >= due)
                PostIfDue(held);
            else
                m_wake.wait_until(held, due);
            continue;
        }
        m_wake.wait(held);
    }
}
