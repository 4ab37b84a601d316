// The look-ups and conversions of both address families, beyond the classic
// set: names to addresses (getaddrinfo, with the machine's own name answered
// by its interface addresses first, as gethostbyname answers it), addresses to
// names and texts (getnameinfo), and the text forms of single addresses
// (inet_pton, inet_ntop). The answers of getaddrinfo are the library's own
// records, freed by freeaddrinfo; nothing here is kept between calls.
#include "platform/sockets/library/LibraryInternal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>

using namespace wslib;

#ifndef CORVEX_SOCKETS_WITHOUT_IPV6_ENTRIES // a test build leaves them out

namespace {

// One answer as the library hands it out: the record and its address in one
// block, so one delete frees both (the official name is a block of its own).
struct Answer {
    ws::addrinfo info;
    ws::sockaddr_storage address;
};
static_assert(offsetof(Answer, info) == 0);

// Our error number for a getaddrinfo or getnameinfo result.
int FromAddressInfoError(int rc) {
    switch (rc) {
    case EAI_NONAME:
        return ws::WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return ws::WSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return ws::WSANO_DATA;
    case EAI_FAMILY:
        return ws::WSAEAFNOSUPPORT;
    case EAI_MEMORY:
        return ws::WSAENOBUFS;
    case EAI_SERVICE:
    case EAI_SOCKTYPE:
    case EAI_BADFLAGS:
    case EAI_OVERFLOW:
        return ws::WSAEINVAL;
    case EAI_SYSTEM:
        return FromErrno(errno);
    default:
        return ws::WSANO_RECOVERY;
    }
}

// Records code and returns it, as the look-ups report failures both ways.
int Failed(int code) {
    SetError(code);
    return code;
}

void FreeAnswers(ws::addrinfo* list) {
    while (list != nullptr) {
        ws::addrinfo* next = list->ai_next;
        delete[] list->ai_canonname;
        delete reinterpret_cast<Answer*>(list);
        list = next;
    }
}

// The answers built so far, appended at the end, each address once.
class AnswerList {
public:
    ~AnswerList() { FreeAnswers(m_first); }

    // Adds a copy of address (length bytes) unless an answer of the same socket
    // type has it already.
    void Add(const void* address, int length, int socktype, int protocol) {
        for (ws::addrinfo* a = m_first; a != nullptr; a = a->ai_next) {
            if (a->ai_addrlen == length && a->ai_socktype == socktype &&
                std::memcmp(a->ai_addr, address, static_cast<std::size_t>(length)) == 0) {
                return;
            }
        }
        auto* answer = new Answer{};
        std::memcpy(&answer->address, address, static_cast<std::size_t>(length));
        answer->info.ai_family = answer->address.ss_family;
        answer->info.ai_socktype = socktype;
        answer->info.ai_protocol = protocol;
        answer->info.ai_addrlen = length;
        answer->info.ai_addr = reinterpret_cast<ws::sockaddr*>(&answer->address);
        *m_last = &answer->info;
        m_last = &answer->info.ai_next;
    }

    // Gives the first answer the official name.
    void Name(const char* name) {
        if (m_first == nullptr || name == nullptr || m_first->ai_canonname != nullptr) {
            return;
        }
        const std::size_t length = std::strlen(name);
        m_first->ai_canonname = new char[length + 1];
        std::memcpy(m_first->ai_canonname, name, length + 1);
    }

    bool Empty() const { return m_first == nullptr; }

    ws::addrinfo* Release() {
        ws::addrinfo* first = m_first;
        m_first = nullptr;
        m_last = &m_first;
        return first;
    }

private:
    ws::addrinfo* m_first = nullptr;
    ws::addrinfo** m_last = &m_first;
};

// The machine's interface addresses of the wanted family (AF_UNSPEC: both),
// IPv4 first, with port (network byte order), into answers.
void AddInterfaceAddresses(AnswerList& answers, int family, ws::u_short port, int socktype,
                           int protocol) {
    if (family == AF_UNSPEC || family == AF_INET) {
        for (const Address4& a : InterfaceAddresses()) {
            ::sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_port = port;
            std::memcpy(&in.sin_addr, a.data(), a.size());
            answers.Add(&in, sizeof(in), socktype, protocol);
        }
    }
    if (family == AF_UNSPEC || family == AF_INET6) {
        for (ws::sockaddr_in6 a : InterfaceAddresses6()) {
            a.sin6_port = port;
            answers.Add(&a, sizeof(a), socktype, protocol);
        }
    }
}

} // namespace

