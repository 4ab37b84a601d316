// Host address utilities: conversions between host names and IPv4 addresses in
// dotted form, and the collection of the machine's own addresses. IPv4 only.
// They keep no state and block while the name service answers; a failed
// look-up gives none, an empty text or false, and records nothing.
//
// They bind the socket library once for the life of the process, apart from the
// socket objects' start and stop of the shared entry table.
#pragma once

#include "General/KySet.h"
#include "General/KyString.h"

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

// A dotted address is looked up by address (reverse), anything else by name.
std::optional<HostRecord> LookUpHost(const std::string& text);

// A dotted address unchanged; a name as its first address; else an empty text.
std::string ToAddressText(const std::string& text);

// The official name of the host (for a dotted address its reverse name), or an
// empty text.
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
