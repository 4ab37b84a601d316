// Host, service and protocol look-ups. Each answer is copied into a record that
// belongs to the calling thread and stays valid until that thread's next
// look-up of the same kind, so threads never share or overwrite each other's
// records. Host look-ups are IPv4 only; the machine's own name is answered with
// its interface addresses first (OwnHost.cpp).
#include "platform/sockets/library/LibraryInternal.h"
#include "platform/sockets/library/LookupCache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

constexpr std::size_t kFirstBuffer = 1024;
constexpr std::size_t kLargestBuffer = 1 << 20;

// Texts and the null-terminated pointer list into them that a record hands out.
struct TextList {
    std::vector<std::string> texts;
    std::vector<char*> pointers;

    void Assign(char** list) {
        texts.clear();
        for (char** p = list; p != nullptr && *p != nullptr; ++p) {
            texts.emplace_back(*p);
        }
        Point();
    }

    // Rebuilds the pointer list after texts changed.
    void Point() {
        pointers.clear();
        for (std::string& t : texts) {
            pointers.push_back(t.data());
        }
        pointers.push_back(nullptr);
    }
};

struct HostStore {
    ws::hostent entry{};
    std::string name;
    TextList aliases;
    std::vector<wslib::Address4> addresses;
    std::vector<char*> addressPointers;

    // Takes over the name, aliases and addresses of a system look-up's answer.
    void Take(const ::hostent& h) {
        name = h.h_name ? h.h_name : "";
        aliases.Assign(h.h_aliases);
        addresses.clear();
        for (char** p = h.h_addr_list; p != nullptr && *p != nullptr; ++p) {
            wslib::Address4 a{};
            std::memcpy(a.data(), *p, a.size());
            addresses.push_back(a);
        }
    }

    // The record handed out, pointing into what the store holds now.
    ws::hostent* Publish() {
        aliases.Point();
        addressPointers.clear();
        for (auto& a : addresses) {
            addressPointers.push_back(a.data());
        }
        addressPointers.push_back(nullptr);
        entry.h_name = name.data();
        entry.h_aliases = aliases.pointers.data();
        entry.h_addrtype = static_cast<std::int16_t>(wslib::kAfInet);
        entry.h_length = 4;
        entry.h_addr_list = addressPointers.data();
        return &entry;
    }
};

struct ServiceStore {
    ws::servent entry{};
    std::string name;
    std::string proto;
    TextList aliases;

    ws::servent* Fill(const ::servent& s) {
        name = s.s_name ? s.s_name : "";
        proto = s.s_proto ? s.s_proto : "";
        aliases.Assign(s.s_aliases);
        return Publish(s.s_port);
    }

    ws::servent* Fill(const wslib::CachedService& s) {
        name = s.name;
        proto = s.proto;
        aliases.texts = s.aliases;
        aliases.Point();
        return Publish(s.port);
    }

    ws::servent* Publish(int port) {
        entry.s_name = name.data();
        entry.s_aliases = aliases.pointers.data();
        entry.s_port = static_cast<std::int16_t>(port);
        entry.s_proto = proto.data();
        return &entry;
    }
};

struct ProtocolStore {
    ws::protoent entry{};
    std::string name;
    TextList aliases;

    ws::protoent* Fill(const ::protoent& p) {
        name = p.p_name ? p.p_name : "";
        aliases.Assign(p.p_aliases);
        entry.p_name = name.data();
        entry.p_aliases = aliases.pointers.data();
        entry.p_proto = static_cast<std::int16_t>(p.p_proto);
        return &entry;
    }
};

thread_local HostStore t_host;
thread_local ServiceStore t_service;
thread_local ProtocolStore t_protocol;

// Runs a reentrant host look-up, growing its buffer while the answer does not
// fit, and has store take the answer (not yet published). call(answer, buffer,
// size, result, hostError) returns the look-up's result code. Returns 0, or our
// error number when there is no IPv4 answer; then store is unchanged and nothing
// is recorded.
template <typename Call> int LookUpHostInto(HostStore& store, Call call) {
    std::vector<char> buffer(kFirstBuffer);
    for (;;) {
        ::hostent answer{};
        ::hostent* result = nullptr;
        int hostError = 0;
        const int rc = call(answer, buffer.data(), buffer.size(), &result, &hostError);
        if (rc == ERANGE && buffer.size() < kLargestBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == 0 && result != nullptr) {
            if (result->h_addrtype != AF_INET || result->h_length != 4) {
                return ws::WSANO_DATA;
            }
            store.Take(*result);
            return 0;
        }
        if (rc == ERANGE) {
            return ws::WSAENOBUFS;
        }
        errno = rc != 0 ? rc : errno; // a system failure: the translation reads errno
        return wslib::FromHostError(hostError != 0 ? hostError : HOST_NOT_FOUND);
    }
}

