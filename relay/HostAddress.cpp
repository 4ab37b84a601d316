// Host address utilities (see HostAddress.h). They resolve the socket library
// into a table of their own on first use and keep it for the life of the
// process, so that they work whether or not socket objects are alive.
#include "relay/HostAddress.h"

#include "relay/SocketEntryTable.h"

#include <cstdlib>
#include <cstring>

namespace {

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
    const char* text = api.inet_ntoa(in);
    return text ? std::string(text) : std::string();
}

} // namespace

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
    const ws::u_long address = api.inet_addr(text.c_str());
    const ws::hostent* host =
        address == ws::INADDR_NONE
            ? api.gethostbyname(text.c_str())
            : api.gethostbyaddr(reinterpret_cast<const char*>(&address), 4, ws::AF_INET);
    if (host == nullptr) {
        return std::nullopt;
    }
    HostRecord record;
    record.name = host->h_name ? host->h_name : "";
    for (char** alias = host->h_aliases; alias != nullptr && *alias != nullptr; ++alias) {
        record.aliases.emplace_back(*alias);
    }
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
    const std::optional<HostRecord> record = LookUpHost(text);
    if (!record || record->addresses.empty()) {
        return {};
    }
    return Dotted(Library(), record->addresses.front());
}

std::string ToHostName(const std::string& text) {
    const std::optional<HostRecord> record = LookUpHost(text);
    return record ? record->name : std::string();
}

bool GetHostAddresses(const std::string& text, KySet<KyString>& addresses) {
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
    if (!GetHostAddresses(name, addresses)) {
        return false;
    }
    addresses.Add(KyString("127.0.0.1"));
    return true;
}
