// The Secret Service side of Secrets.h: items in the user's keyring on the
// session bus, through libsecret. The bus is the one DBUS_SESSION_BUS_ADDRESS
// names (none when it is unset: no other way of finding a bus is tried). Each
// call opens the service anew and runs its bus traffic in a main context of its
// own on the calling thread, so calls from several threads share no object but
// the process's connection to the bus, which the bus library makes safe.
// Every call is bounded: a bus or service that does not answer makes it fail
// instead of holding the caller.
//
// Only a call with mayPrompt may let the service show its prompt (to unlock a
// locked keyring); any other call that would need one gets Locked, and the
// service is never asked to show it.
#pragma once

#include "platform/keyring/Secrets.h"

#include <string>

namespace secrets::keyring {

// Whether a Secret Service owns its name on the session bus, or the bus can
// start one now.
bool Available();

// NoService when no service answers; Locked when the item or the keyring it
// goes to is locked and may not be unlocked here.
Result Store(const SecretKey& key, const std::string& secret, bool mayPrompt);
// NotFound when the keyring keeps nothing under key.
Result Lookup(const SecretKey& key, std::string& secret, bool mayPrompt);
// Ok also when there was nothing; never prompts.
Result Remove(const SecretKey& key);
// Sets found when an item is kept under key, locked or not; never prompts and
// reads no secret.
Result Find(const SecretKey& key, bool& found);
// Gives every item of the provider fromName in fromList (whatever its kind)
// the list and name of the other; items kept under the new name before are
// replaced. Never prompts.
Result MoveProvider(List fromList, const std::string& fromName, List toList,
                    const std::string& toName);
// Removes every item of the provider. Never prompts.
Result RemoveProvider(List list, const std::string& name);

} // namespace secrets::keyring
