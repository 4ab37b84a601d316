// The watch's wrappers of accept and recv (see SocketCallWatch.h).
#include "tests/relay/support/SocketCallWatch.h"

#include "relay/SocketEntryTesting.h"
#include "tests/support/BlockedThread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

constexpr int kCalls = 2;

struct WatchState {
    std::mutex lock;                       // guards everything below
    std::condition_variable changed;       // a call entered
    int entered[kCalls] = {0, 0};          // calls entered since the watch was made
    std::vector<pid_t> inside[kCalls];     // the threads inside a call now
    decltype(&ws_accept) accept = nullptr; // the entries that the wrappers replaced
    decltype(&ws_recv) recv = nullptr;
};

// Never destroyed: a table edited by a watch keeps its wrappers until the last
// socket object goes, which may be after the end of main.
WatchState& State() {
    static WatchState* state = new WatchState;
    return *state;
}

int Index(SocketCallWatch::Call call) {
    return call == SocketCallWatch::Call::Accept ? 0 : 1;
}

// Counts the call of the calling thread and records it inside; returns the
// replaced entry held in field.
template <typename Fn> Fn Enter(int call, Fn WatchState::*field) {
    WatchState& state = State();
    std::lock_guard hold(state.lock);
    ++state.entered[call];
    state.inside[call].push_back(blocked::ThisThread());
    state.changed.notify_all();
    return state.*field;
}

void Leave(int call) {
    WatchState& state = State();
    std::lock_guard hold(state.lock);
    std::vector<pid_t>& inside = state.inside[call];
    inside.erase(std::find(inside.begin(), inside.end(), blocked::ThisThread()));
}

SOCKET WatchedAccept(SOCKET s, ws::sockaddr* address, int* length) {
    const auto real = Enter(0, &WatchState::accept);
    const SOCKET accepted = real(s, address, length);
    Leave(0);
    return accepted;
}

int WatchedRecv(SOCKET s, char* buffer, int length, int flags) {
    const auto real = Enter(1, &WatchState::recv);
    const int received = real(s, buffer, length, flags);
    Leave(1);
    return received;
}

void Watch(SocketEntryTable& table) {
    WatchState& state = State();
    std::lock_guard hold(state.lock);
    if (table.accept != &WatchedAccept) { // a table edited by an earlier watch keeps its entries
        state.accept = table.accept;
        table.accept = &WatchedAccept;
    }
    if (table.recv != &WatchedRecv) {
        state.recv = table.recv;
        table.recv = &WatchedRecv;
    }
}

} // namespace

SocketCallWatch::SocketCallWatch() {
    {
        WatchState& state = State();
        std::lock_guard hold(state.lock);
        for (int& count : state.entered)
            count = 0;
    }
    SetSocketEntryEdit(&Watch);
}

SocketCallWatch::~SocketCallWatch() {
    SetSocketEntryEdit(nullptr);
}

int SocketCallWatch::Entered(Call call) const {
    WatchState& state = State();
    std::lock_guard hold(state.lock);
    return state.entered[Index(call)];
}

bool SocketCallWatch::WaitUntilEntered(Call call, int count,
                                       std::chrono::milliseconds limit) const {
    WatchState& state = State();
    std::unique_lock hold(state.lock);
    return state.changed.wait_for(hold, limit, [&] { return state.entered[Index(call)] >= count; });
}

bool SocketCallWatch::WaitUntilBlockedIn(Call call, std::chrono::milliseconds limit) const {
#ifdef SYS_accept
    const std::initializer_list<long> accepts = {SYS_accept4, SYS_accept};
#else
    const std::initializer_list<long> accepts = {SYS_accept4};
#endif
#ifdef SYS_recv
    const std::initializer_list<long> receives = {SYS_recvfrom, SYS_recv};
#else
    const std::initializer_list<long> receives = {SYS_recvfrom};
#endif
    const std::initializer_list<long> calls = call == Call::Accept ? accepts : receives;
    const auto until = std::chrono::steady_clock::now() + limit;
    WatchState& state = State();
    for (;;) {
        std::vector<pid_t> inside;
        {
            std::unique_lock hold(state.lock);
            if (!state.changed.wait_until(hold, until,
                                          [&] { return !state.inside[Index(call)].empty(); }))
                return false;
            inside = state.inside[Index(call)];
        }
        for (const pid_t tid : inside)
            if (blocked::IsBlockedIn(tid, calls))
                return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
