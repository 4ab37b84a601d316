// Host address utilities: conversions between host names and addresses in
// text form (IPv4 dotted, IPv6 as "2001:db8::1", a link-local one with its
// interface as "fe80::1%eth0"), and the collection of the machine's own
// addresses. An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is always the IPv4
// address it carries. They keep no state and block while the name service answers; a failed
// look-up gives none, an empty text or false, and records nothing.
//
// They bind the socket library once for the life of the process, apart from the
// socket objects' start and stop of the shared entry table.
#pragma once

#include "General/KySet.h"
#include "General/KyString.h"

#include "platform/sockets/SocketApi.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A copy of the name service's answer for one host.
struct HostRecord {
    std::string name;                     // official name
    std::vector<std::string> aliases;     // alias names, in the answer's order
    std::vector<std::uint32_t> addresses; // IPv4 addresses in network byte order, in order
};

// True when the classic IPv4 text conversion accepts text (one to four parts,
// each decimal, octal or hexadecimal) and does not give the invalid address, so
// "255.255.255.255" is not an address.
bool IsDottedAddress(const std::string& text);

// The address of a dotted text as a 32-bit number in host byte order (most
// significant byte first in the text); false when IsDottedAddress refuses it.
bool ToAddressNumber(const std::string& dotted, std::uint32_t& number);

// One address of either family.
struct IpAddress {
    int family = 0;                       // ws::AF_INET or ws::AF_INET6
    std::array<std::uint8_t, 16> bytes{}; // network byte order; IPv4 in the first 4
    std::uint32_t scope = 0;              // IPv6: the interface of a link-local address
    bool operator==(const IpAddress&) const = default;
};

// The address of a text: IPv4 as IsDottedAddress takes it, IPv6 with or
// without brackets and with an optional "%interface"; nullopt otherwise.
std::optional<IpAddress> ParseAddress(const std::string& text);

// The one text of an address: dotted for IPv4, the shortest IPv6 form (with
// "%interface" for a scope); empty when it has none.
std::string AddressText(const IpAddress& address);
// The same for a socket address of either family, of length bytes.
std::string AddressText(const ws::sockaddr* address, int length);

// Fills out with the socket address of address and port (network byte order)
// and returns its length: a sockaddr_in or a sockaddr_in6 (with the scope).
// 0 (out empty) for an address of neither family.
int ToSocketAddress(const IpAddress& address, ws::u_short port, ws::sockaddr_storage& out);

// The text without the brackets of "[2001:db8::1]"; other texts unchanged.
std::string WithoutBrackets(const std::string& text);

// Every address of a host, in the name service's order: an address text as its
// one address (in AddressText's form); a name resolved for both families.
// Empty when it has none.
std::vector<std::string> ResolveAddresses(const std::string& text);

// A dotted address is looked up by address (reverse), anything else by name.
std::optional<HostRecord> LookUpHost(const std::string& text);

// An address text in AddressText's form; a name as its first address of
// either family; else an empty text.
std::string ToAddressText(const std::string& text);

// The official name of the host (for an address of either family its reverse
// name), or an empty text.
std::string ToHostName(const std::string& text);

// Empties addresses, then adds every address of the host in dotted form. True
// when the host has at least one address.
bool GetHostAddresses(const std::string& text, KySet<KyString>& addresses);

// The addresses of the machine's own host name plus "127.0.0.1". The socket
// layer answers that name with the addresses of the interfaces that are up
// (loopback left out) and then what the name service gives for it. False (and
// the set left as it was) when the host name cannot be read; false with an empty
// set when the name has no addresses.
bool GetLocalAddresses(KySet<KyString>& addresses);

// Adds the machine's IPv6 addresses: those of its interfaces that are up
// (loopback left out, link-local ones with their interface), then what the
// name service gives for its host name. "::1" is not added here.
void AddLocalAddresses6(KySet<KyString>& addresses);
