// Sign-in on a terminal: the device authorization grant. StartDeviceSignIn
// asks the device endpoint for a user code; the caller prints the code and the
// address where the user enters it (on any machine with a browser); then
// FinishDeviceSignIn polls the token endpoint as the server says (its
// interval, 5 s more after each slow_down) until the user has consented, has
// refused, or the code has expired.
#pragma once

#include "platform/oauth/OAuth.h"

#include <atomic>
#include <chrono>
#include <string>

namespace oauth {

struct DeviceAuthorization {
    Status status = Status::Ok; // Ok, Refused (the server's error, NoClientId,
                                // NoEndpoint, InsecureEndpoint), Unreachable, Keyring
    Problem problem;
    std::string deviceCode;              // for the polls only: never shown
    std::string userCode;                // what the user enters
    std::string verificationUri;         // where ("verification_uri", or "verification_url")
    std::string verificationUriComplete; // the address with the code in it, when given
    std::chrono::seconds interval{5};    // between polls ("interval", 5 s when not given)
    std::chrono::seconds expiresIn{900}; // the code's life ("expires_in")
};

// Asks client's device endpoint for a code (client_id, scope, and the client
// secret when the keyring keeps one).
DeviceAuthorization StartDeviceSignIn(const Client& client, bool mayPrompt);

// Polls until the user is done, then keeps the sign-in as the browser sign-in
// does. Waits authorization.interval before each poll; authorization_pending
// polls again, slow_down adds 5 s to the interval for this and every later
// poll (or takes the answer's own "interval" when it is longer). Results:
// Ok; Refused with the server's error (access_denied, expired_token, ...);
// Cancelled (TimedOut after expiresIn, CancelledByCaller: cancel is looked at
// about every 100 ms); Unreachable; Keyring.
SignInResult FinishDeviceSignIn(const Client& client, const DeviceAuthorization& authorization,
                                const std::atomic<bool>* cancel, bool mayPrompt);

} // namespace oauth
