// SecretChanges: the session's pending secrets and their application at OK.
#include "config/SecretChanges.h"

#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>

namespace {

void Wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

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
    for (Entry& entry : entries)
        Wipe(entry.password);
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
    entries.push_back({name, {}, false});
    return entries.back();
}

void SecretChanges::SetPassword(const std::string& name, const std::string& password) {
    Entry& entry = Get(name);
    Wipe(entry.password);
    entry.password = password;
    entry.drop = false;
}

void SecretChanges::DropPassword(const std::string& name) {
    Entry& entry = Get(name);
    Wipe(entry.password);
    entry.drop = true;
}

void SecretChanges::Rename(const std::string& from, const std::string& to) {
    if (Entry* entry = Find(from))
        entry->name = to;
}

void SecretChanges::Forget(const std::string& name) {
    if (Entry* entry = Find(name)) {
        Wipe(entry->password);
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

    std::vector<Move> moves;
    for (const ProviderList* list : {&user, &shared})
        for (const Provider& p : *list) {
            if (p.storedName.empty())
                continue;
            const secrets::List from = SecretListOf(p.storedScope), to = SecretListOf(p.scope);
            if (!SameKey(from, p.storedName, to, p.name))
                moves.push_back({from, p.storedName, to, p.name, p.name});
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
        const secrets::SecretKey key{SecretListOf(provider->scope), provider->name,
                                     secrets::kPassword};
        if (entry.drop) {
            const secrets::Result result = secrets::Remove(key);
            if (!Done(result))
                failures.push_back({entry.name, result});
        } else if (!entry.password.empty()) {
            const secrets::Result result = secrets::Store(key, entry.password, true);
            if (!result.Ok())
                failures.push_back({entry.name, result});
        }
    }
    return failures;
}
