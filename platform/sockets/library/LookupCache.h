// The look-up cache of the socket library: recent answers of the name service
// for host names, addresses and services, so that a relay routing many
// connections does not read the hosts and services files (or ask a name server)
// again for each one.
//
// An answer is used only while nothing it depends on may have changed: at most
// two seconds, and never after a change of the files the name service reads
// (hosts, services, nsswitch.conf, resolv.conf, host.conf), of the host name,
// or, for the machine's own name, of any network interface or address (the
// kernel's notices of such changes are read before each use). When the
// notices cannot be had, answers for the machine's own name are not kept.
// Failures are kept as well as answers. Every function is thread-safe.
#pragma once

#include "platform/sockets/library/LibraryInternal.h"

#include <string>
#include <vector>

namespace wslib {

// One host answer, or the error of a failed look-up.
struct CachedHost {
    int error = 0;                    // 0: an answer; else our error number
    std::string name;                 // official name
    std::vector<std::string> aliases; // alias names, in the answer's order
    std::vector<Address4> addresses;  // IPv4 addresses, in the answer's order
};

// One service answer, or the error of a failed look-up.
struct CachedService {
    int error = 0;                    // 0: an answer; else our error number
    std::string name;                 // the service's name
    std::string proto;                // its protocol
    std::vector<std::string> aliases; // alias names
    int port = 0;                     // the port, network byte order
};

// What a look-up depends on besides the files and the host name.
enum class HostKind {
    Other,   // a name or an address
    OwnName, // the machine's own name: its interfaces too
};

// The answer kept for key, when it is still good; false when there is none.
// Keep stores the answer of the look-up the calling thread made after its last
// Find, unless something changed since that Find.
bool FindHost(const std::string& key, HostKind kind, CachedHost& answer);
void KeepHost(const std::string& key, HostKind kind, const CachedHost& answer);
bool FindService(const std::string& key, CachedService& answer);
void KeepService(const std::string& key, const CachedService& answer);

} // namespace wslib
