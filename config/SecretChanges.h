// SecretChanges: what one configuration session does to the providers'
// secrets, held until the sheet's OK has been saved. A password typed in the
// provider dialog waits here, in memory only; the keyring (or the secrets
// file) is changed only by Apply, so Cancel leaves it exactly as it was.
//
// Entries are found by the provider's name in the sheet, which is unique
// across both lists (the page refuses a second provider of a name), so a
// rename or a delete in the page tells the changes which entry it concerns.
//
// One change does not wait for OK: an OAuth 2.0 sign-in made from the
// provider dialog keeps its refresh token in the keyring at once (the user's
// own consent), under the key where the provider's secrets are now. For a
// provider the store already holds, that is its stored name and list, and OK
// moves it with the rest; for one added in this session, the sign-in is
// noted here (NoteSignIn), OK moves it to the provider's final name and list,
// and Discard (Cancel, or a save the store refused) removes it again.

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
    // clientSecret, typed for the provider now called name, is to be kept at
    // OK (replacing one typed before).
    void SetClientSecret(const std::string& name, const std::string& clientSecret);
    // The provider's OAuth 2.0 secrets (refresh token, client secret) are to
    // go at OK, and a client secret typed for it is forgotten.
    void DropOAuth(const std::string& name);
    // The provider now called name, never stored, was signed in under the
    // keyring's key (list, keyName).
    void NoteSignIn(const std::string& name, secrets::List list, const std::string& keyName);
    // Where a sign-in of this session put the secrets of the provider now
    // called name, when it was never stored: false when nowhere.
    bool SignInHome(const std::string& name, secrets::List& list, std::string& keyName) const;
    // The provider called from is called to now.
    void Rename(const std::string& from, const std::string& to);
    // The provider was deleted: nothing typed for it is kept.
    void Forget(const std::string& name);
    // Whether a password typed for name waits for OK.
    bool HasPassword(const std::string& name) const;
    // Whether name's kept password is to go at OK.
    bool Drops(const std::string& name) const;
    // The same for the client secret and the OAuth 2.0 secrets.
    bool HasClientSecret(const std::string& name) const;
    bool DropsOAuth(const std::string& name) const;

    struct Failure {
        std::string provider; // its name in the sheet
        secrets::Result result;
    };
    // Changes the secrets to match the lists as OK saved them, in this order:
    // the deleted providers' secrets are removed (those of a sign-in of a
    // provider added and deleted in this session too); the secrets of a
    // renamed provider, or of one moved between the lists, follow it (two that
    // swap names included), and so do those a sign-in of a new provider put
    // under its name at the time; dropped secrets are removed; typed passwords
    // and client secrets are stored, unlocking a locked keyring through its
    // own prompt (so Apply runs on the user-interface thread). Every change is tried; the failed
    // ones come back. Where no keyring answers and no file is chosen, nothing
    // can have been kept, so removing and moving count as done.
    std::vector<Failure> Apply(const ProviderList& user, const ProviderList& shared,
                               const ProviderList& deleted) const;
    // The session ends without its lists saved: the secrets sign-ins of new
    // providers kept are removed, as nothing of those providers was kept.
    void Discard() const;

private:
    struct Entry {
        std::string name;
        std::string password; // empty: none typed
        bool drop = false;
        std::string clientSecret; // empty: none typed
        bool dropOAuth = false;
        bool signedIn = false; // a sign-in put the secrets of this new provider under home
        secrets::List homeList = secrets::List::User;
        std::string homeName;
    };
    struct Key {
        secrets::List list;
        std::string name;
    };
    Entry* Find(const std::string& name);
    const Entry* Find(const std::string& name) const;
    Entry& Get(const std::string& name);

    std::vector<Entry> entries;
    std::vector<Key> orphans; // sign-ins of new providers deleted again
};
