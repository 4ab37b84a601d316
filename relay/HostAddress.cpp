// Host address utilities (see HostAddress.h). They resolve the socket library
// into a table of their own on first use and keep it for the life of the
// process, so that they work whether or not socket objects are alive.
#include "relay/HostAddress.h"

#include "relay/SocketEntryTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Initialising the function-local static is thread-safe: the first caller builds the table while
// concurrent callers wait, so connection threads need no lock of their own here. Callers get a
// reference and need no null check, because a failed build ends the process.
const SocketEntryTable& Library() {
    // Built once, never released: the library stays loaded until the process ends.
    static const SocketEntryTable* const table = BuildSocketEntryTable();
    if (table == nullptr) {
        std::abort(); // no memory for a table at the first look-up
    }
    return *table;
}

constexpr int kHostNameBuffer = 256; // the machine's host name

// The dotted text of a 4-byte address in network byte order; empty when the
// conversion yields nothing.
std::string Dotted(const SocketEntryTable& api, std::uint32_t address) {
    ws::in_addr in{};
    in.s_addr = address;
    // inet_ntoa hands back a buffer that belongs to the socket library, so the text is copied into
    // a string at once.
    const char* text = api.inet_ntoa(in);
    return text ? std::string(text) : std::string();
}

// IPv6 text with brackets removed, or nothing when text is not IPv6.
std::optional<IpAddress> ParseAddress6(const SocketEntryTable& api, const std::string& text) {
    ws::addrinfo hints{};
    hints.ai_family = ws::AF_INET6;
    // Numeric only: a text that is not an address fails here at once instead of being sent to the
    // name service.
    hints.ai_flags = ws::AI_NUMERICHOST;
    ws::addrinfo* found = nullptr;
    if (api.getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    std::optional<IpAddress> address;
    // The copy below reads a whole sockaddr_in6, so both the family and the length must fit first.
    // A mismatch leaves address empty but still reaches freeaddrinfo; an early return in between
    // would leak the list.
    if (found->ai_family == ws::AF_INET6 &&
        found->ai_addrlen >= static_cast<int>(sizeof(ws::sockaddr_in6))) {
        ws::sockaddr_in6 in6{};
        std::memcpy(&in6, found->ai_addr, sizeof in6);
        address.emplace();
        address->family = ws::AF_INET6;
        std::memcpy(address->bytes.data(), in6.sin6_addr.s6_addr, 16);
        address->scope = in6.sin6_scope_id;
        static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(address->bytes.data(), kMapped, sizeof kMapped) == 0) {
            IpAddress plain;
            plain.family = ws::AF_INET;
            std::memcpy(plain.bytes.data(), address->bytes.data() + 12, 4);
            address = plain;
        }
    }
    api.freeaddrinfo(found);
    return address;
}

} // namespace

std::string WithoutBrackets(const std::string& text) {
    // The size test also keeps front() and back() off an empty text. "[]" gives an empty text, and
    // a lone bracket comes back unchanged.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        return text.substr(1, text.size() - 2);
    return text;
}

std::optional<IpAddress> ParseAddress(const std::string& text) {
    const SocketEntryTable& api = Library();
    const ws::u_long v4 = api.inet_addr(text.c_str());
    if (v4 != ws::INADDR_NONE) {
        IpAddress address;
        address.family = ws::AF_INET;
        std::memcpy(address.bytes.data(), &v4, 4);
        return address;
    }
    // Every IPv6 text holds a colon, so a host name stops here without a getaddrinfo call.
    if (text.find(':') == std::string::npos)
        return std::nullopt;
    return ParseAddress6(api, WithoutBrackets(text));
}

std::string AddressText(const ws::sockaddr* address, int length) {
    char text[ws::NI_MAXHOST] = {};
    // NI_NUMERICHOST writes the address itself and asks for no reverse name, so this does not wait
    // for the name service. A null address or a failed conversion gives an empty text.
    if (address == nullptr || Library().getnameinfo(address, length, text, sizeof text, nullptr, 0,
                                                    ws::NI_NUMERICHOST) != 0)
        return {};
    return text;
}

int ToSocketAddress(const IpAddress& address, ws::u_short port, ws::sockaddr_storage& out) {
    // Clearing the whole storage zeroes the padding and the IPv6 flow label, and leaves out empty
    // when the family is neither of the two.
    out = {};
    if (address.family == ws::AF_INET) {
        auto& in = reinterpret_cast<ws::sockaddr_in&>(out);
        in.sin_family = ws::AF_INET;
        // The port is stored unchanged, so the caller must have put it in network byte order: port
        // 25 has to arrive as the bytes 0 and 25.
        in.sin_port = port;
        std::memcpy(&in.sin_addr.s_addr, address.bytes.data(), 4);
        return sizeof in;
    }
    if (address.family != ws::AF_INET6)
        return 0;
    auto& in6 = reinterpret_cast<ws::sockaddr_in6&>(out);
    in6.sin6_family = ws::AF_INET6;
    in6.sin6_port = port;
    std::memcpy(in6.sin6_addr.s6_addr, address.bytes.data(), 16);
    in6.sin6_scope_id = address.scope;
    return sizeof in6;
}

std::string AddressText(const IpAddress& address) {
    ws::sockaddr_storage socketAddress;
    // Only the host part is turned into text, so port 0 does for it.
    const int length = ToSocketAddress(address, 0, socketAddress);
    if (length == 0)
        return {};
    return AddressText(reinterpret_cast<const ws::sockaddr*>(&socketAddress), length);
}

