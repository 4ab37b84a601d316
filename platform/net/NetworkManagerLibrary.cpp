// Run-time binding of the network-connection service's client library. Only a
// handful of its C entry points are used: make a client (one synchronous round
// trip to the service), ask whether the service runs, read the profile and
// active-connection lists, read each one's id, and release the client.
//
// A client belongs to the event context that is the thread's default when it is
// made, and the library delivers the client's events there. The questions come
// from the relay's listener thread, while the user-interface thread runs the
// process-wide default context; so every client is made under a private context
// of the asking thread, which nobody else runs, and released before it.
#include "platform/net/NetworkManagerLibrary.h"

#include "platform/core/Environment.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace {

// The library's pointer array: a block of pointers and its length.
struct PointerArray {
    void** pdata;
    unsigned int len;
};

using ClientNew = void* (*)(void* cancellable, void** error);
using ClientRunning = int (*)(void* client);
using ClientList = const PointerArray* (*)(void* client);
using ItemId = const char* (*)(void* item);
using Unref = void (*)(void* object);
using ContextNew = void* (*)();
using ContextUse = void (*)(void* context);
using ContextIteration = int (*)(void* context, int mayBlock);

// Placeholders for entry points the library does not export: every call fails.
void* MissingClientNew(void*, void**) {
    return nullptr;
}
int MissingClientRunning(void*) {
    return 0;
}
const PointerArray* MissingClientList(void*) {
    return nullptr;
}
const char* MissingItemId(void*) {
    return nullptr;
}
void MissingUnref(void*) {}
void* MissingContextNew() {
    return nullptr;
}
void MissingContextUse(void*) {}
int MissingContextIteration(void*, int) {
    return 0;
}

template <class F> F Resolve(void* handle, const char* name, F placeholder) {
    void* symbol = dlsym(handle, name);
    return symbol ? reinterpret_cast<F>(symbol) : placeholder;
}

std::string LibraryFile() {
    const std::string chosen = environment::Override("CORVEX_NM_LIBRARY");
    return chosen.empty() ? std::string("libnm.so.0") : chosen;
}

} // namespace

struct NetworkManagerLibrary::EntryPoints {
    ClientNew clientNew;
    ClientRunning clientRunning;
    ClientList connections;
    ItemId connectionId;
    ClientList activeConnections;
    ItemId activeConnectionId;
    Unref unref;
    ContextNew contextNew;
    ContextUse pushThreadDefault;
    ContextUse popThreadDefault;
    ContextIteration iteration;
    ContextUse contextUnref;
};

namespace {

// The asking thread's own event context for the life of one client.
class PrivateContext {
public:
    explicit PrivateContext(const NetworkManagerLibrary::EntryPoints& entries)
        : m_entries(entries), m_context(entries.contextNew()) {
        if (m_context)
            m_entries.pushThreadDefault(m_context);
    }
    ~PrivateContext() {
        if (!m_context)
            return;
        // Events the released client left queued are handled here, on this thread.
        while (m_entries.iteration(m_context, 0)) {
        }
        m_entries.popThreadDefault(m_context);
        m_entries.contextUnref(m_context);
    }
    PrivateContext(const PrivateContext&) = delete;
    PrivateContext& operator=(const PrivateContext&) = delete;

private:
    const NetworkManagerLibrary::EntryPoints& m_entries;
    void* m_context;
};

// A client of the service for one question, made under a private context of the
// asking thread; released when it goes, before that context.
class Client {
public:
    explicit Client(const NetworkManagerLibrary::EntryPoints& entries)
        : m_entries(entries), m_context(entries), m_client(entries.clientNew(nullptr, nullptr)) {}
    ~Client() {
        if (m_client)
            m_entries.unref(m_client);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Running() const { return m_client && m_entries.clientRunning(m_client); }

    // Copies the ids of list's items (read with id) into names.
    bool Names(ClientList list, ItemId id, std::vector<std::string>& names) const {
        names.clear();
        if (!Running())
            return false;
        const PointerArray* items = list(m_client);
        if (!items)
            return false;
        for (unsigned int i = 0; i < items->len; ++i) {
            const char* name = items->pdata[i] ? id(items->pdata[i]) : nullptr;
            if (name)
                names.emplace_back(name);
        }
        return true;
    }

private:
    const NetworkManagerLibrary::EntryPoints& m_entries;
    PrivateContext m_context; // made before the client, gone after it
    void* m_client;
};

} // namespace

NetworkManagerLibrary::NetworkManagerLibrary(void* handle) {
    auto* entries = new EntryPoints{
        Resolve<ClientNew>(handle, "nm_client_new", MissingClientNew),
        Resolve<ClientRunning>(handle, "nm_client_get_nm_running", MissingClientRunning),
        Resolve<ClientList>(handle, "nm_client_get_connections", MissingClientList),
        Resolve<ItemId>(handle, "nm_connection_get_id", MissingItemId),
        Resolve<ClientList>(handle, "nm_client_get_active_connections", MissingClientList),
        Resolve<ItemId>(handle, "nm_active_connection_get_id", MissingItemId),
        Resolve<Unref>(handle, "g_object_unref", MissingUnref),
        Resolve<ContextNew>(handle, "g_main_context_new", MissingContextNew),
        Resolve<ContextUse>(handle, "g_main_context_push_thread_default", MissingContextUse),
        Resolve<ContextUse>(handle, "g_main_context_pop_thread_default", MissingContextUse),
        Resolve<ContextIteration>(handle, "g_main_context_iteration", MissingContextIteration),
        Resolve<ContextUse>(handle, "g_main_context_unref", MissingContextUse),
    };
    m_entries = entries;
}

const NetworkManagerLibrary* NetworkManagerLibrary::Get() {
    // Kept until the process ends and never unloaded: a worker thread may still be
    // asking the service while the process winds down.
    static std::mutex lock;
    static bool tried = false;
    static NetworkManagerLibrary* binding = nullptr;
    std::lock_guard<std::mutex> hold(lock);
    if (!tried) {
        tried = true;
        if (void* handle = dlopen(LibraryFile().c_str(), RTLD_NOW | RTLD_LOCAL))
            binding = new NetworkManagerLibrary(handle);
    }
    return binding;
}

bool NetworkManagerLibrary::IsServiceRunning() const {
    return Client(*m_entries).Running();
}

bool NetworkManagerLibrary::ListProfileNames(std::vector<std::string>& names) const {
    return Client(*m_entries).Names(m_entries->connections, m_entries->connectionId, names);
}

bool NetworkManagerLibrary::ListActiveNames(std::vector<std::string>& names) const {
    return Client(*m_entries)
        .Names(m_entries->activeConnections, m_entries->activeConnectionId, names);
}
