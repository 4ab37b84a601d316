// A stand-in for the network-connection service's client library, loaded by the
// binding instead of the real one (CORVEX_NM_LIBRARY). It exports the few C entry
// points the binding resolves and answers from the environment at every call:
//   CORVEX_FAKE_NM_PROFILES  connection profile names, one a line
//   CORVEX_FAKE_NM_ACTIVE    names of the active connections, one a line
//   CORVEX_FAKE_NM_DOWN      when set, the service does not answer
// Its event contexts record what the binding does with them: a client made while
// the calling thread has no private default context, or a context released
// while a client made under it is still alive, is counted as a misuse, which
// fake_nm_misuses() reports.
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct PointerArray {
    void** pdata;
    unsigned int len;
};

struct Item {
    std::string id;
};

struct Context {
    int clients = 0; // clients made under this context and not yet released
};

std::atomic<int> misuses{0};
thread_local std::vector<Context*> threadDefaults; // pushed contexts, innermost last

struct Client {
    Context* context = nullptr; // the thread default it was made under
    std::vector<Item> profiles;
    std::vector<Item> active;
    std::vector<void*> profilePointers;
    std::vector<void*> activePointers;
    PointerArray profileArray{};
    PointerArray activeArray{};
};

std::vector<Item> ReadNames(const char* variable) {
    std::vector<Item> items;
    const char* value = std::getenv(variable);
    std::istringstream in(value ? value : "");
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            items.push_back(Item{line});
    return items;
}

void Point(std::vector<Item>& items, std::vector<void*>& pointers, PointerArray& array) {
    for (Item& item : items)
        pointers.push_back(&item);
    array.pdata = pointers.data();
    array.len = static_cast<unsigned int>(pointers.size());
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void* nm_client_new(void*, void**) {
    if (std::getenv("CORVEX_FAKE_NM_DOWN"))
        return nullptr;
    auto* client = new Client;
    if (threadDefaults.empty())
        ++misuses;
    else
        ++(client->context = threadDefaults.back())->clients;
    client->profiles = ReadNames("CORVEX_FAKE_NM_PROFILES");
    client->active = ReadNames("CORVEX_FAKE_NM_ACTIVE");
    Point(client->profiles, client->profilePointers, client->profileArray);
    Point(client->active, client->activePointers, client->activeArray);
    return client;
}

__attribute__((visibility("default"))) int nm_client_get_nm_running(void* client) {
    return client != nullptr;
}

__attribute__((visibility("default"))) const PointerArray* nm_client_get_connections(void* client) {
    return &static_cast<Client*>(client)->profileArray;
}

__attribute__((visibility("default"))) const PointerArray*
nm_client_get_active_connections(void* client) {
    return &static_cast<Client*>(client)->activeArray;
}

__attribute__((visibility("default"))) const char* nm_connection_get_id(void* item) {
    return static_cast<Item*>(item)->id.c_str();
}

__attribute__((visibility("default"))) const char* nm_active_connection_get_id(void* item) {
    return static_cast<Item*>(item)->id.c_str();
}

__attribute__((visibility("default"))) void g_object_unref(void* object) {
    auto* client = static_cast<Client*>(object);
    if (client->context)
        --client->context->clients;
    delete client;
}

__attribute__((visibility("default"))) void* g_main_context_new() {
    return new Context;
}

__attribute__((visibility("default"))) void g_main_context_push_thread_default(void* context) {
    threadDefaults.push_back(static_cast<Context*>(context));
}

__attribute__((visibility("default"))) void g_main_context_pop_thread_default(void* context) {
    if (threadDefaults.empty() || threadDefaults.back() != context)
        ++misuses;
    else
        threadDefaults.pop_back();
}

__attribute__((visibility("default"))) int g_main_context_iteration(void*, int) {
    return 0;
}

__attribute__((visibility("default"))) void g_main_context_unref(void* context) {
    auto* c = static_cast<Context*>(context);
    if (c->clients != 0)
        ++misuses;
    delete c;
}

__attribute__((visibility("default"))) int fake_nm_misuses() {
    return misuses.load();
}

} // extern "C"