// The same, answered in the thread's record; nullptr with the error recorded
// when there is no answer.
template <typename Call> ws::hostent* LookUpHostRecord(Call call) {
    const int error = LookUpHostInto(t_host, call);
    if (error != 0) {
        wslib::SetError(error);
        return nullptr;
    }
    return t_host.Publish();
}

// The same for services and protocols, whose look-ups report only "not found".
template <typename Record, typename Store, typename Call>
auto LookUpRecord(Store& store, Call call) -> decltype(store.Fill(std::declval<const Record&>())) {
    std::vector<char> buffer(kFirstBuffer);
    for (;;) {
        Record answer{};
        Record* result = nullptr;
        const int rc = call(answer, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < kLargestBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == 0 && result != nullptr) {
            return store.Fill(*result);
        }
        wslib::SetError(rc == ERANGE ? ws::WSAENOBUFS : ws::WSANO_DATA);
        return nullptr;
    }
}

// Whether a failed look-up's answer is kept as the cache keeps answers: the
// name is not known, it has no address, or the name server did not answer. A
// name server that never answers would otherwise hold up every look-up of the
// name for its whole time-out again; it gets its next chance when the kept
// failure expires. Only a shortage of memory or descriptors is not kept.
bool LastingFailure(int error) {
    return error == ws::WSAHOST_NOT_FOUND || error == ws::WSANO_DATA || error == ws::WSATRY_AGAIN ||
           error == ws::WSANO_RECOVERY;
}

// A host look-up answered from the cache when it holds a good answer for key;
// otherwise lookUp() runs (the thread's record, or nullptr with the error
// recorded) and its answer is kept.
template <typename LookUp>
ws::hostent* CachedHostRecord(const std::string& key, wslib::HostKind kind, LookUp lookUp) {
    wslib::CachedHost kept;
    if (wslib::FindHost(key, kind, kept)) {
        if (kept.error != 0) {
            wslib::SetError(kept.error);
            return nullptr;
        }
        t_host.name = kept.name;
        t_host.aliases.texts = kept.aliases;
        t_host.addresses = kept.addresses;
        return t_host.Publish();
    }
    ws::hostent* record = lookUp();
    wslib::CachedHost answer;
    if (record == nullptr) {
        answer.error = wslib::GetError();
        if (!LastingFailure(answer.error)) {
            return nullptr;
        }
    } else {
        answer.name = t_host.name;
        answer.aliases = t_host.aliases.texts;
        answer.addresses = t_host.addresses;
    }
    wslib::KeepHost(key, kind, answer);
    return record;
}

// The same for a service look-up.
template <typename LookUp> ws::servent* CachedServiceRecord(const std::string& key, LookUp lookUp) {
    wslib::CachedService kept;
    if (wslib::FindService(key, kept)) {
        if (kept.error != 0) {
            wslib::SetError(kept.error);
            return nullptr;
        }
        return t_service.Fill(kept);
    }
    ws::servent* record = lookUp();
    wslib::CachedService answer;
    if (record == nullptr) {
        answer.error = wslib::GetError();
        if (answer.error != ws::WSANO_DATA) {
            return nullptr;
        }
    } else {
        answer.name = t_service.name;
        answer.proto = t_service.proto;
        answer.aliases = t_service.aliases.texts;
        answer.port = record->s_port;
    }
    wslib::KeepService(key, answer);
    return record;
}

// The machine's host name; false (error recorded) when it cannot be read.
bool OwnHostName(std::string& name) {
    if (!wslib::ReadOwnHostName(name)) {
        wslib::FailErrno();
        return false;
    }
    return true;
}

// The look-up of the machine's own name (given as name): the addresses of its
// interfaces that are up, loopback left out, then the further addresses the name
// service gives for that name. With no answer from the name service the official
// name is name itself and there are no aliases; with neither interface addresses
// nor an answer the look-up fails with the name service's error.
ws::hostent* LookUpOwnHost(const char* name) {
    const std::string asked = name; // name may point into the record we are about to refill
    const std::vector<wslib::Address4> interfaces = wslib::InterfaceAddresses();
    const int error = LookUpHostInto(t_host, [&asked](::hostent& answer, char* buf, std::size_t len,
                                                      ::hostent** result, int* hostError) {
        return ::gethostbyname_r(asked.c_str(), &answer, buf, len, result, hostError);
    });
    if (error != 0) {
        if (interfaces.empty()) {
            wslib::SetError(error);
            return nullptr;
        }
        t_host.name = asked;
        t_host.aliases.texts.clear();
        t_host.addresses.clear();
    }
    std::vector<wslib::Address4> addresses = interfaces;
    for (const wslib::Address4& a : t_host.addresses) {
        if (std::find(interfaces.begin(), interfaces.end(), a) == interfaces.end()) {
            addresses.push_back(a);
        }
    }
    t_host.addresses = std::move(addresses);
    return t_host.Publish();
}

} // namespace

