// SecretChanges: the session's pending secrets and their application at OK.
#include "config/SecretChanges.h"

#include "platform/core/SecretWipe.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>

namespace {

// Removing or moving where nothing can be kept has nothing to do.
bool Done(const secrets::Result& result) {
    return result.Ok() || result.status == secrets::Status::NoService;
}

struct Move {
    secrets::List fromList;
    std::string fromName;
    secrets::List toList;
    std::string toName;
    std::string provider;
};

bool SameKey(secrets::List list, const std::string& name, secrets::List otherList,
             const std::string& otherName) {
    return list == otherList && name == otherName;
}

// Runs the moves so that none lands on secrets that are still to move away:
// a move whose target is another pending move's source waits; when every
// pending move waits (names swapped in a ring), one goes to a name no provider
// can have (a provider name never holds a backslash) and on from there later.
void RunMoves(std::vector<Move> moves, std::vector<SecretChanges::Failure>& failures) {
    int parked = 0;
    while (!moves.empty()) {
        auto ready = std::find_if(moves.begin(), moves.end(), [&](const Move& move) {
            return std::none_of(moves.begin(), moves.end(), [&](const Move& other) {
                return &other != &move &&
                       SameKey(move.toList, move.toName, other.fromList, other.fromName);
            });
        });
        if (ready == moves.end()) {
            Move& first = moves.front();
            const std::string parking = "\\moving\\" + std::to_string(parked++);
            const secrets::Result result =
                secrets::MoveProvider(first.fromList, first.fromName, first.toList, parking);
            if (!Done(result)) {
                failures.push_back({first.provider, result});
                moves.erase(moves.begin());
                continue;
            }
            first.fromList = first.toList;
            first.fromName = parking;
            continue;
        }
        const secrets::Result result =
            secrets::MoveProvider(ready->fromList, ready->fromName, ready->toList, ready->toName);
        if (!Done(result))
            failures.push_back({ready->provider, result});
        moves.erase(ready);
    }
}

} // namespace

secrets::List SecretListOf(int scope) {
    return scope != 0 ? secrets::List::User : secrets::List::Shared;
}

std::string SecretFailureReason(const secrets::Result& result) {
    switch (result.status) {
    case secrets::Status::NoService:
        return LoadResourceString(IDS_SECRET_NO_SERVICE);
    case secrets::Status::Locked:
        return LoadResourceString(IDS_SECRET_LOCKED);
    default:
        if (result.detail.empty())
            return "the keyring gave no reason.";
        return result.detail.back() == '.' ? result.detail : result.detail + ".";
    }
}

SecretChanges::~SecretChanges() {
    for (Entry& entry : entries) {
        WipeSecret(entry.password);
        WipeSecret(entry.clientSecret);
    }
}

