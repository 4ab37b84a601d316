// The binding of the socket library: one process-wide table of the library's
// entry points, resolved by name when the library is loaded. The socket classes
// make every socket call through it. An entry point that the library does not
// export, or every entry point when no library could be loaded, is replaced by
// a stand-in that sets the library's last error to 120 (call not implemented)
// and returns the failure result of its kind, so a missing piece shows up as a
// failed call and never as a crash.
//
// The table lives from LoadSocketLibrary to StopSocketLibrary. The socket
// classes start and stop it from the construction of the first and the
// destruction of the last socket object, under their own guard, so a start and
// a stop never overlap; operations read the table without a lock while it lives.
// Tests replace entries of the table through SocketEntryTesting.h.
#pragma once

#include "platform/sockets/SocketApi.h"

#include <string>

struct SocketEntryTable {
    void* hLibrary = nullptr; // the loaded library, or nullptr
    std::string libraryName;  // the chosen file name, empty when none was chosen
    std::string libraryPath;  // where it was found, empty when not found

    // The entry points, in this order; each is the library's or its stand-in.
    decltype(&ws_accept) accept = nullptr;
    decltype(&ws_bind) bind = nullptr;
    decltype(&ws_closesocket) closesocket = nullptr;
    decltype(&ws_connect) connect = nullptr;
    decltype(&ws_ioctlsocket) ioctlsocket = nullptr;
    decltype(&ws_getpeername) getpeername = nullptr;
    decltype(&ws_getsockname) getsockname = nullptr;
    decltype(&ws_getsockopt) getsockopt = nullptr;
    decltype(&ws_htonl) htonl = nullptr;
    decltype(&ws_htons) htons = nullptr;
    decltype(&ws_inet_addr) inet_addr = nullptr;
    decltype(&ws_inet_ntoa) inet_ntoa = nullptr;
    decltype(&ws_listen) listen = nullptr;
    decltype(&ws_ntohl) ntohl = nullptr;
    decltype(&ws_ntohs) ntohs = nullptr;
    decltype(&ws_recv) recv = nullptr;
    decltype(&ws_recvfrom) recvfrom = nullptr;
    decltype(&ws_select) select = nullptr;
    decltype(&ws_send) send = nullptr;
    decltype(&ws_sendto) sendto = nullptr;
    decltype(&ws_setsockopt) setsockopt = nullptr;
    decltype(&ws_shutdown) shutdown = nullptr;
    decltype(&ws_socket) socket = nullptr;
    decltype(&ws_gethostbyaddr) gethostbyaddr = nullptr;
    decltype(&ws_gethostbyname) gethostbyname = nullptr;
    decltype(&ws_gethostname) gethostname = nullptr;
    decltype(&ws_getservbyport) getservbyport = nullptr;
    decltype(&ws_getservbyname) getservbyname = nullptr;
    decltype(&ws_getprotobynumber) getprotobynumber = nullptr;
    decltype(&ws_getprotobyname) getprotobyname = nullptr;
    decltype(&ws_WSAStartup) WSAStartup = nullptr;
    decltype(&ws_WSACleanup) WSACleanup = nullptr;
    decltype(&ws_WSASetLastError) WSASetLastError = nullptr;
    decltype(&ws_WSAGetLastError) WSAGetLastError = nullptr;
    decltype(&ws_WSAFDIsSet) WSAFDIsSet = nullptr; // exported as "__WSAFDIsSet"
    // Beyond the classic set.
    decltype(&ws_getaddrinfo) getaddrinfo = nullptr;
    decltype(&ws_freeaddrinfo) freeaddrinfo = nullptr;
    decltype(&ws_getnameinfo) getnameinfo = nullptr;
    decltype(&ws_inet_pton) inet_pton = nullptr;
    decltype(&ws_inet_ntop) inet_ntop = nullptr;
};

// A table for the library chosen for this system, found by the search order
// of platform/sockets/SocketModule.h; every entry is set (library or stand-in).
// The caller owns the table and releases it with ReleaseSocketEntryTable.
// Never nullptr: running out of memory throws std::bad_alloc.
// Used by LoadSocketLibrary and by users that keep a table of their own for the
// life of the process (the host address utilities).
SocketEntryTable* BuildSocketEntryTable();
void ReleaseSocketEntryTable(SocketEntryTable* table);

// Builds the process-wide table once; does nothing while it exists.
void LoadSocketLibrary();

// LoadSocketLibrary, then starts the library at version 1.1. A start that does
// not succeed ends the program at once (std::abort: no message, no clean-up).
void StartSocketLibrary();

// Stops the library (WSACleanup), unloads it and discards the table; does
// nothing when there is no table.
void StopSocketLibrary();

// The process-wide table. Only valid between LoadSocketLibrary and
// StopSocketLibrary; the socket classes guarantee that for their own calls.
const SocketEntryTable& SocketEntries();

// Whether the process-wide table exists (for tests of the library's lifecycle).
bool HasSocketEntryTable();