extern "C" {

ws::hostent* ws_gethostbyname(const char* name) {
    std::string own;
    if (name == nullptr) { // no name: the machine itself
        if (!OwnHostName(own)) {
            return nullptr;
        }
        return CachedHostRecord("own:" + own, wslib::HostKind::OwnName,
                                [&own] { return LookUpOwnHost(own.c_str()); });
    }
    if (wslib::IsOwnHostName(name)) {
        const std::string asked = name;
        return CachedHostRecord("own:" + asked, wslib::HostKind::OwnName,
                                [&asked] { return LookUpOwnHost(asked.c_str()); });
    }
    const std::string asked = name; // name may point into the record that is refilled
    return CachedHostRecord("name:" + asked, wslib::HostKind::Other, [&asked] {
        return LookUpHostRecord([&asked](::hostent& answer, char* buf, std::size_t len,
                                         ::hostent** result, int* hostError) {
            return ::gethostbyname_r(asked.c_str(), &answer, buf, len, result, hostError);
        });
    });
}

ws::hostent* ws_gethostbyaddr(const char* addr, int len, int type) {
    if (addr == nullptr) {
        wslib::SetError(ws::WSAEFAULT);
        return nullptr;
    }
    if (type != wslib::kAfInet) {
        wslib::SetError(ws::WSAEAFNOSUPPORT);
        return nullptr;
    }
    if (len != 4) {
        wslib::SetError(ws::WSAEFAULT);
        return nullptr;
    }
    char address[4];
    std::memcpy(address, addr, sizeof address); // addr may point into the record that is refilled
    return CachedHostRecord(
        "address:" + std::string(address, sizeof address), wslib::HostKind::Other, [&address] {
            return LookUpHostRecord([&address](::hostent& answer, char* buf, std::size_t size,
                                               ::hostent** result, int* hostError) {
                return ::gethostbyaddr_r(address, 4, AF_INET, &answer, buf, size, result,
                                         hostError);
            });
        });
}

int ws_gethostname(char* name, int namelen) {
    if (name == nullptr || namelen <= 0) {
        return wslib::Fail(ws::WSAEFAULT);
    }
    std::string own;
    if (!OwnHostName(own)) {
        return SOCKET_ERROR;
    }
    if (own.size() + 1 > static_cast<std::size_t>(namelen)) {
        return wslib::Fail(ws::WSAEFAULT); // the buffer is too small for the name
    }
    std::memcpy(name, own.c_str(), own.size() + 1);
    return 0;
}

ws::servent* ws_getservbyport(int port, const char* proto) {
    const std::string protocol = proto ? proto : "";
    const std::string key = "port:" + std::to_string(port) + "/" + (proto ? "=" + protocol : "*");
    return CachedServiceRecord(key, [port, &protocol, proto] {
        return LookUpRecord<::servent>(
            t_service, [port, &protocol, proto](::servent& answer, char* buf, std::size_t len,
                                                ::servent** result) {
                return ::getservbyport_r(port, proto ? protocol.c_str() : nullptr, &answer, buf,
                                         len, result);
            });
    });
}

ws::servent* ws_getservbyname(const char* name, const char* proto) {
    if (name == nullptr) {
        wslib::SetError(ws::WSAEFAULT);
        return nullptr;
    }
    const std::string asked = name;
    const std::string protocol = proto ? proto : "";
    const std::string key = "service:" + asked + "/" + (proto ? "=" + protocol : "*");
    return CachedServiceRecord(key, [&asked, &protocol, proto] {
        return LookUpRecord<::servent>(
            t_service, [&asked, &protocol, proto](::servent& answer, char* buf, std::size_t len,
                                                  ::servent** result) {
                return ::getservbyname_r(asked.c_str(), proto ? protocol.c_str() : nullptr, &answer,
                                         buf, len, result);
            });
    });
}

ws::protoent* ws_getprotobynumber(int number) {
    return LookUpRecord<::protoent>(
        t_protocol, [number](::protoent& answer, char* buf, std::size_t len, ::protoent** result) {
            return ::getprotobynumber_r(number, &answer, buf, len, result);
        });
}

ws::protoent* ws_getprotobyname(const char* name) {
    if (name == nullptr) {
        wslib::SetError(ws::WSAEFAULT);
        return nullptr;
    }
    return LookUpRecord<::protoent>(
        t_protocol, [name](::protoent& answer, char* buf, std::size_t len, ::protoent** result) {
            return ::getprotobyname_r(name, &answer, buf, len, result);
        });
}

} // extern "C"