SecretChanges::Entry* SecretChanges::Find(const std::string& name) {
    for (Entry& entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

const SecretChanges::Entry* SecretChanges::Find(const std::string& name) const {
    return const_cast<SecretChanges*>(this)->Find(name);
}

SecretChanges::Entry& SecretChanges::Get(const std::string& name) {
    if (Entry* entry = Find(name))
        return *entry;
    entries.push_back(Entry{});
    entries.back().name = name;
    return entries.back();
}

void SecretChanges::SetPassword(const std::string& name, const std::string& password) {
    Entry& entry = Get(name);
    WipeSecret(entry.password);
    entry.password = password;
    entry.drop = false;
}

void SecretChanges::DropPassword(const std::string& name) {
    Entry& entry = Get(name);
    WipeSecret(entry.password);
    entry.drop = true;
}

void SecretChanges::SetClientSecret(const std::string& name, const std::string& clientSecret) {
    Entry& entry = Get(name);
    WipeSecret(entry.clientSecret);
    entry.clientSecret = clientSecret;
    entry.dropOAuth = false;
}

void SecretChanges::DropOAuth(const std::string& name) {
    Entry& entry = Get(name);
    WipeSecret(entry.clientSecret);
    entry.dropOAuth = true;
}

void SecretChanges::NoteSignIn(const std::string& name, secrets::List list,
                               const std::string& keyName) {
    Entry& entry = Get(name);
    entry.signedIn = true;
    entry.homeList = list;
    entry.homeName = keyName;
}

bool SecretChanges::SignInHome(const std::string& name, secrets::List& list,
                               std::string& keyName) const {
    const Entry* entry = Find(name);
    if (!entry || !entry->signedIn)
        return false;
    list = entry->homeList;
    keyName = entry->homeName;
    return true;
}

void SecretChanges::Rename(const std::string& from, const std::string& to) {
    if (Entry* entry = Find(from))
        entry->name = to;
}

void SecretChanges::Forget(const std::string& name) {
    if (Entry* entry = Find(name)) {
        WipeSecret(entry->password);
        WipeSecret(entry->clientSecret);
        if (entry->signedIn)
            orphans.push_back({entry->homeList, entry->homeName});
        entries.erase(entries.begin() + (entry - entries.data()));
    }
}

bool SecretChanges::HasPassword(const std::string& name) const {
    const Entry* entry = Find(name);
    return entry && !entry->password.empty();
}

bool SecretChanges::Drops(const std::string& name) const {
    const Entry* entry = Find(name);
    return entry && entry->drop;
}

bool SecretChanges::HasClientSecret(const std::string& name) const {
    const Entry* entry = Find(name);
    return entry && !entry->clientSecret.empty();
}

bool SecretChanges::DropsOAuth(const std::string& name) const {
    const Entry* entry = Find(name);
    return entry && entry->dropOAuth;
}

void SecretChanges::Discard() const {
    for (const Key& orphan : orphans)
        secrets::RemoveProvider(orphan.list, orphan.name);
    for (const Entry& entry : entries)
        if (entry.signedIn)
            secrets::RemoveProvider(entry.homeList, entry.homeName);
}

std::vector<SecretChanges::Failure> SecretChanges::Apply(const ProviderList& user,
                                                         const ProviderList& shared,
                                                         const ProviderList& deleted) const {
    std::vector<Failure> failures;
    for (const Provider& gone : deleted) {
        if (gone.storedName.empty())
            continue; // added and deleted in this session: nothing was kept
        const secrets::Result result =
            secrets::RemoveProvider(SecretListOf(gone.storedScope), gone.storedName);
        if (!Done(result))
            failures.push_back({gone.name, result});
    }
    for (const Key& orphan : orphans) {
        const secrets::Result result = secrets::RemoveProvider(orphan.list, orphan.name);
        if (!Done(result))
            failures.push_back({orphan.name, result});
    }

    std::vector<Move> moves;
    for (const ProviderList* list : {&user, &shared})
        for (const Provider& p : *list) {
            secrets::List from = SecretListOf(p.storedScope);
            std::string fromName = p.storedName;
            if (fromName.empty() && !SignInHome(p.name, from, fromName))
                continue; // nothing of it is kept yet
            const secrets::List to = SecretListOf(p.scope);
            if (!SameKey(from, fromName, to, p.name))
                moves.push_back({from, fromName, to, p.name, p.name});
        }
    RunMoves(std::move(moves), failures);

    for (const Entry& entry : entries) {
        const Provider* provider = nullptr;
        for (const ProviderList* list : {&user, &shared})
            for (const Provider& p : *list)
                if (p.name == entry.name)
                    provider = &p;
        if (!provider)
            continue;
        const secrets::List list = SecretListOf(provider->scope);
        const auto drop = [&](const char* kind) {
            const secrets::Result result = secrets::Remove({list, provider->name, kind});
            if (!Done(result))
                failures.push_back({entry.name, result});
        };
        const auto keep = [&](const char* kind, const std::string& secret) {
            const secrets::Result result =
                secrets::Store({list, provider->name, kind}, secret, true);
            if (!result.Ok())
                failures.push_back({entry.name, result});
        };
        if (entry.drop)
            drop(secrets::kPassword);
        else if (!entry.password.empty())
            keep(secrets::kPassword, entry.password);
        if (entry.dropOAuth) {
            drop(secrets::kRefreshToken);
            drop(secrets::kClientSecret);
        } else if (!entry.clientSecret.empty()) {
            keep(secrets::kClientSecret, entry.clientSecret);
        }
    }
    return failures;
}
