// LoginCache: the passwords the relay has read from the keyring lately, kept in
// this process's memory for a few minutes, so that a connection does not wait
// for the keyring (a round of the Secret Service's encrypted session, several
// milliseconds) each time. Never written anywhere. A password the server
// refuses is read afresh before the refusal counts (the user may have entered
// a new one meanwhile); a change of the providers forgets them all.
#pragma once

#include <chrono>
#include <string>

namespace logincache {

// How long a password read from the keyring is used without reading it again.
constexpr std::chrono::minutes kKeepFor{5};

// The password kept for key (the list and provider, as the keyring names
// them), when one was read less than kKeepFor ago.
bool Find(const std::string& key, std::string& password);
void Remember(const std::string& key, const std::string& password);
void Forget(const std::string& key);
// Forgets every password: the providers or their logins have changed.
void ForgetAll();

} // namespace logincache
