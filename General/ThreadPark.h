// ThreadPark: where a worker thread whose work is done waits a while for the
// next work of a thread with the same stack, instead of ending. A busy relay
// starts and ends two threads for every connection; making a system thread and
// ending it (whose stack the system then hands back page by page, stopping
// every processor the program runs on to forget those pages) cost more than
// all the relaying of a short message. A parked thread takes the next one at
// once. At most kMaxParked threads of each stack size wait, each at most
// kParkLimit; then it ends as any thread does.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace threadpark {

constexpr std::size_t kMaxParked = 64;
constexpr std::chrono::seconds kParkLimit{10};

// Hands body to a thread of stackSize bytes that waits here; false (body left
// as it was) when none does.
bool Hand(std::size_t stackSize, std::function<void()>& body);

// Called by a thread of stackSize whose work is done: waits for the next body
// and returns it, or returns an empty one when the thread is to end (enough
// wait already, or none came within kParkLimit).
std::function<void()> Wait(std::size_t stackSize);

// The threads waiting here now.
std::size_t Parked();

// countAll's count of this process's threads without the ones waiting here,
// which are ready for work and not left behind by the last (for counts that
// look for threads left behind). Taken when none came or went meanwhile.
template <typename CountAll> int WithoutParked(CountAll countAll) {
    for (;;) {
        const std::size_t parked = Parked();
        const int all = countAll();
        if (Parked() == parked)
            return all - static_cast<int>(parked);
    }
}

} // namespace threadpark
