// The connection log's queue and its writer thread (see ConnectionLog.h). The
// relay's threads only append to the queue under a short lock; the writer
// takes the whole queue at once, does the look-ups and the writing without
// the lock, and then keeps the records.
#include "connections/ConnectionLog.h"

#include "platform/core/Locations.h"
#include "platform/core/LogFile.h"
#include "platform/core/PeerProcess.h"
#include "platform/core/ThreadPriority.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr char kFileName[] = "connections.log";

// One hand-over from the relay.
struct HandOver {
    bool ended = false;  // false: the accept, to look up the mail program
    bool toFile = false; // the record is written (the setting at hand-over)
    ConnectionRecord record;
};

void WriteToStandardError(const std::string& text) {
    if (text.empty())
        return;
    // One call, so that the lines are not torn by another thread's output.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

struct ConnectionLog::State {
    explicit State(const Options& given)
        : toStandardError(given.toStandardError), file(given.folder, kFileName, given.fileLimit),
          toFile(given.toFile) {}

    void Run(); // the writer thread
    void Handle(std::deque<HandOver>& batch, std::size_t dropped);
    void Hand(HandOver&& item);

    const bool toStandardError; // each line written goes to standard error as well
    LogFile file;               // in the resolved folder
    std::atomic<bool> toFile;
    std::atomic<bool> programsWanted{false};

    mutable std::mutex lock;          // everything below up to the writer's own part
    std::condition_variable wake;     // for the writer: hand-overs, or the end
    std::condition_variable finished; // for Flush: handled has grown
    std::deque<HandOver> queue;
    std::uint64_t handedOver = 0; // hand-overs queued since the start
    std::uint64_t handled = 0;    // of those, the ones the writer has finished
    std::size_t dropped = 0;      // hand-overs refused since the last report
    bool stopping = false;
    std::thread writer;                // started by the first hand-over
    std::deque<ConnectionRecord> kept; // newest first, at most kKept
    std::string lastRelayedProvider;

    // Held while the listener runs, and to replace it.
    std::mutex listenerLock;
    std::function<void()> listener;

    // The writer thread's own.
    PeerProcessFinder finder;
    std::map<std::uint64_t, std::string> programs; // found at the accept, by connection number
    bool fileFailureShown = false;                 // the last write failed and was reported
};

ConnectionLog::ConnectionLog(Options options) {
    if (options.folder.empty())
        options.folder = locations::ConnectionLogDir();
    m_state = std::make_unique<State>(options);
}

ConnectionLog::~ConnectionLog() {
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.stopping = true;
    }
    s.wake.notify_one();
    if (s.writer.joinable())
        s.writer.join();
}

void ConnectionLog::SetToFile(bool on) {
    m_state->toFile = on;
}

std::string ConnectionLog::FilePath() const {
    return m_state->file.Path();
}

void ConnectionLog::SetProgramsWanted(bool on) {
    m_state->programsWanted = on;
}

void ConnectionLog::Accepted(const ConnectionRecord& record) {
    // Nobody would see the program: no look-up, and the writer is not woken.
    if (!m_state->toFile.load() && !m_state->programsWanted.load())
        return;
    m_state->Hand(HandOver{false, false, record});
}

void ConnectionLog::Ended(const ConnectionRecord& record) {
    m_state->Hand(HandOver{true, m_state->toFile.load(), record});
}

void ConnectionLog::State::Hand(HandOver&& item) {
    {
        std::lock_guard<std::mutex> hold(lock);
        if (stopping)
            return;
        if (queue.size() >= kQueueLimit) {
            if (item.ended)
                ++dropped; // an accept alone only costs the program's name
            return;
        }
        if (!writer.joinable()) {
            try {
                writer = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // No thread now; the next hand-over tries again.
                if (item.ended)
                    ++dropped;
                return;
            }
        }
        queue.push_back(std::move(item));
        ++handedOver;
    }
    wake.notify_one();
}

void ConnectionLog::State::Run() {
    // Everything here can wait: the relay's connections go first.
    LowerThisThreadsPriority();
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        wake.wait(hold, [this] { return stopping || !queue.empty(); });
        if (queue.empty())
            return; // stopping, with nothing left to write
        std::deque<HandOver> batch;
        batch.swap(queue);
        const std::size_t droppedNow = std::exchange(dropped, 0);
        hold.unlock();
        Handle(batch, droppedNow);
        hold.lock();
        handled += batch.size();
        finished.notify_all();
    }
}

void ConnectionLog::State::Handle(std::deque<HandOver>& batch, std::size_t droppedNow) {
    std::vector<ConnectionRecord> ended;
    std::vector<std::string> fileLines;
    std::string errorText;
    finder.NewBatch();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        HandOver& item = batch[i];
        ConnectionRecord& record = item.record;
        if (!item.ended) {
            // Behind on its work, the writer leaves the program unknown
            // rather than fall further behind.
            if (batch.size() - i > kLookUpBacklog)
                continue;
            std::string program = finder.Find(
                PeerSocket{record.peerAddress, record.peerPort, std::string(), record.localPort});
            if (program.empty())
                continue;
            programs[record.id] = std::move(program);
            if (programs.size() > kQueueLimit) // an accept whose end never came
                programs.erase(programs.begin());
            continue;
        }
        if (auto found = programs.find(record.id); found != programs.end()) {
            record.program = std::move(found->second);
            programs.erase(found);
        }
        if (item.toFile) {
            std::string line = FormatRecord(record);
            if (toStandardError)
                errorText += line + '\n';
            fileLines.push_back(std::move(line));
        }
        ended.push_back(std::move(record));
    }

    if (droppedNow > 0)
        errorText +=
            FormatResourceString(IDS_CONNECTION_LOG_BEHIND, std::to_string(droppedNow)) + '\n';
    if (!fileLines.empty()) {
        std::string error;
        if (file.Append(fileLines, error)) {
            fileFailureShown = false;
        } else if (!fileFailureShown) {
            fileFailureShown = true;
            errorText += FormatResourceString(IDS_CONNECTION_LOG_FAILED, error) + '\n';
        }
    }
    WriteToStandardError(errorText);

    if (ended.empty())
        return;
    {
        std::lock_guard<std::mutex> hold(lock);
        for (ConnectionRecord& record : ended) {
            if (record.outcome == ConnectionOutcome::Relayed)
                lastRelayedProvider = record.provider;
            kept.push_front(std::move(record));
            if (kept.size() > kKept)
                kept.pop_back();
        }
    }
    std::lock_guard<std::mutex> hold(listenerLock);
    if (listener)
        listener();
}

std::vector<ConnectionRecord> ConnectionLog::Latest() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return std::vector<ConnectionRecord>(m_state->kept.begin(), m_state->kept.end());
}

std::string ConnectionLog::LastRelayedProvider() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->lastRelayedProvider;
}

void ConnectionLog::SetChangeListener(std::function<void()> listener) {
    std::function<void()> previous;
    {
        std::lock_guard<std::mutex> hold(m_state->listenerLock);
        previous = std::exchange(m_state->listener, std::move(listener));
    }
    // previous ends here, outside the lock: its captures may be anything.
}

void ConnectionLog::Flush() {
    State& s = *m_state;
    std::unique_lock<std::mutex> hold(s.lock);
    const std::uint64_t target = s.handedOver;
    s.finished.wait(hold, [&s, target] { return s.handled >= target; });
}
