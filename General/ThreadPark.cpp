// The park of worker threads (see ThreadPark.h).
#include "General/ThreadPark.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// One waiting thread: its next body, handed over under the park's lock.
struct Place {
    std::size_t stackSize = 0;
    std::function<void()> body;
    std::condition_variable handed;
};

struct Park {
    std::mutex lock;
    std::vector<Place*> waiting; // the most recent last: its stack is the warmest
};

// Never destroyed: parked threads wait on it until the process ends.
Park& ThePark() {
    static Park* const park = new Park;
    return *park;
}

} // namespace

namespace threadpark {

bool Hand(std::size_t stackSize, std::function<void()>& body) {
    Park& park = ThePark();
    std::lock_guard<std::mutex> hold(park.lock);
    for (auto it = park.waiting.rbegin(); it != park.waiting.rend(); ++it) {
        Place* place = *it;
        if (place->stackSize != stackSize)
            continue;
        park.waiting.erase(std::next(it).base());
        place->body = std::move(body);
        // Under the lock: once it is released the place may be gone.
        place->handed.notify_one();
        return true;
    }
    return false;
}

std::function<void()> Wait(std::size_t stackSize) {
    Park& park = ThePark();
    Place place;
    place.stackSize = stackSize;
    std::unique_lock<std::mutex> hold(park.lock);
    const auto same =
        std::count_if(park.waiting.begin(), park.waiting.end(),
                      [stackSize](const Place* p) { return p->stackSize == stackSize; });
    if (static_cast<std::size_t>(same) >= kMaxParked)
        return {};
    park.waiting.push_back(&place);
    if (!place.handed.wait_for(hold, kParkLimit, [&place] { return bool(place.body); })) {
        park.waiting.erase(std::find(park.waiting.begin(), park.waiting.end(), &place));
        return {};
    }
    return std::move(place.body);
}

std::size_t Parked() {
    Park& park = ThePark();
    std::lock_guard<std::mutex> hold(park.lock);
    return park.waiting.size();
}

} // namespace threadpark
