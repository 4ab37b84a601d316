// The machine's own host: its name and the IPv4 addresses of its network
// interfaces. A look-up of the machine's own name answers with these interface
// addresses first, because on Linux the name service alone usually maps the host
// name to a loopback address (127.0.1.1) that no other host can reach.
#include "platform/sockets/library/LibraryInternal.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace wslib {

bool ReadOwnHostName(std::string& name) {
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof(buffer)) != 0) {
        return false;
    }
    name = buffer;
    return true;
}

bool IsOwnHostName(const char* name) {
    std::string own;
    return name != nullptr && ReadOwnHostName(own) && ::strcasecmp(name, own.c_str()) == 0;
}

std::vector<Address4> InterfaceAddresses() {
    std::vector<Address4> addresses;
    ::ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return addresses; // no list: the name service's answer stands alone
    }
    for (const ::ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // An interface without an address (or with another family) has an entry too.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        Address4 a{};
        const auto* in = reinterpret_cast<const ::sockaddr_in*>(i->ifa_addr);
        std::memcpy(a.data(), &in->sin_addr.s_addr, a.size());
        if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) {
            addresses.push_back(a); // the same address on two interfaces is listed once
        }
    }
    ::freeifaddrs(list);
    return addresses;
}

} // namespace wslib