std::vector<std::string> ResolveAddresses(const std::string& text) {
    if (const std::optional<IpAddress> literal = ParseAddress(text)) {
        return {AddressText(*literal)};
    }
    const SocketEntryTable& api = Library();
    ws::addrinfo hints{};
    hints.ai_family = ws::AF_UNSPEC;
    // Without a socket type getaddrinfo may list each address once per type (stream, datagram,
    // raw).
    hints.ai_socktype = ws::SOCK_STREAM;
    ws::addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (text.empty() || api.getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const ws::addrinfo* a = found; a != nullptr; a = a->ai_next) {
        std::string address = AddressText(a->ai_addr, a->ai_addrlen);
        // An address already listed is dropped, and the first occurrence keeps its place, so the
        // resolver's order of preference survives.
        if (!address.empty() &&
            std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(std::move(address));
    }
    api.freeaddrinfo(found);
    return addresses;
}

bool IsDottedAddress(const std::string& text) {
    return Library().inet_addr(text.c_str()) != ws::INADDR_NONE;
}

bool ToAddressNumber(const std::string& dotted, std::uint32_t& number) {
    const SocketEntryTable& api = Library();
    const ws::u_long network = api.inet_addr(dotted.c_str());
    if (network == ws::INADDR_NONE) {
        return false;
    }
    number = api.ntohl(network);
    return true;
}

std::optional<HostRecord> LookUpHost(const std::string& text) {
    const SocketEntryTable& api = Library();
    if (text.find(':') != std::string::npos) {
        // An IPv6 address: its reverse name alone.
        const std::optional<IpAddress> address = ParseAddress(text);
        if (!address || address->family != ws::AF_INET6)
            return std::nullopt;
        ws::sockaddr_storage socketAddress;
        const int length = ToSocketAddress(*address, 0, socketAddress);
        char name[ws::NI_MAXHOST] = {};
        // NI_NAMEREQD makes a missing reverse name a failure; without it the numeric text would
        // come back as if it were a name. The record carries no aliases or addresses.
        if (api.getnameinfo(reinterpret_cast<const ws::sockaddr*>(&socketAddress), length, name,
                            sizeof name, nullptr, 0, ws::NI_NAMEREQD) != 0)
            return std::nullopt;
        HostRecord record;
        record.name = name;
        return record;
    }
    const ws::u_long address = api.inet_addr(text.c_str());
    const ws::hostent* host =
        address == ws::INADDR_NONE
            ? api.gethostbyname(text.c_str())
            : api.gethostbyaddr(reinterpret_cast<const char*>(&address), 4, ws::AF_INET);
    if (host == nullptr) {
        return std::nullopt;
    }
    // The host entry belongs to the socket library, so everything is copied into the record and
    // nothing in it points back.
    HostRecord record;
    record.name = host->h_name ? host->h_name : "";
    for (char** alias = host->h_aliases; alias != nullptr && *alias != nullptr; ++alias) {
        record.aliases.emplace_back(*alias);
    }
    // Only 4-byte IPv4 entries fit the 32-bit list. The values stay in network byte order, which
    // is what Dotted expects.
    if (host->h_addrtype == ws::AF_INET && host->h_length == 4) {
        for (char** a = host->h_addr_list; a != nullptr && *a != nullptr; ++a) {
            std::uint32_t value = 0;
            std::memcpy(&value, *a, sizeof(value));
            record.addresses.push_back(value);
        }
    }
    return record;
}

std::string ToAddressText(const std::string& text) {
    if (IsDottedAddress(text)) {
        return text;
    }
    if (text.find(':') != std::string::npos) {
        const std::optional<IpAddress> address = ParseAddress(text);
        return address ? AddressText(*address) : std::string();
    }
    const std::vector<std::string> addresses = ResolveAddresses(text);
    return addresses.empty() ? std::string() : addresses.front();
}

std::string ToHostName(const std::string& text) {
    const std::optional<HostRecord> record = LookUpHost(text);
    return record ? record->name : std::string();
}

bool GetHostAddresses(const std::string& text, KySet<KyString>& addresses) {
    // Emptied before the look-up, so a failure leaves no addresses from an earlier call.
    addresses.RemoveAll();
    const std::optional<HostRecord> record = LookUpHost(text);
    if (!record || record->addresses.empty()) {
        return false;
    }
    for (const std::uint32_t address : record->addresses) {
        addresses.Add(KyString(Dotted(Library(), address)));
    }
    return true;
}

bool GetLocalAddresses(KySet<KyString>& addresses) {
    char name[kHostNameBuffer] = {};
    if (Library().gethostname(name, sizeof(name)) == SOCKET_ERROR) {
        return false;
    }
    // GetHostAddresses empties the set, so the loopback address can only be added after it. A host
    // name that cannot be read returns before this and leaves the set alone.
    if (!GetHostAddresses(name, addresses)) {
        return false;
    }
    addresses.Add(KyString("127.0.0.1"));
    return true;
}

// Adds to the set without emptying it, so it has to run after GetLocalAddresses, which would
// remove these entries again. A failed look-up just adds nothing.
void AddLocalAddresses6(KySet<KyString>& addresses) {
    const SocketEntryTable& api = Library();
    char name[kHostNameBuffer] = {};
    if (api.gethostname(name, sizeof(name)) == SOCKET_ERROR)
        return;
    ws::addrinfo hints{};
    hints.ai_family = ws::AF_INET6;
    hints.ai_socktype = ws::SOCK_STREAM;
    ws::addrinfo* found = nullptr;
    if (api.getaddrinfo(name, nullptr, &hints, &found) != 0)
        return;
    for (const ws::addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // A mapped answer is an IPv4 address, which the IPv4 look-up gave already.
        if (const std::string text = AddressText(a->ai_addr, a->ai_addrlen);
            !text.empty() && text.find(':') != std::string::npos)
            addresses.Add(KyString(text));
    }
    api.freeaddrinfo(found);
}
