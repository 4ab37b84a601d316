// OwnHost: what this machine is called and where it is, as routing and
// auto-selection read it: its host name, its own addresses and their reverse
// names. One snapshot is made per state of the machine (see
// platform/core/HostChanges.h: the hosts and name-service files, the host name,
// the interfaces and their addresses) and read by every connection routed in
// that state, so a connection makes no look-up of its own for any of these.
//
// The snapshot is made on a thread of its own. A name server that does not
// answer holds up only that thread: a reader waits for it at most
// kOwnHostLookUpLimit after the look-ups for that state began, and then takes
// what is known. An address whose reverse name has not come by then counts as
// having no answer (a domain rule does not match it); the snapshot is finished
// in the background and used once it is done.
#pragma once

#include "General/KySet.h"
#include "General/KyString.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

// How long the look-ups of the machine's own names and addresses may hold up a
// connection in all, counted from when they began.
constexpr std::chrono::milliseconds kOwnHostLookUpLimit{2000};

struct OwnHost {
    std::uint64_t generation = 0; // the state of the machine it was made for
    // The addresses of the machine's own host name (the interfaces that are up,
    // loopback left out, then what the name service adds), the IPv6 addresses
    // of the interfaces, and "127.0.0.1" and "::1". Only the two loopback
    // addresses while addressesKnown is false.
    KySet<KyString> addresses;
    bool addressesKnown = false;  // the look-up of the own host name has answered
    bool addresses6Known = false; // and the look-up of its IPv6 addresses too
    // The reverse name of each address of addresses, "" where there is none.
    // An address missing here had no answer yet.
    std::map<std::string, std::string> names;
    bool namesKnown = false; // every reverse look-up has answered (or failed)

    // The reverse name of address: "" for none, empty optional while the name
    // service has not answered for it.
    std::optional<std::string> NameOf(const std::string& address) const;
};

// The snapshot for the machine as it is now. Waits while it is being made, but
// not past kOwnHostLookUpLimit (or limit) after its look-ups began; a snapshot
// that is not finished by then is given as far as it goes. Never null.
// Thread-safe.
std::shared_ptr<const OwnHost>
CurrentOwnHost(std::chrono::milliseconds limit = kOwnHostLookUpLimit);
