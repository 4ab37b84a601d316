// The per-provider token cache with one refresh in flight at a time (see Tokens.h).
#include "platform/oauth/Tokens.h"

#include "platform/oauth/TokenEndpoint.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace oauth {

namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
    std::mutex mutex;
    std::condition_variable flightDone; // signalled when a refresh ends
    std::string token;                  // the access token, empty when none
    Clock::time_point expires;          // when token expires
    std::string account;                // the account, when a sign-in named it
    bool refreshing = false;            // a refresh is under way
    unsigned long flight = 0;           // counts finished refreshes
    AccessToken outcome;                // the last finished refresh's result
    std::string unsaved;                // a rotated refresh token the keyring has not taken yet
    bool refused = false; // the server refused the refresh token whose hash is refusedHash
    std::size_t refusedHash = 0;
    Problem refusedProblem; // and how
};

std::string ProviderKey(secrets::List list, const std::string& provider) {
    return std::string(list == secrets::List::User ? "user" : "shared") + '\n' + provider + '\n';
}

std::string CacheKey(const Client& client) {
    return ProviderKey(client.list, client.provider) + client.tokenUrl + '\n' + client.clientId;
}

// The process's caches. Entries are shared so that a refresh under way keeps
// its own even when ForgetProvider drops it from the map.
struct Caches {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Entry>> entries;
};

Caches& TheCaches() {
    static Caches caches;
    return caches;
}

std::shared_ptr<Entry> EntryFor(const Client& client) {
    Caches& caches = TheCaches();
    std::lock_guard<std::mutex> lock(caches.mutex);
    std::shared_ptr<Entry>& entry = caches.entries[CacheKey(client)];
    if (!entry)
        entry = std::make_shared<Entry>();
    return entry;
}

std::shared_ptr<Entry> ExistingEntry(const Client& client) {
    Caches& caches = TheCaches();
    std::lock_guard<std::mutex> lock(caches.mutex);
    const auto found = caches.entries.find(CacheKey(client));
    return found == caches.entries.end() ? nullptr : found->second;
}

AccessToken Failure(Status status, Problem problem) {
    AccessToken result;
    result.status = status;
    result.problem = std::move(problem);
    return result;
}

AccessToken Failure(Status status, Reason reason) {
    Problem problem;
    problem.reason = reason;
    return Failure(status, std::move(problem));
}

bool Fresh(const Entry& entry) {
    return !entry.token.empty() && Clock::now() + kRefreshMargin < entry.expires;
}

// What a refresh found, applied to the entry under its lock afterwards.
struct Refresh {
    AccessToken result;
    bool keptUnsaved = false; // the entry's unsaved refresh token is in the keyring now
    std::string unsaved;      // a rotated refresh token the keyring refused
    bool gotToken = false;    // result carries a new token expiring in expiresIn
    std::chrono::seconds expiresIn{0};
    bool refused = false; // the server refused the refresh token of refusedHash
    std::size_t refusedHash = 0;
};

// One refresh, without the entry's lock. unsaved: the entry's rotated refresh
// token not yet in the keyring; haveFresh: the cached token is still fresh (so
// storing unsaved is all that is left to do).
Refresh RunRefresh(const Client& client, const std::string& unsaved, bool haveFresh, bool refused,
                   std::size_t refusedHash, const Problem& refusedProblem) {
    Refresh outcome;
    const secrets::SecretKey key = KeyOf(client, secrets::kRefreshToken);
    std::string refreshToken = unsaved;
    if (!unsaved.empty()) {
        const secrets::Result kept = secrets::Store(key, unsaved, false);
        if (!kept.Ok()) {
            outcome.result = Failure(Status::Keyring, KeyringProblem(kept));
            return outcome;
        }
        outcome.keptUnsaved = true;
        if (haveFresh)
            return outcome; // the caller hands out the cached token
    } else {
        const secrets::Result found = secrets::Lookup(key, refreshToken, false);
        if (found.status == secrets::Status::NotFound) {
            outcome.result = Failure(Status::NeedsSignIn, Reason::NoRefreshToken);
            return outcome;
        }
        if (!found.Ok()) {
            outcome.result = Failure(Status::Keyring, KeyringProblem(found));
            return outcome;
        }
    }
    const std::size_t hash = std::hash<std::string>()(refreshToken);
    if (refused && hash == refusedHash) {
        // Refused before and not replaced since: asking again would only be refused again.
        outcome.result = Failure(Status::NeedsSignIn, refusedProblem);
        return outcome;
    }
    FormFields grant{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}};
    if (!client.scope.empty())
        grant.emplace_back("scope", client.scope);
    TokenAnswer tokens = RequestTokens(client, std::move(grant), false);
    if (tokens.answer.status != Status::Ok) {
        outcome.result = Failure(tokens.answer.status, tokens.answer.problem);
        if (tokens.answer.status == Status::NeedsSignIn &&
            tokens.answer.problem.reason == Reason::ServerError) {
            outcome.refused = true;
            outcome.refusedHash = hash;
        }
        return outcome;
    }
    outcome.gotToken = true;
    outcome.expiresIn = tokens.expiresIn;
    outcome.result.token = tokens.accessToken;
    outcome.result.account = AccountOf(tokens, client);
    if (!tokens.refreshToken.empty() && tokens.refreshToken != refreshToken) {
        // Stored before the access token is used: the old one may be dead already.
        const secrets::Result kept = secrets::Store(key, tokens.refreshToken, false);
        if (!kept.Ok()) {
            outcome.unsaved = tokens.refreshToken;
            outcome.result.status = Status::Keyring;
            outcome.result.problem = KeyringProblem(kept);
        }
    }
    return outcome;
}

} // namespace