extern "C" {

int ws_getaddrinfo(const char* node, const char* service, const ws::addrinfo* hints,
                   ws::addrinfo** result) {
    if (result == nullptr || (node == nullptr && service == nullptr)) {
        return Failed(ws::WSAEINVAL);
    }
    *result = nullptr;
    ::addrinfo wanted{};
    // Every address the name has, also of a family this machine has no route
    // for just now: such an attempt fails at once, and the caller goes on.
    wanted.ai_family = AF_UNSPEC;
    if (hints != nullptr) {
        if (hints->ai_family != AF_UNSPEC && hints->ai_family != AF_INET &&
            hints->ai_family != AF_INET6) {
            return Failed(ws::WSAEAFNOSUPPORT);
        }
        wanted.ai_family = hints->ai_family;
        wanted.ai_socktype = hints->ai_socktype;
        wanted.ai_protocol = hints->ai_protocol;
        if (hints->ai_flags & kAiPassive)
            wanted.ai_flags |= AI_PASSIVE;
        if (hints->ai_flags & kAiCanonName)
            wanted.ai_flags |= AI_CANONNAME;
        if (hints->ai_flags & kAiNumericHost)
            wanted.ai_flags |= AI_NUMERICHOST;
    }
    try {
        ::addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(node, service, &wanted, &found);
        AnswerList answers;
        const bool own = (wanted.ai_flags & AI_NUMERICHOST) == 0 && IsOwnHostName(node);
        if (own) {
            // The port the service names, from the system's answer or a look-up
            // of the service alone.
            ws::u_short port = 0;
            if (found != nullptr) {
                std::memcpy(&port,
                            reinterpret_cast<const char*>(found->ai_addr) +
                                offsetof(::sockaddr_in, sin_port),
                            sizeof(port));
            } else if (service != nullptr) {
                ::addrinfo* bare = nullptr;
                ::addrinfo numeric = wanted;
                numeric.ai_flags = AI_NUMERICHOST;
                if (::getaddrinfo("127.0.0.1", service, &numeric, &bare) == 0) {
                    port = reinterpret_cast<::sockaddr_in*>(bare->ai_addr)->sin_port;
                    ::freeaddrinfo(bare);
                }
            }
            AddInterfaceAddresses(answers, wanted.ai_family, port, wanted.ai_socktype,
                                  wanted.ai_protocol);
        }
        for (const ::addrinfo* a = found; a != nullptr; a = a->ai_next) {
            if (AddressLength(a->ai_family) == static_cast<int>(a->ai_addrlen)) {
                answers.Add(a->ai_addr, static_cast<int>(a->ai_addrlen), a->ai_socktype,
                            a->ai_protocol);
            }
        }
        if (found != nullptr && (wanted.ai_flags & AI_CANONNAME)) {
            answers.Name(found->ai_canonname);
        }
        if (found != nullptr) {
            ::freeaddrinfo(found);
        }
        if (answers.Empty()) {
            return Failed(rc != 0 ? FromAddressInfoError(rc) : ws::WSANO_DATA);
        }
        if (own && (wanted.ai_flags & AI_CANONNAME)) {
            answers.Name(node);
        }
        *result = answers.Release();
        return 0;
    } catch (const std::bad_alloc&) {
        return Failed(ws::WSAENOBUFS);
    }
}

void ws_freeaddrinfo(ws::addrinfo* list) {
    FreeAnswers(list);
}

int ws_getnameinfo(const ws::sockaddr* address, int length, char* host, int hostLength,
                   char* service, int serviceLength, int flags) {
    if (address == nullptr || length < static_cast<int>(sizeof(ws::u_short)) ||
        (host == nullptr && service == nullptr) || (host != nullptr && hostLength <= 0) ||
        (service != nullptr && serviceLength <= 0)) {
        return Failed(ws::WSAEFAULT);
    }
    const int wanted = AddressLength(address->sa_family);
    if (wanted == 0) {
        return Failed(ws::WSAEAFNOSUPPORT);
    }
    if (length < wanted) {
        return Failed(ws::WSAEFAULT);
    }
    // An IPv4-mapped address is asked about as the IPv4 address it carries.
    ::sockaddr_storage asked{};
    int askedLength = sizeof(asked);
    CopyOutAddress(address, wanted, &asked, askedLength);
    int sysFlags = 0;
    if (flags & kNiNumericHost)
        sysFlags |= NI_NUMERICHOST;
    if (flags & kNiNameReqd)
        sysFlags |= NI_NAMEREQD;
    if (flags & kNiNumericServ)
        sysFlags |= NI_NUMERICSERV;
    const int rc = ::getnameinfo(reinterpret_cast<const ::sockaddr*>(&asked),
                                 static_cast<socklen_t>(askedLength), host,
                                 host ? static_cast<socklen_t>(hostLength) : 0, service,
                                 service ? static_cast<socklen_t>(serviceLength) : 0, sysFlags);
    return rc == 0 ? 0 : Failed(FromAddressInfoError(rc));
}

int ws_inet_pton(int af, const char* text, void* address) {
    if (text == nullptr || address == nullptr) {
        Fail(ws::WSAEFAULT);
        return -1;
    }
    if (af != AF_INET && af != AF_INET6) {
        Fail(ws::WSAEAFNOSUPPORT);
        return -1;
    }
    return ::inet_pton(af, text, address);
}

const char* ws_inet_ntop(int af, const void* address, char* text, int size) {
    if (address == nullptr || text == nullptr || size <= 0) {
        Fail(ws::WSAEFAULT);
        return nullptr;
    }
    if (af != AF_INET && af != AF_INET6) {
        Fail(ws::WSAEAFNOSUPPORT);
        return nullptr;
    }
    if (::inet_ntop(af, address, text, static_cast<socklen_t>(size)) == nullptr) {
        FailErrno(); // ENOSPC: the text does not fit
        return nullptr;
    }
    return text;
}

} // extern "C"
#endif
