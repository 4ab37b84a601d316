// The network-connection service of the desktop (NetworkManager), bound at run
// time through its client library. Its connection profiles stand for the
// dial-up phonebook entries and its active connections for the connected
// entries. A machine without the library, or where the service does not answer,
// has no entries and no active connection.
//
// The library is "libnm.so.0", or the file named by CORVEX_NM_LIBRARY (tests put
// a stand-in library there). It is loaded once per process, on first use, and
// kept until the process ends; a library that fails to load is not tried again.
#pragma once

#include <string>
#include <vector>

class NetworkManagerLibrary {
public:
    // The process-wide binding, or nullptr when the library cannot be loaded.
    // Created exactly once, even when several threads ask at the same time.
    static const NetworkManagerLibrary* Get();

    // True when the service answers and runs.
    bool IsServiceRunning() const;

    // The names (ids) of all connection profiles, in the service's order. False
    // when the service cannot be asked; names is then empty.
    bool ListProfileNames(std::vector<std::string>& names) const;

    // The names of the active connections, in the service's order. False when the
    // service cannot be asked; names is then empty.
    bool ListActiveNames(std::vector<std::string>& names) const;

    NetworkManagerLibrary(const NetworkManagerLibrary&) = delete;
    NetworkManagerLibrary& operator=(const NetworkManagerLibrary&) = delete;

    struct EntryPoints; // the resolved functions; a missing one has a failing placeholder

private:
    explicit NetworkManagerLibrary(void* handle);
    ~NetworkManagerLibrary() = default; // never called: the binding lives as long as the process

    const EntryPoints* m_entries; // resolved once from the loaded library, never changed
};
