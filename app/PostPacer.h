// PostPacer: posts a "something changed" message at most once per interval,
// and always once more after the last change. The relay's threads ask for the
// main window's relay-state message at every start and end of a transfer (and
// at every auto-selection); under load that is thousands of wake-ups a second
// of the user-interface thread for a status line that a person reads a few
// times a second. The window reads the whole state when it handles the
// message, so a post that comes a little later shows every change before it.
//
// Request may be called from any thread and never waits for the window; a
// request that comes too soon after the last post is posted by the pacer's own
// thread when the interval is over. The window calls Handling at the start of
// its handler: from then on a new request makes a new post.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class PostPacer {
public:
    // post: sends the message without waiting (PostMessage).
    PostPacer(std::function<void()> post, std::chrono::milliseconds interval);
    ~PostPacer(); // no post is made after it returns
    PostPacer(const PostPacer&) = delete;
    PostPacer& operator=(const PostPacer&) = delete;

    void Request();
    void Handling();
    // No post is waiting to be made or to be handled: every request so far has
    // reached the handler. For tests.
    bool Settled();

private:
    using Clock = std::chrono::steady_clock;

    void Pace(); // the pacer thread
    // Posts under the lock when the interval allows; true when posted.
    bool PostIfDue(std::unique_lock<std::mutex>& held);
    // Posts under the lock whatever the interval, and notes the post.
    void PostNow();

    const std::function<void()> m_post;
    const std::chrono::milliseconds m_interval;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_queued = false; // a post is made and not yet being handled
    bool m_wanted = false; // a change came that no post made or queued covers
    bool m_ending = false; // the destructor runs
    Clock::time_point m_lastPost{};
    std::thread m_thread; // started at the first request that must wait
};
