// The user-interface thread core: queue, wake-up, loops, quit. See UiCore.h.
#include "platform/ui/UiCore.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ui::core {
namespace {

// One piece of sent work: the caller waits until done.
struct SentItem {
    std::function<void()> fn;
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    // Tells the two ways an item can be finished apart: true after fn has returned, false when
    // Stop answered the item without running it. Call returns this value.
    bool ran = false;

    // Both flags change under the lock the waiting caller holds while it tests done, so that
    // caller cannot miss the notification or read ran too early.
    void Finish(bool didRun) {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        ran = didRun;
        cv.notify_all();
    }
};

struct Core {
    std::mutex lock; // guards the queues and running
    // Shared ownership: the waiting caller and the queue, later HandleOne or Stop, each hold the
    // item, so it outlives whichever lets go first.
    std::deque<std::shared_ptr<SentItem>> sent;
    std::deque<std::function<void()>> posted;
    bool running = false;
    int wakeFd = -1;
    std::atomic<std::thread::id> uiThread{};
    QSocketNotifier* notifier = nullptr; // user-interface thread only

    // Loops, user-interface thread only.
    struct Loop {
        // Handed out from nextToken and not reused, so a late EndLoop for a finished loop matches
        // nothing. Tokens start at 1, which leaves 0 free to mean no loop.
        int token;
        QEventLoop* loop;
        bool ended;
    };
    std::vector<Loop> loops;
    int nextToken = 1;
    bool quitPending = false;
    int quitCode = 0;
};

Core& TheCore() {
    static Core core;
    return core;
}

// Adds one to the eventfd's counter, which makes the notifier fire. Post and Call do this under
// the core's lock after testing running, so Stop cannot close the descriptor in between.
void Wake(Core& c) {
    const std::uint64_t one = 1;
    while (::write(c.wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Handles one queued item; re-arms the wake-up while more remain.
void HandleOne() {
    Core& c = TheCore();
    // One read takes the whole counter: after three posts it holds 3 and drops to 0. The notifier
    // would then stay silent with two items left, hence the new Wake below.
    std::uint64_t count;
    while (::read(c.wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::shared_ptr<SentItem> sentItem;
    std::function<void()> postedItem;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        if (!c.sent.empty()) {
            sentItem = std::move(c.sent.front());
            c.sent.pop_front();
        } else if (!c.posted.empty()) {
            postedItem = std::move(c.posted.front());
            c.posted.pop_front();
        }
        // This comes before the item runs: if the item opens a nested loop, that loop finds the
        // descriptor readable and goes on with the queue. The item itself runs outside the lock,
        // so it may call Post or Call.
        if (!c.sent.empty() || !c.posted.empty())
            Wake(c);
    }
    if (sentItem) {
        sentItem->fn();
        sentItem->Finish(true);
    } else if (postedItem) {
        postedItem();
    }
}

} // namespace

void Start() {
    Core& c = TheCore();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.running)
        return;
    // Non-blocking, so a read with the counter at 0 returns at once and cannot hang the
    // user-interface thread.
    c.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    c.uiThread = std::this_thread::get_id();
    c.notifier = new QSocketNotifier(c.wakeFd, QSocketNotifier::Read);
    QObject::connect(c.notifier, &QSocketNotifier::activated, [] { HandleOne(); });
    c.running = true;
}

void Stop() {
    Core& c = TheCore();
    std::deque<std::shared_ptr<SentItem>> sent;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        if (!c.running)
            return;
        // Cleared in the same locked step that empties the queues: a Call that came earlier has
        // its item in the swapped list and is answered below, a later one is refused. No caller is
        // left waiting.
        c.running = false;
        sent.swap(c.sent);
        c.posted.clear();
    }
    for (auto& item : sent)
        item->Finish(false);
    // The notifier goes before its descriptor is closed, so it does not watch a number the system
    // may hand out again.
    delete c.notifier;
    c.notifier = nullptr;
    ::close(c.wakeFd);
    c.wakeFd = -1;
    c.uiThread = std::thread::id();
    c.loops.clear();
    c.quitPending = false;
}

bool Running() {
    Core& c = TheCore();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.running;
}

bool IsUiThread() {
    return TheCore().uiThread.load() == std::this_thread::get_id();
}

bool Post(std::function<void()> fn) {
    Core& c = TheCore();
    std::lock_guard<std::mutex> hold(c.lock);
    if (!c.running)
        return false;
    c.posted.push_back(std::move(fn));
    Wake(c);
    return true;
}

bool Call(const std::function<void()>& fn) {
    Core& c = TheCore();
    // On the user-interface thread fn runs right here, ahead of everything queued. Queueing it and
    // waiting would block the very thread that has to run it.
    if (IsUiThread()) {
        if (!Running())
            return false;
        fn();
        return true;
    }
    auto item = std::make_shared<SentItem>();
    item->fn = fn;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        if (!c.running)
            return false;
        c.sent.push_back(item);
        Wake(c);
    }
    std::unique_lock<std::mutex> wait(item->lock);
    // The condition also covers an item finished before the wait began, and wake-ups without
    // cause.
    item->cv.wait(wait, [&] { return item->done; });
    return item->ran;
}

bool RunLoop(int* token) {
    Core& c = TheCore();
    if (c.quitPending)
        return false;
    QEventLoop loop;
    const int mine = c.nextToken++;
    c.loops.push_back({mine, &loop, false});
    // Stored before exec, so work handled inside the loop can already pass the token to EndLoop.
    if (token)
        *token = mine;
    loop.exec();
    bool endedNormally = false;
    // Looked up again by token, since nested loops may have moved the vector's entries meanwhile.
    // If Stop has cleared the list, nothing matches and the result is false.
    for (auto it = c.loops.begin(); it != c.loops.end(); ++it) {
        if (it->token == mine) {
            endedNormally = it->ended;
            c.loops.erase(it);
            break;
        }
    }
    return endedNormally && !c.quitPending;
}

void EndLoop(int token) {
    for (auto& l : TheCore().loops) {
        if (l.token == token && !l.ended) {
            // Marking a loop that has others nested inside it does not end those; its exec returns
            // only after the inner ones have returned.
            l.ended = true;
            l.loop->exit(0);
        }
    }
}

int InnermostLoop() {
    Core& c = TheCore();
    return c.loops.empty() ? 0 : c.loops.back().token;
}

void RequestQuit(int exitCode) {
    Core& c = TheCore();
    // Stays set until TakeQuit or Stop, and meanwhile RunLoop refuses to start new loops.
    c.quitPending = true;
    c.quitCode = exitCode;
    for (auto& l : c.loops)
        l.loop->exit(0);
}

bool QuitPending() {
    return TheCore().quitPending;
}

int TakeQuit() {
    Core& c = TheCore();
    c.quitPending = false;
    return c.quitCode;
}

} // namespace ui::core
