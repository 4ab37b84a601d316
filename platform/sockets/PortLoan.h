// What the socket library and the port helper (tools/corvex-bind) say to each
// other. Only the small helper holds the right to listen on a port below 1024;
// a program whose own bind of such a port is refused with "permission denied"
// starts the helper on one end of a Unix socket pair (the helper's standard
// input), sends one Request, and gets one Reply back. With error 0 the reply
// carries the listening socket as an SCM_RIGHTS message; otherwise it carries
// nothing and error is the system's errno value for the refusal.
//
// The helper binds the wildcard address of the family asked for, and only
// for a caller of its own user (SO_PEERCRED) and for the port of that user's
// settings ("Local Port") or one of the mail ports 25, 465 and 587.
#pragma once

#include <cstdint>

namespace portloan {

// The helper's file name; it lives beside the socket library.
inline constexpr const char* kHelperFileName = "corvex-bind";

inline constexpr std::uint32_t kRequestMagic = 0x31504243; // "CBP1", the format's version

struct Request {
    std::uint32_t magic;  // kRequestMagic
    std::uint32_t family; // AF_INET or AF_INET6
    std::uint32_t port;   // in host byte order, 1 to 65535
    std::uint32_t v6only; // AF_INET6 only: nonzero for a socket without IPv4
};

struct Reply {
    std::int32_t error; // 0: the socket comes with this reply; else an errno value
};

} // namespace portloan
