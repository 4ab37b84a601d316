// The start and stop of the library and the calling thread's last error. The
// library counts its starts; each WSACleanup undoes one. Calls made before a
// start are served as well: nothing here holds resources that a start creates.
#include "platform/sockets/library/LibraryInternal.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<int> g_starts{0}; // WSAStartup calls not yet undone by WSACleanup

constexpr std::uint16_t kOfferedVersion = ws::MakeVersion(1, 1);

} // namespace

extern "C" {

int ws_WSAStartup(std::uint16_t wVersionRequested, ws::WSADATA* lpWSAData) {
    if (lpWSAData == nullptr) {
        return ws::WSAEFAULT;
    }
    const unsigned major = wVersionRequested & 0xff;
    const unsigned minor = (wVersionRequested >> 8) & 0xff;
    std::memset(lpWSAData, 0, sizeof(*lpWSAData));
    lpWSAData->wHighVersion = kOfferedVersion;
    lpWSAData->wVersion = kOfferedVersion;
    std::strncpy(lpWSAData->szDescription, "Corvex sockets over POSIX",
                 sizeof(lpWSAData->szDescription) - 1);
    std::strncpy(lpWSAData->szSystemStatus, "Running", sizeof(lpWSAData->szSystemStatus) - 1);
    lpWSAData->iMaxSockets = 0xffff;
    lpWSAData->iMaxUdpDg = 65467;
    if (major < 1 || (major == 1 && minor < 1)) {
        return ws::WSAVERNOTSUPPORTED; // we offer 1.1 and nothing older
    }
    g_starts.fetch_add(1);
    return 0;
}

int ws_WSACleanup() {
    int starts = g_starts.load();
    while (starts > 0 && !g_starts.compare_exchange_weak(starts, starts - 1)) {
    }
    if (starts <= 0) {
        return wslib::Fail(ws::WSANOTINITIALISED);
    }
    return 0;
}

void ws_WSASetLastError(int iError) {
    wslib::SetError(iError);
}

int ws_WSAGetLastError() {
    return wslib::GetError();
}

} // extern "C"
