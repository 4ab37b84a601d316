// The relay's short-lived memory of passwords (see LoginCache.h).
#include "relay/LoginCache.h"

#include "platform/core/SecretWipe.h"

#include <map>
#include <mutex>

namespace logincache {
namespace {

using Clock = std::chrono::steady_clock;

struct Kept {
    std::string password;
    // Taken from the steady clock, so setting the system time neither lengthens nor shortens an
    // entry's life.
    Clock::time_point read; // when it came from the keyring
};

// Never destroyed: relay threads may still look up while the process ends.
struct Cache {
    std::mutex lock;
    std::map<std::string, Kept> kept;
};

Cache& TheCache() {
    static Cache* const cache = new Cache;
    return *cache;
}

} // namespace

bool Find(const std::string& key, std::string& password) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    const auto found = cache.kept.find(key);
    if (found == cache.kept.end())
        return false;
    // Age is checked only on look-up, and use does not renew it: a password read 4 min 59 s ago is
    // returned, one read 5 min ago is wiped and erased, and the caller must read the keyring
    // again.
    if (Clock::now() - found->second.read >= kKeepFor) {
        WipeSecret(found->second.password);
        cache.kept.erase(found);
        return false;
    }
    password = found->second.password;
    return true;
}

void Remember(const std::string& key, const std::string& password) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    // Creates an empty entry for a new key. An old password is wiped before the assignment, which
    // may release its buffer with the text still in it.
    Kept& kept = cache.kept[key];
    WipeSecret(kept.password);
    kept = Kept{password, Clock::now()};
}

void Forget(const std::string& key) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    const auto found = cache.kept.find(key);
    if (found != cache.kept.end()) {
        // Wiping comes before erase, which frees the memory without clearing it.
        WipeSecret(found->second.password);
        cache.kept.erase(found);
    }
}

void ForgetAll() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    for (auto& [key, kept] : cache.kept)
        WipeSecret(kept.password);
    cache.kept.clear();
}

} // namespace logincache
