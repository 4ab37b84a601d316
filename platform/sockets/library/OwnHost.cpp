// The machine's own host: its name and the IPv4 and IPv6 addresses of its
// network interfaces, and the one place that hands system addresses out. A
// look-up of the machine's own name answers with these interface addresses
// first, because on Linux the name service alone usually maps the host name to
// a loopback address (127.0.1.1) that no other host can reach.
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

namespace {

// Calls visit with the address of each interface that is up and not the
// loopback one, for the addresses of family. Without a list of interfaces it
// calls nothing: the name service's answer then stands alone.
template <class Visit> void ForEachInterfaceAddress(int family, Visit visit) {
    ::ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return;
    }
    for (const ::ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // An interface without an address (or with another family) has an entry too.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != family) {
            continue;
        }
        if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        visit(*i->ifa_addr);
    }
    ::freeifaddrs(list);
}

} // namespace

std::vector<Address4> InterfaceAddresses() {
    std::vector<Address4> addresses;
    ForEachInterfaceAddress(AF_INET, [&addresses](const ::sockaddr& address) {
        Address4 a{};
        const auto* in = reinterpret_cast<const ::sockaddr_in*>(&address);
        std::memcpy(a.data(), &in->sin_addr.s_addr, a.size());
        if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) {
            addresses.push_back(a); // the same address on two interfaces is listed once
        }
    });
    return addresses;
}

std::vector<ws::sockaddr_in6> InterfaceAddresses6() {
    std::vector<ws::sockaddr_in6> addresses;
    ForEachInterfaceAddress(AF_INET6, [&addresses](const ::sockaddr& address) {
        ws::sockaddr_in6 a{};
        std::memcpy(&a, &address, sizeof(a)); // the system gives link-local ones their scope
        a.sin6_port = 0;
        a.sin6_flowinfo = 0;
        const auto same = [&a](const ws::sockaddr_in6& b) {
            return std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof(a.sin6_addr)) == 0 &&
                   a.sin6_scope_id == b.sin6_scope_id;
        };
        if (std::find_if(addresses.begin(), addresses.end(), same) == addresses.end()) {
            addresses.push_back(a);
        }
    });
    return addresses;
}

int AddressLength(int family) {
    if (family == AF_INET) {
        return sizeof(::sockaddr_in);
    }
    if (family == AF_INET6) {
        return sizeof(::sockaddr_in6);
    }
    return 0;
}

bool CopyOutAddress(const void* address, int length, void* out, int& outLength) {
    const auto* in6 = static_cast<const ::sockaddr_in6*>(address);
    if (length >= static_cast<int>(sizeof(::sockaddr_in6)) && in6->sin6_family == AF_INET6 &&
        IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
        // A peer of a dual-stack socket that came over IPv4 is an IPv4 peer.
        ::sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = in6->sin6_port;
        std::memcpy(&in.sin_addr, &in6->sin6_addr.s6_addr[12], sizeof(in.sin_addr));
        return CopyOutAddress(&in, sizeof(in), out, outLength);
    }
    if (length > outLength) {
        return false;
    }
    std::memcpy(out, address, static_cast<std::size_t>(length));
    outLength = length;
    return true;
}

} // namespace wslib
