// The IPv4 stand-ins for the entry points beyond the classic set (see
// SocketFallbacks.h).
#include "relay/SocketFallbacks.h"

#include "relay/SocketEntryTable.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The classic entry points the stand-ins call; each set from one table.
std::atomic<decltype(&ws_gethostbyname)> g_gethostbyname{nullptr};
std::atomic<decltype(&ws_gethostbyaddr)> g_gethostbyaddr{nullptr};
std::atomic<decltype(&ws_inet_addr)> g_inetAddr{nullptr};
std::atomic<decltype(&ws_getservbyname)> g_getservbyname{nullptr};
std::atomic<decltype(&ws_WSASetLastError)> g_setLastError{nullptr};
std::atomic<decltype(&ws_WSAGetLastError)> g_getLastError{nullptr};

int Failed(int code) {
    if (const auto set = g_setLastError.load())
        set(code);
    return code;
}

// One answer and its address in one block, freed as one.
struct Answer {
    ws::addrinfo info;
    ws::sockaddr_in address;
};

// The port of a service text (network byte order); false when there is none.
bool ServicePort(const char* service, ws::u_short& port) {
    if (service == nullptr) {
        port = 0;
        return true;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(service, &end, 10);
    if (*service != '\0' && *end == '\0') {
        if (number > 65535)
            return false;
        const auto n = static_cast<ws::u_short>(number);
        port = static_cast<ws::u_short>((n >> 8) | (n << 8));
        return true;
    }
    const auto getservbyname = g_getservbyname.load();
    const ws::servent* found = getservbyname ? getservbyname(service, "tcp") : nullptr;
    if (found == nullptr)
        return false;
    port = static_cast<ws::u_short>(found->s_port);
    return true;
}

// The dotted text of a 4-byte address in network byte order.
std::string Dotted(const ws::u_char* bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

bool CopyText(const std::string& text, char* out, int size) {
    if (text.size() + 1 > static_cast<std::size_t>(size))
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

void UseClassicEntries(const SocketEntryTable& table) {
    g_gethostbyname.store(table.gethostbyname);
    g_gethostbyaddr.store(table.gethostbyaddr);
    g_inetAddr.store(table.inet_addr);
    g_getservbyname.store(table.getservbyname);
    g_setLastError.store(table.WSASetLastError);
    g_getLastError.store(table.WSAGetLastError);
}

int FallbackGetAddrInfo(const char* node, const char* service, const ws::addrinfo* hints,
                        ws::addrinfo** result) {
    if (result == nullptr || (node == nullptr && service == nullptr))
        return Failed(ws::WSAEINVAL);
    *result = nullptr;
    const int family = hints ? hints->ai_family : ws::AF_UNSPEC;
    const int flags = hints ? hints->ai_flags : 0;
    if (family != ws::AF_UNSPEC && family != ws::AF_INET)
        return Failed(ws::WSAEAFNOSUPPORT);
    ws::u_short port = 0;
    if (!ServicePort(service, port))
        return Failed(ws::WSAEINVAL);
    std::vector<ws::u_long> addresses;
    const auto inetAddr = g_inetAddr.load();
    if (node == nullptr) {
        addresses.push_back((flags & ws::AI_PASSIVE) ? 0u : 0x0100007fu); // network byte order
    } else if (const ws::u_long numeric = inetAddr ? inetAddr(node) : ws::INADDR_NONE;
               numeric != ws::INADDR_NONE) {
        addresses.push_back(numeric);
    } else if (flags & ws::AI_NUMERICHOST) {
        return Failed(ws::WSAHOST_NOT_FOUND);
    } else {
        const auto gethostbyname = g_gethostbyname.load();
        const ws::hostent* host = gethostbyname ? gethostbyname(node) : nullptr;
        if (host == nullptr) {
            const auto get = g_getLastError.load();
            return Failed(get ? get() : ws::WSANO_RECOVERY);
        }
        for (char** a = host->h_addr_list; a != nullptr && *a != nullptr; ++a) {
            ws::u_long value = 0;
            std::memcpy(&value, *a, sizeof value);
            addresses.push_back(value);
        }
        if (addresses.empty())
            return Failed(ws::WSANO_DATA);
    }
    ws::addrinfo** last = result;
    try {
        for (const ws::u_long value : addresses) {
            auto* answer = new Answer{};
            answer->address.sin_family = ws::AF_INET;
            answer->address.sin_port = port;
            answer->address.sin_addr.s_addr = value;
            answer->info.ai_family = ws::AF_INET;
            answer->info.ai_socktype = hints ? hints->ai_socktype : 0;
            answer->info.ai_protocol = hints ? hints->ai_protocol : 0;
            answer->info.ai_addrlen = sizeof(ws::sockaddr_in);
            answer->info.ai_addr = reinterpret_cast<ws::sockaddr*>(&answer->address);
            *last = &answer->info;
            last = &answer->info.ai_next;
        }
    } catch (const std::bad_alloc&) {
        FallbackFreeAddrInfo(*result);
        *result = nullptr;
        return Failed(ws::WSAENOBUFS);
    }
    return 0;
}

void FallbackFreeAddrInfo(ws::addrinfo* list) {
    while (list != nullptr) {
        ws::addrinfo* next = list->ai_next;
        delete[] list->ai_canonname;
        delete reinterpret_cast<Answer*>(list);
        list = next;
    }
}

int FallbackGetNameInfo(const ws::sockaddr* address, int length, char* host, int hostLength,
                        char* service, int serviceLength, int flags) {
    if (address == nullptr || (host == nullptr && service == nullptr))
        return Failed(ws::WSAEFAULT);
    if (address->sa_family != ws::AF_INET)
        return Failed(ws::WSAEAFNOSUPPORT);
    if (length < static_cast<int>(sizeof(ws::sockaddr_in)))
        return Failed(ws::WSAEFAULT);
    ws::sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    if (host != nullptr) {
        std::string name = Dotted(reinterpret_cast<const ws::u_char*>(&in.sin_addr.s_addr));
        if ((flags & ws::NI_NUMERICHOST) == 0) {
            const auto gethostbyaddr = g_gethostbyaddr.load();
            const ws::hostent* found =
                gethostbyaddr ? gethostbyaddr(reinterpret_cast<const char*>(&in.sin_addr.s_addr), 4,
                                              ws::AF_INET)
                              : nullptr;
            if (found != nullptr && found->h_name != nullptr && *found->h_name != '\0')
                name = found->h_name;
            else if (flags & ws::NI_NAMEREQD)
                return Failed(ws::WSAHOST_NOT_FOUND);
        }
        if (!CopyText(name, host, hostLength))
            return Failed(ws::WSAEFAULT);
    }
    if (service != nullptr) {
        const auto* p = reinterpret_cast<const ws::u_char*>(&in.sin_port);
        if (!CopyText(std::to_string((p[0] << 8) | p[1]), service, serviceLength))
            return Failed(ws::WSAEFAULT);
    }
    return 0;
}

int FallbackInetPton(int af, const char* text, void* address) {
    if (af != ws::AF_INET) {
        Failed(ws::WSAEAFNOSUPPORT);
        return -1;
    }
    if (text == nullptr || address == nullptr) {
        Failed(ws::WSAEFAULT);
        return -1;
    }
    ws::u_char bytes[4];
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.')
            return 0;
        unsigned value = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits)
            value = value * 10 + static_cast<unsigned>(*p - '0');
        if (digits == 0 || digits > 3 || value > 255)
            return 0;
        bytes[part] = static_cast<ws::u_char>(value);
    }
    if (*p != '\0')
        return 0;
    std::memcpy(address, bytes, sizeof bytes);
    return 1;
}

const char* FallbackInetNtop(int af, const void* address, char* text, int size) {
    if (af != ws::AF_INET) {
        Failed(ws::WSAEAFNOSUPPORT);
        return nullptr;
    }
    if (address == nullptr || text == nullptr ||
        !CopyText(Dotted(static_cast<const ws::u_char*>(address)), text, size)) {
        Failed(ws::WSAEFAULT);
        return nullptr;
    }
    return text;
}
