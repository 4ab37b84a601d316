// The socket library binding: building the entry table with a stand-in for
// every entry point the library does not export, and the process-wide table's
// load, start and stop (see SocketEntryTable.h).
#include "relay/SocketEntryTable.h"

#include "platform/sockets/SocketModule.h"
#include "relay/SocketEntryTesting.h"
#include "relay/SocketFallbacks.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

constexpr std::size_t kMaxLibraryName = 260; // longest library file name we accept

std::mutex g_tableLock;                          // building and discarding the process-wide table
std::atomic<SocketEntryTable*> g_table{nullptr}; // the process-wide table, or nullptr
SocketEntryEdit g_edit = nullptr; // tests only: applied to each new table, under g_tableLock

// The stand-in of WSASetLastError has nothing to set.
void MissingSetLastError(int) {}

// Sets the library's last error to 120 on the calling thread, through the
// process-wide table's setter when the library has one. (A private table's
// stand-ins have no one to tell; their users record no codes.)
void ReportNotImplemented() {
    const SocketEntryTable* table = g_table.load();
    if (table != nullptr && table->WSASetLastError != &MissingSetLastError) {
        table->WSASetLastError(ws::ERROR_CALL_NOT_IMPLEMENTED);
    }
}

// A stand-in for a missing entry point of type R(A...): reports 120 and returns
// the failure result of its kind.
template <typename Fn> struct Missing;
template <typename R, typename... A> struct Missing<R (*)(A...)> {
    template <R Result> static R Fail(A...) {
        ReportNotImplemented();
        return Result;
    }
};

// Resolves one entry point into slot, or puts the stand-in there.
template <typename Fn> void Resolve(void* module, const char* name, Fn& slot, Fn standIn) {
    void* entry = sockmod::FindSocketEntryPoint(module, name);
    slot = entry != nullptr ? reinterpret_cast<Fn>(entry) : standIn;
}

#define CORVEX_RESOLVE(name, failure)                                                              \
    Resolve(module, #name, t->name, &Missing<decltype(t->name)>::Fail<failure>)

void ResolveAll(SocketEntryTable* t) {
    void* module = t->hLibrary;
    CORVEX_RESOLVE(accept, INVALID_SOCKET);
    CORVEX_RESOLVE(bind, SOCKET_ERROR);
    CORVEX_RESOLVE(closesocket, SOCKET_ERROR);
    CORVEX_RESOLVE(connect, SOCKET_ERROR);
    CORVEX_RESOLVE(ioctlsocket, SOCKET_ERROR);
    CORVEX_RESOLVE(getpeername, SOCKET_ERROR);
    CORVEX_RESOLVE(getsockname, SOCKET_ERROR);
    CORVEX_RESOLVE(getsockopt, SOCKET_ERROR);
    CORVEX_RESOLVE(htonl, 0u);
    CORVEX_RESOLVE(htons, static_cast<ws::u_short>(0));
    CORVEX_RESOLVE(inet_addr, ws::INADDR_NONE);
    CORVEX_RESOLVE(inet_ntoa, nullptr);
    CORVEX_RESOLVE(listen, SOCKET_ERROR);
    CORVEX_RESOLVE(ntohl, 0u);
    CORVEX_RESOLVE(ntohs, static_cast<ws::u_short>(0));
    CORVEX_RESOLVE(recv, SOCKET_ERROR);
    CORVEX_RESOLVE(recvfrom, SOCKET_ERROR);
    CORVEX_RESOLVE(select, SOCKET_ERROR);
    CORVEX_RESOLVE(send, SOCKET_ERROR);
    CORVEX_RESOLVE(sendto, SOCKET_ERROR);
    CORVEX_RESOLVE(setsockopt, SOCKET_ERROR);
    CORVEX_RESOLVE(shutdown, SOCKET_ERROR);
    CORVEX_RESOLVE(socket, INVALID_SOCKET);
    CORVEX_RESOLVE(gethostbyaddr, nullptr);
    CORVEX_RESOLVE(gethostbyname, nullptr);
    CORVEX_RESOLVE(gethostname, SOCKET_ERROR);
    CORVEX_RESOLVE(getservbyport, nullptr);
    CORVEX_RESOLVE(getservbyname, nullptr);
    CORVEX_RESOLVE(getprotobynumber, nullptr);
    CORVEX_RESOLVE(getprotobyname, nullptr);
    CORVEX_RESOLVE(WSAStartup, ws::ERROR_CALL_NOT_IMPLEMENTED);
    CORVEX_RESOLVE(WSACleanup, SOCKET_ERROR);
    Resolve(module, "WSASetLastError", t->WSASetLastError, &MissingSetLastError);
    CORVEX_RESOLVE(WSAGetLastError, ws::ERROR_CALL_NOT_IMPLEMENTED);
    Resolve(module, "__WSAFDIsSet", t->WSAFDIsSet, &Missing<decltype(t->WSAFDIsSet)>::Fail<0>);
    Resolve(module, "getaddrinfo", t->getaddrinfo, &FallbackGetAddrInfo);
    Resolve(module, "freeaddrinfo", t->freeaddrinfo, &FallbackFreeAddrInfo);
    if (t->getaddrinfo == &FallbackGetAddrInfo || t->freeaddrinfo == &FallbackFreeAddrInfo) {
        // The answers of one are freed by the other: both or neither.
        t->getaddrinfo = &FallbackGetAddrInfo;
        t->freeaddrinfo = &FallbackFreeAddrInfo;
    }
    Resolve(module, "getnameinfo", t->getnameinfo, &FallbackGetNameInfo);
    Resolve(module, "inet_pton", t->inet_pton, &FallbackInetPton);
    Resolve(module, "inet_ntop", t->inet_ntop, &FallbackInetNtop);
    if (t->getaddrinfo == &FallbackGetAddrInfo || t->getnameinfo == &FallbackGetNameInfo ||
        t->inet_pton == &FallbackInetPton || t->inet_ntop == &FallbackInetNtop)
        UseClassicEntries(*t);
}

#undef CORVEX_RESOLVE

} // namespace

