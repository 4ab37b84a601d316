// Secrets: where a provider's login secrets are kept (a password, an OAuth 2.0
// refresh token, a client secret). Never in the store, an export, the log, a
// box or standard error: in the desktop keyring through the Secret Service, or,
// on a machine where none answers and only when the user chose it, in a file
// only they can read ($XDG_CONFIG_HOME/corvex/secrets, mode 0600 in a 0700
// folder, never followed through a link).
//
// Keyring items carry attributes that name Corvex, the list (user or shared)
// the provider belongs to, the provider and the kind of secret. Each user's
// secrets are their own, also for a shared provider.
//
// Every call may be made from any thread. Only a call with mayPrompt set (made
// on the user-interface thread or from a terminal command) may ask the Secret
// Service to unlock a locked keyring with its own prompt; a relay thread never
// prompts and gets Locked instead. The calls without mayPrompt never prompt.
//
// Each call blocks its thread until the service answers, for at most 10
// seconds (5 minutes when it may prompt, the user being at the prompt); a
// service that does not answer in time gives Failed. The session bus is the one
// DBUS_SESSION_BUS_ADDRESS names: without it there is no keyring (NoService),
// and the tests leave it unset unless they start their own keyring
// (tests/support/PrivateKeyring.h).
#pragma once

#include <string>

namespace secrets {

enum class List { User, Shared };

// Kinds of secret.
inline constexpr const char* kPassword = "password";
inline constexpr const char* kRefreshToken = "refresh-token";
inline constexpr const char* kClientSecret = "client-secret";

// What a secret belongs to.
struct SecretKey {
    List list = List::User;
    std::string provider; // the provider's name, as stored
    std::string kind;     // kPassword, kRefreshToken or kClientSecret
};

enum class Status {
    Ok,
    NotFound,  // nothing is kept under that key
    NoService, // no Secret Service answers on the session bus and the file is not chosen
    Locked,    // the keyring is locked and the call may not prompt (or the prompt was dismissed)
    Failed,    // anything else; detail says what, without the secret
};

struct Result {
    Status status = Status::Ok;
    std::string detail; // for Failed: what failed, for the user; never a secret
    bool Ok() const { return status == Status::Ok; }
};

// Where a key's secret is: in the keyring, in the file, or nowhere that answers.
enum class Place { Keyring, File, Missing };

// Whether a Secret Service answers on the session bus now, or the bus can
// start one. Never prompts; false at once without a bus, and within a few
// seconds when the bus cannot start a service.
bool ServiceAvailable();
// The fallback file's path, and whether the user chose it (it exists).
std::string FilePath();
bool FileChosen();
// Chooses the file: makes the folder (0700) and an empty file (0600). Refuses
// a link or a file or folder of another user.
Result ChooseFile();

// Keeps secret under key: in the keyring when a Secret Service answers, else
// in the file when it is chosen, else NoService. Replaces what was there; a
// copy the file kept from before the keyring answered is dropped. Locked when
// the keyring is locked and may not (or was not) unlocked.
Result Store(const SecretKey& key, const std::string& secret, bool mayPrompt);
// The secret under key: the keyring's first, then the file's. NotFound when
// neither keeps one; NoService when no service answers and the file is not
// chosen; Locked when the keyring keeps it locked and may not (or was not)
// unlocked.
Result Lookup(const SecretKey& key, std::string& secret, bool mayPrompt);
// Removes key's secret from wherever it is; Ok also when there was none.
// Locked when the keyring keeps it locked (the file's copy goes all the same).
Result Remove(const SecretKey& key);
// Where key's secret is, without prompting and without reading it: a secret
// in a locked keyring is in the Keyring.
Place Where(const SecretKey& key);

// Every kind of secret of one provider, moved to another list or name (a
// rename in the setup sheet), or removed (a delete). Ok when there was none.
// Each secret stays where it is (keyring or file); what the new name kept
// before is replaced. Locked when the keyring's part is locked (the file's part
// is done all the same).
Result MoveProvider(List fromList, const std::string& fromName, List toList,
                    const std::string& toName);
Result RemoveProvider(List list, const std::string& name);

} // namespace secrets
