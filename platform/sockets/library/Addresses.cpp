// Byte-order conversions and the conversions between IPv4 addresses and their
// dotted text. The text form accepted is the classic one: one to four parts
// separated by periods, each decimal, octal (leading 0) or hexadecimal (leading
// 0x); the last part fills the remaining bytes ("10.1" is 10.0.0.1). Nothing may
// follow the address.
#include "platform/sockets/library/LibraryInternal.h"

#include <arpa/inet.h>
#include <cstdio>

namespace {

int DigitValue(char c, unsigned base) {
    unsigned v = 0;
    if (c >= '0' && c <= '9') {
        v = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
        v = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
        v = static_cast<unsigned>(c - 'A' + 10);
    } else {
        return -1;
    }
    return v < base ? static_cast<int>(v) : -1;
}

// The address of the text in host byte order; false when it is not one.
bool ParseDotted(const char* p, std::uint32_t& result) {
    std::uint64_t parts[4] = {};
    int count = 0;
    for (;;) {
        unsigned base = 10;
        if (*p == '0') {
            base = 8;
            if (p[1] == 'x' || p[1] == 'X') {
                base = 16;
                p += 2;
                if (DigitValue(*p, 16) < 0) {
                    return false;
                }
            }
        } else if (DigitValue(*p, 10) < 0) {
            return false; // every part starts with a digit
        }
        std::uint64_t value = 0;
        for (int d; (d = DigitValue(*p, base)) >= 0; ++p) {
            value = value * base + static_cast<unsigned>(d);
            if (value > 0xffffffffULL) {
                return false;
            }
        }
        if (DigitValue(*p, 16) >= 0) {
            return false; // a digit that the part's base does not have, like 8 in 08
        }
        parts[count++] = value;
        if (*p != '.') {
            break;
        }
        if (count == 4) {
            return false;
        }
        ++p;
    }
    if (*p != '\0') {
        return false;
    }
    // Every part but the last is one byte; the last fills the remaining bytes.
    const std::uint64_t lastMax[] = {0xffffffffULL, 0xffffffULL, 0xffffULL, 0xffULL};
    for (int i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xff) {
            return false;
        }
    }
    if (parts[count - 1] > lastMax[count - 1]) {
        return false;
    }
    std::uint64_t address = parts[count - 1];
    for (int i = 0; i + 1 < count; ++i) {
        address |= parts[i] << (24 - 8 * i);
    }
    result = static_cast<std::uint32_t>(address);
    return true;
}

thread_local char t_dotted[16]; // inet_ntoa's text, per thread

} // namespace

extern "C" {

ws::u_long ws_htonl(ws::u_long hostlong) {
    return htonl(hostlong);
}
ws::u_short ws_htons(ws::u_short hostshort) {
    return htons(hostshort);
}
ws::u_long ws_ntohl(ws::u_long netlong) {
    return ntohl(netlong);
}
ws::u_short ws_ntohs(ws::u_short netshort) {
    return ntohs(netshort);
}

ws::u_long ws_inet_addr(const char* cp) {
    std::uint32_t address = 0;
    if (cp == nullptr || !ParseDotted(cp, address)) {
        return wslib::kInaddrNone;
    }
    return htonl(address);
}

char* ws_inet_ntoa(ws::in_addr in) {
    const std::uint32_t a = ntohl(in.s_addr);
    std::snprintf(t_dotted, sizeof(t_dotted), "%u.%u.%u.%u", (a >> 24) & 0xff, (a >> 16) & 0xff,
                  (a >> 8) & 0xff, a & 0xff);
    return t_dotted;
}

} // extern "C"
