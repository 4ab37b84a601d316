// The pacing of the main window's relay-state posts: many threads asking at
// once make at most one post per interval (plus the first), and the state
// after the last change always reaches the handler. The "window" is a thread
// that handles each post as the main window does: Handling first, then it
// reads the state.
#include "app/PostPacer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A message queue of one kind of message and the handler that reads the state.
class Window {
public:
    explicit Window(std::atomic<int>& state) : m_state(state) {}
    void Post() {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_queued;
        ++m_posts;
        m_changed.notify_all();
    }
    // Handles posts until seen reaches last (or 10 s pass); true when it did.
    bool HandleUntil(PostPacer& pacer, int last) {
        std::unique_lock<std::mutex> hold(m_lock);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (m_seen != last) {
            if (!m_changed.wait_until(hold, until, [this] { return m_queued > 0; }))
                return false;
            --m_queued;
            hold.unlock();
            pacer.Handling();
            const int seen = m_state.load();
            hold.lock();
            m_seen = seen;
        }
        return true;
    }
    int Posts() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_posts;
    }

private:
    std::atomic<int>& m_state;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_queued = 0;
    int m_posts = 0;
    int m_seen = -1;
};

TEST(PostPacer, ABurstOfChangesMakesFewPostsAndTheLastStateArrives) {
    constexpr auto kInterval = 100ms;
    constexpr int kThreads = 4;
    constexpr int kChangesEach = 2000;
    std::atomic<int> state{0};
    Window window(state);
    PostPacer pacer([&window] { window.Post(); }, kInterval);

    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> relay;
    for (int t = 0; t < kThreads; ++t)
        relay.emplace_back([&] {
            for (int i = 0; i < kChangesEach; ++i) {
                ++state;
                pacer.Request();
                if (i % 100 == 0)
                    std::this_thread::sleep_for(1ms); // spread the burst over some intervals
            }
        });
    std::thread ui([&] { EXPECT_TRUE(window.HandleUntil(pacer, kThreads * kChangesEach)); });
    for (std::thread& t : relay)
        t.join();
    ui.join();
    const auto elapsed = std::chrono::steady_clock::now() - began;
    // One post at once, then at most one per interval.
    EXPECT_LE(window.Posts(), 2 + static_cast<int>(elapsed / kInterval)) << "posts were not paced";
    EXPECT_GE(window.Posts(), 1);
}

TEST(PostPacer, AChangeAfterTheHandlerReadTheStateIsPostedAgain) {
    std::atomic<int> state{0};
    Window window(state);
    PostPacer pacer([&window] { window.Post(); }, 50ms);
    for (int round = 1; round <= 3; ++round) {
        state = round;
        pacer.Request();
        EXPECT_TRUE(window.HandleUntil(pacer, round)) << "round " << round << " never arrived";
    }
    EXPECT_EQ(window.Posts(), 3);
}

} // namespace
