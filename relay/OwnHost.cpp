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
#include <vector>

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

// Whether every address of host has its name, the IPv6 ones included.
bool AllNamed(const OwnHost& host) {
    return host.addresses6Known && static_cast<int>(host.names.size()) == host.addresses.GetSize();
}

// Publishes the newest snapshot of generation with change made to a copy of
// it, and whether it is finished now. Nothing when the machine changed
// meanwhile: a newer snapshot is being made.
template <typename Change> void Amend(std::uint64_t generation, Change change) {
    Snapshots& s = TheSnapshots();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.current || s.current->generation != generation)
            return;
        auto host = std::make_shared<OwnHost>(*s.current);
        change(*host);
        host->namesKnown = AllNamed(*host);
        s.current = std::move(host);
    }
    s.published.notify_all();
}

// One reverse look-up of the snapshot being made for generation: the name
// joins the newest snapshot of that generation, which is finished when it was
// the last name missing.
void LookUpName(std::uint64_t generation, std::string address) {
    const std::string name = ToHostName(address);
    Amend(generation, [&](OwnHost& host) { host.names[address] = name; });
}

// Starts the reverse look-up of each address, every one on a thread of its
// own, so that a name the name service does not answer for holds up none of
// the others.
void LookUpNames(std::uint64_t generation, const std::vector<std::string>& addresses) {
    for (std::string address : addresses) {
        try {
            std::thread(LookUpName, generation, address).detach();
        } catch (const std::system_error&) {
            LookUpName(generation, std::move(address)); // no thread to spare
        }
    }
}

// The look-ups for the state generation, each step published as it is known:
// the IPv4 addresses first (with the loopback ones), then the IPv6 ones (the
// name service may be asked for the own name's IPv6 addresses and take long to
// answer), then each reverse name as it comes.
void Make(std::uint64_t generation) {
    auto host = std::make_shared<OwnHost>();
    host->generation = generation;
    GetLocalAddresses(host->addresses); // leaves the set empty when the name cannot be read
    host->addresses.Add(KyString("127.0.0.1"));
    host->addresses.Add(KyString("::1"));
    host->addressesKnown = true;
    std::vector<std::string> first;
    for (int i = 0; i < host->addresses.GetSize(); ++i)
        first.push_back(host->addresses.GetAt(i).Text());
    Publish(host);
    LookUpNames(generation, first);

    KySet<KyString> six;
    AddLocalAddresses6(six);
    std::vector<std::string> added;
    Amend(generation, [&](OwnHost& more) {
        for (int i = 0; i < six.GetSize(); ++i)
            if (more.addresses.Find(six.GetAt(i)) < 0) {
                more.addresses.Add(six.GetAt(i));
                added.push_back(six.GetAt(i).Text());
            }
        more.addresses6Known = true;
    });
    LookUpNames(generation, added);
}

// A snapshot before anything is known: loopback alone.
std::shared_ptr<const OwnHost> Unknown(std::uint64_t generation) {
    auto host = std::make_shared<OwnHost>();
    host->generation = generation;
    host->addresses.Add(KyString("127.0.0.1"));
    host->addresses.Add(KyString("::1"));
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
