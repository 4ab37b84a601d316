// The snapshots of the machine's own host (see OwnHost.h). One maker thread per
// state of the machine; readers wait on one condition for the snapshot of
// their state to be published.
#include "relay/OwnHost.h"

#include "platform/core/HostChanges.h"
#include "relay/HostAddress.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Snapshots {
    std::mutex lock;
    std::condition_variable published;
    std::shared_ptr<const OwnHost> current; // the newest snapshot published
    std::uint64_t making = 0;               // the state whose snapshot is being made
    Clock::time_point began;                // when its look-ups began
};

// Never destroyed: a maker thread may still run when the process ends.
Snapshots& TheSnapshots() {
    static Snapshots* const snapshots = new Snapshots;
    return *snapshots;
}

// Publishes made when it is not older than what is published.
void Publish(std::shared_ptr<const OwnHost> made) {
    Snapshots& s = TheSnapshots();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.current && s.current->generation > made->generation)
            return;
        s.current = std::move(made);
    }
    s.published.notify_all();
}

// One reverse look-up of the snapshot being made for generation: the name
// joins the newest snapshot of that generation, which is finished when it was
// the last name missing.
void LookUpName(std::uint64_t generation, std::string address, int expected) {
    const std::string name = ToHostName(address);
    Snapshots& s = TheSnapshots();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.current || s.current->generation != generation)
            return; // the machine changed meanwhile: a newer snapshot is being made
        auto host = std::make_shared<OwnHost>(*s.current);
        host->names[address] = name;
        host->namesKnown = static_cast<int>(host->names.size()) == expected;
        s.current = std::move(host);
    }
    s.published.notify_all();
}

// The look-ups for the state generation, each step published as it is known:
// the addresses first, then each reverse name as it comes, every address on
// a thread of its own, so that a name the name service does not answer for
// holds up none of the others.
void Make(std::uint64_t generation) {
    auto host = std::make_shared<OwnHost>();
    host->generation = generation;
    KySet<KyString> addresses;
    GetLocalAddresses(addresses); // leaves the set empty when the name cannot be read
    addresses.Add(KyString("127.0.0.1"));
    host->addresses = addresses;
    host->addressesKnown = true;
    Publish(host);
    const int expected = addresses.GetSize();
    for (int i = 0; i < expected; ++i) {
        std::string address = addresses.GetAt(i).Text();
        try {
            std::thread(LookUpName, generation, address, expected).detach();
        } catch (const std::system_error&) {
            LookUpName(generation, std::move(address), expected); // no thread to spare
        }
    }
}

// A snapshot before anything is known: loopback alone.
std::shared_ptr<const OwnHost> Unknown(std::uint64_t generation) {
    auto host = std::make_shared<OwnHost>();
    host->generation = generation;
    host->addresses.Add(KyString("127.0.0.1"));
    return host;
}

} // namespace

std::optional<std::string> OwnHost::NameOf(const std::string& address) const {
    const auto it = names.find(address);
    if (it == names.end())
        return std::nullopt;
    return it->second;
}

std::shared_ptr<const OwnHost> CurrentOwnHost(std::chrono::milliseconds limit) {
    const std::uint64_t generation = hostchanges::Generation();
    Snapshots& s = TheSnapshots();
    std::unique_lock<std::mutex> hold(s.lock);
    const auto finished = [&] {
        return s.current && s.current->generation == generation && s.current->namesKnown;
    };
    if (finished())
        return s.current;
    if (s.making < generation) {
        s.making = generation;
        s.began = Clock::now();
        try {
            std::thread(Make, generation).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the look-ups are made here, as they were made
            // before there were snapshots.
            hold.unlock();
            Make(generation);
            hold.lock();
        }
    }
    if (s.making == generation)
        s.published.wait_until(hold, s.began + limit, finished);
    if (s.current && s.current->generation == generation)
        return s.current;
    return Unknown(generation);
}
