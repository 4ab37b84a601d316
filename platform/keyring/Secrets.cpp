// Secrets.h over its two places: the keyring (KeyringService) and the chosen
// file (SecretFile). A key's secret is kept in one of them: storing in the
// keyring drops a copy the file kept from before the keyring answered.
#include "platform/keyring/Secrets.h"

#include "platform/core/Locations.h"
#include "platform/keyring/KeyringService.h"
#include "platform/keyring/SecretFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace secrets {
namespace {

// All three fields count, so the password and the refresh token of one provider are separate
// entries, and a user provider and a shared one of the same name never meet.
bool Same(const SecretKey& a, const SecretKey& b) {
    return a.list == b.list && a.provider == b.provider && a.kind == b.kind;
}

// The kind is left out on purpose: a rename or a delete of a provider has to reach every kind of
// secret kept under it.
bool OfProvider(const SecretKey& key, List list, const std::string& name) {
    return key.list == list && key.provider == name;
}

// Zeroes the bytes in place before the vector frees them. explicit_bzero is used because a plain
// memset on memory about to be freed may be optimized away. The entries stay in the vector, their
// secrets now all zero bytes.
void Wipe(std::vector<file::Entry>& entries) {
    for (file::Entry& entry : entries)
        ::explicit_bzero(entry.secret.data(), entry.secret.size());
}

// Removes the entries that match from the chosen file; Ok when it is not chosen.
template <class Match> Result EraseFromFile(Match match) {
    if (!file::Chosen())
        return Result{};
    return file::Update([&](std::vector<file::Entry>& entries) {
        const auto kept =
            std::remove_if(entries.begin(), entries.end(),
                           [&](const file::Entry& entry) { return match(entry.key); });
        // remove_if moves the entries to keep to the front in their old order and returns where
        // they end. If that is the old end, nothing matched and the callback reports no change.
        if (kept == entries.end())
            return false;
        entries.erase(kept, entries.end());
        return true;
    });
}

// Whether a keyring result leaves the call to go on with the file.
bool KeyringDone(const Result& result) {
    // Ok, Locked and Failed are final. With a locked keyring the file is thus not asked in its
    // place, which could hand out an older copy.
    return result.status != Status::NoService && result.status != Status::NotFound;
}

} // namespace

bool ServiceAvailable() {
    return keyring::Available();
}

std::string FilePath() {
    return locations::SecretsFile();
}

bool FileChosen() {
    return file::Chosen();
}

Result ChooseFile() {
    return file::Choose();
}

Result Store(const SecretKey& key, const std::string& secret, bool mayPrompt) {
    Result stored = keyring::Store(key, secret, mayPrompt);
    if (stored.Ok()) {
        // An older copy in the file would outlive every later change.
        EraseFromFile([&](const SecretKey& kept) { return Same(kept, key); });
        return stored;
    }
    // Only NoService leads to the file. Locked and Failed go back to the caller, so a secret is
    // not written to the file while a keyring is there but refuses it.
    if (stored.status != Status::NoService || !file::Chosen())
        return stored;
    return file::Update([&](std::vector<file::Entry>& entries) {
        // Replacing the entry in place keeps one entry per key. The old bytes are zeroed first,
        // since the assignment may free their buffer or leave its tail as it was.
        for (file::Entry& entry : entries)
            if (Same(entry.key, key)) {
                ::explicit_bzero(entry.secret.data(), entry.secret.size());
                entry.secret = secret;
                return true;
            }
        entries.push_back(file::Entry{key, secret});
        return true;
    });
}

Result Lookup(const SecretKey& key, std::string& secret, bool mayPrompt) {
    Result found = keyring::Lookup(key, secret, mayPrompt);
    if (KeyringDone(found) || !file::Chosen())
        return found;
    std::vector<file::Entry> entries;
    Result read = file::Read(entries);
    if (read.Ok()) {
        // The file could be read, so the answer is NotFound until a match turns it into Ok. A
        // failed read keeps its own status instead.
        read = Result{Status::NotFound, {}};
        for (const file::Entry& entry : entries)
            if (Same(entry.key, key)) {
                secret = entry.secret;
                read = Result{};
                break;
            }
    }
    // Every secret in the file was loaded to find one, so all are zeroed, whether or not a match
    // was found. The caller's string is a copy and keeps its value.
    Wipe(entries);
    return read;
}

Result Remove(const SecretKey& key) {
    Result removed = keyring::Remove(key);
    Result erased = EraseFromFile([&](const SecretKey& kept) { return Same(kept, key); });
    // Both places have been tried by now. A Locked or Failed keyring is reported first; after Ok,
    // NotFound or NoService the file's result decides, and that is Ok when the file is not chosen.
    return KeyringDone(removed) && !removed.Ok() ? removed : erased;
}

Place Where(const SecretKey& key) {
    bool inKeyring = false;
    // Any failure to ask the keyring counts as not found there, and the file is looked at next.
    if (keyring::Find(key, inKeyring).Ok() && inKeyring)
        return Place::Keyring;
    std::vector<file::Entry> entries;
    bool inFile = false;
    if (file::Read(entries).Ok())
        inFile = std::any_of(entries.begin(), entries.end(),
                             [&](const file::Entry& entry) { return Same(entry.key, key); });
    Wipe(entries);
    return inFile ? Place::File : Place::Missing;
}

Result MoveProvider(List fromList, const std::string& fromName, List toList,
                    const std::string& toName) {
    // This check must come first: with equal names every entry would match the target in the loop
    // below and be wiped and dropped instead of moved.
    if (fromList == toList && fromName == toName)
        return Result{};
    Result moved = keyring::MoveProvider(fromList, fromName, toList, toName);
    Result movedInFile;
    if (file::Chosen())
        movedInFile = file::Update([&](std::vector<file::Entry>& entries) {
            // Without an entry to move, the file stays as it is. Otherwise renaming a to b, with
            // only b in the file, would delete b's secrets and put nothing in their place.
            if (std::none_of(entries.begin(), entries.end(), [&](const file::Entry& entry) {
                    return OfProvider(entry.key, fromList, fromName);
                }))
                return false;
            // What the new name kept before is replaced, as in the keyring.
            std::vector<file::Entry> kept;
            for (file::Entry& entry : entries) {
                if (OfProvider(entry.key, toList, toName)) {
                    ::explicit_bzero(entry.secret.data(), entry.secret.size());
                    continue;
                }
                if (OfProvider(entry.key, fromList, fromName)) {
                    // Only the list and the name change; the kind and the secret travel along with
                    // the entry.
                    entry.key.list = toList;
                    entry.key.provider = toName;
                }
                kept.push_back(std::move(entry));
            }
            entries = std::move(kept);
            return true;
        });
    // The same choice as in Remove: a Locked or Failed keyring wins, else the file's result, which
    // stays Ok when no file is chosen.
    return KeyringDone(moved) && !moved.Ok() ? moved : movedInFile;
}

Result RemoveProvider(List list, const std::string& name) {
    Result removed = keyring::RemoveProvider(list, name);
    Result erased =
        EraseFromFile([&](const SecretKey& kept) { return OfProvider(kept, list, name); });
    return KeyringDone(removed) && !removed.Ok() ? removed : erased;
}

} // namespace secrets