SocketEntryTable* BuildSocketEntryTable() {
    auto* table = new SocketEntryTable;
    table->libraryName = sockmod::ChooseSocketLibrary();
    if (table->libraryName.size() > kMaxLibraryName) {
        table->libraryName.clear();
    }
    if (!table->libraryName.empty()) {
        table->libraryPath = sockmod::LocateSocketLibrary(table->libraryName);
        table->hLibrary = sockmod::LoadModule(table->libraryPath);
    }
    ResolveAll(table);
    return table;
}

void ReleaseSocketEntryTable(SocketEntryTable* table) {
    if (table == nullptr) {
        return;
    }
    sockmod::UnloadModule(table->hLibrary);
    delete table;
}

void LoadSocketLibrary() {
    std::lock_guard guard(g_tableLock);
    if (g_table.load() != nullptr) {
        return;
    }
    SocketEntryTable* table = BuildSocketEntryTable();
    if (g_edit != nullptr) {
        g_edit(*table);
    }
    g_table.store(table);
}

void StartSocketLibrary() {
    LoadSocketLibrary();
    ws::WSADATA data{};
    if (SocketEntries().WSAStartup(ws::MakeVersion(1, 1), &data) != 0) {
        std::abort();
    }
}

void StopSocketLibrary() {
    std::lock_guard guard(g_tableLock);
    SocketEntryTable* table = g_table.exchange(nullptr);
    if (table == nullptr) {
        return;
    }
    table->WSACleanup();
    ReleaseSocketEntryTable(table);
}

const SocketEntryTable& SocketEntries() {
    return *g_table.load();
}

bool HasSocketEntryTable() {
    return g_table.load() != nullptr;
}

void SetSocketEntryEdit(SocketEntryEdit edit) {
    std::lock_guard guard(g_tableLock);
    g_edit = edit;
    if (SocketEntryTable* table = g_table.load(); table != nullptr && edit != nullptr) {
        edit(*table);
    }
}
