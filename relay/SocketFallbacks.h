// The stand-ins of the binding (SocketEntryTable.h) for the entry points beyond
// the classic set, for a socket library that lacks them: each does its work
// for IPv4 alone through the classic entry points of the library it stands in
// for (gethostbyname, gethostbyaddr, inet_addr, inet_ntoa, getservbyname), so
// the relay keeps working over IPv4. An IPv6 request fails with
// WSAEAFNOSUPPORT (inet_pton: -1, inet_ntop: nullptr), as a library without
// IPv6 would answer it.
#pragma once

#include "platform/sockets/SocketApi.h"

struct SocketEntryTable;

// The classic entry points that the stand-ins call from now on: those of table,
// whose library stays loaded at least as long as a table with these stand-ins
// is used (the tables of one process share one library file).
void UseClassicEntries(const SocketEntryTable& table);

// Only IPv4 answers: a numeric node through inet_addr, no node as the loopback
// (or, with AI_PASSIVE, the "any") address, a name through gethostbyname; a
// numeric service or one of getservbyname's (tcp).
int FallbackGetAddrInfo(const char* node, const char* service, const ws::addrinfo* hints,
                        ws::addrinfo** result);
void FallbackFreeAddrInfo(ws::addrinfo* list);
// IPv4 only: the dotted text (NI_NUMERICHOST, or no reverse name and no
// NI_NAMEREQD), else gethostbyaddr's official name; the service as its number.
int FallbackGetNameInfo(const ws::sockaddr* address, int length, char* host, int hostLength,
                        char* service, int serviceLength, int flags);
// IPv4: exactly four decimal parts of at most 255 each.
int FallbackInetPton(int af, const char* text, void* address);
const char* FallbackInetNtop(int af, const void* address, char* text, int size);