AccessToken GetAccessToken(const Client& client) {
    if (client.clientId.empty())
        return Failure(Status::NeedsSignIn, Reason::NoClientId);
    const std::shared_ptr<Entry> entry = EntryFor(client);
    std::unique_lock<std::mutex> lock(entry->mutex);
    if (entry->unsaved.empty() && Fresh(*entry)) {
        AccessToken result;
        result.token = entry->token;
        result.account = entry->account.empty() ? client.userName : entry->account;
        return result;
    }
    if (entry->refreshing) {
        const unsigned long flight = entry->flight;
        entry->flightDone.wait(lock, [&] { return entry->flight != flight; });
        return entry->outcome;
    }
    entry->refreshing = true;
    const std::string unsaved = entry->unsaved;
    const bool haveFresh = Fresh(*entry);
    const bool refused = entry->refused;
    const std::size_t refusedHash = entry->refusedHash;
    const Problem refusedProblem = entry->refusedProblem;
    lock.unlock();

    Refresh outcome = RunRefresh(client, unsaved, haveFresh, refused, refusedHash, refusedProblem);

    lock.lock();
    if (outcome.keptUnsaved && entry->unsaved == unsaved)
        entry->unsaved.clear();
    if (!outcome.unsaved.empty())
        entry->unsaved = outcome.unsaved;
    if (outcome.gotToken) {
        entry->token = outcome.result.token;
        entry->expires = Clock::now() + outcome.expiresIn;
        if (!outcome.result.account.empty() && outcome.result.account != client.userName)
            entry->account = outcome.result.account;
        entry->refused = false;
    } else if (outcome.refused) {
        entry->token.clear();
        entry->refused = true;
        entry->refusedHash = outcome.refusedHash;
        entry->refusedProblem = outcome.result.problem;
    }
    if (outcome.keptUnsaved && !outcome.gotToken && outcome.result.status == Status::Ok) {
        outcome.result.token = entry->token;
    }
    if (outcome.result.status == Status::Ok || outcome.result.status == Status::Keyring)
        outcome.result.account = entry->account.empty() ? client.userName : entry->account;
    if (outcome.result.status != Status::Ok)
        outcome.result.token.clear();
    entry->refreshing = false;
    ++entry->flight;
    entry->outcome = outcome.result;
    lock.unlock();
    entry->flightDone.notify_all();
    return outcome.result;
}

void InvalidateAccessToken(const Client& client, const std::string& token) {
    const std::shared_ptr<Entry> entry = ExistingEntry(client);
    if (!entry)
        return;
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (!token.empty() && entry->token == token)
        entry->token.clear();
}

void ForgetProvider(secrets::List list, const std::string& provider) {
    const std::string prefix = ProviderKey(list, provider);
    Caches& caches = TheCaches();
    std::lock_guard<std::mutex> lock(caches.mutex);
    for (auto it = caches.entries.begin(); it != caches.entries.end();) {
        if (it->first.compare(0, prefix.size(), prefix) == 0)
            it = caches.entries.erase(it);
        else
            ++it;
    }
}

void RememberSignIn(const Client& client, const std::string& accessToken,
                    std::chrono::seconds expiresIn, const std::string& account) {
    const std::shared_ptr<Entry> entry = EntryFor(client);
    std::lock_guard<std::mutex> lock(entry->mutex);
    entry->token = accessToken;
    entry->expires = Clock::now() + expiresIn;
    entry->account = account == client.userName ? std::string() : account;
    // The sign-in's refresh token is in the keyring: nothing older is owed to it.
    entry->unsaved.clear();
    entry->refused = false;
}

SignInStatus CurrentSignIn(const Client& client) {
    SignInStatus status;
    if (const std::shared_ptr<Entry> entry = ExistingEntry(client)) {
        std::lock_guard<std::mutex> lock(entry->mutex);
        if (entry->refused) {
            status.state = SignInState::SignInNeeded;
            status.problem = entry->refusedProblem;
            return status;
        }
        status.account = entry->account;
    }
    if (status.account.empty())
        status.account = client.userName;
    status.state = secrets::Where(KeyOf(client, secrets::kRefreshToken)) == secrets::Place::Missing
                       ? SignInState::NotSignedIn
                       : SignInState::SignedIn;
    return status;
}

} // namespace oauth
