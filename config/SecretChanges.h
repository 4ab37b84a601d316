// SecretChanges: what one configuration session does to the providers'
// secrets, held until the sheet's OK has been saved. A password typed in the
// provider dialog waits here, in memory only; the keyring (or the secrets
// file) is changed only by Apply, so Cancel leaves it exactly as it was.
//
// Entries are found by the provider's name in the sheet, which is unique
// across both lists (the page refuses a second provider of a name), so a
// rename or a delete in the page tells the changes which entry it concerns.
#pragma once

#include "platform/keyring/Secrets.h"
#include "providers/Provider.h"

#include <string>
#include <vector>

// The keyring's list for a provider of scope (0 shared, else the user's).
secrets::List SecretListOf(int scope);

// Why a secrets call failed, as the end of a sentence for a box or a line on
// standard error: never the secret.
std::string SecretFailureReason(const secrets::Result& result);

class SecretChanges {
public:
    SecretChanges() = default;
    SecretChanges(const SecretChanges&) = delete;
    SecretChanges& operator=(const SecretChanges&) = delete;
    ~SecretChanges(); // the typed passwords are wiped

    // password, typed for the provider now called name, is to be kept at OK
    // (replacing one typed before).
    void SetPassword(const std::string& name, const std::string& password);
    // The provider's kept password is to go at OK, and one typed for it is
    // forgotten: its method no longer signs in with a password.
    void DropPassword(const std::string& name);
    // The provider called from is called to now.
    void Rename(const std::string& from, const std::string& to);
    // The provider was deleted: nothing typed for it is kept.
    void Forget(const std::string& name);
    // Whether a password typed for name waits for OK.
    bool HasPassword(const std::string& name) const;
    // Whether name's kept password is to go at OK.
    bool Drops(const std::string& name) const;

    struct Failure {
        std::string provider; // its name in the sheet
        secrets::Result result;
    };
    // Changes the secrets to match the lists as OK saved them, in this order:
    // the deleted providers' secrets are removed; the secrets of a renamed
    // provider, or of one moved between the lists, follow it (two that swap
    // names included); dropped passwords are removed; typed passwords are
    // stored, unlocking a locked keyring through its own prompt (so Apply
    // runs on the user-interface thread). Every change is tried; the failed
    // ones come back. Where no keyring answers and no file is chosen, nothing
    // can have been kept, so removing and moving count as done.
    std::vector<Failure> Apply(const ProviderList& user, const ProviderList& shared,
                               const ProviderList& deleted) const;

private:
    struct Entry {
        std::string name;
        std::string password; // empty: none typed
        bool drop = false;
    };
    Entry* Find(const std::string& name);
    const Entry* Find(const std::string& name) const;
    Entry& Get(const std::string& name);

    std::vector<Entry> entries;
};
