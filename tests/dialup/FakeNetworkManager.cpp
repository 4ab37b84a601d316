// A stand-in for the network-connection service's client library, loaded by the
// binding instead of the real one (CORVEX_NM_LIBRARY). It exports the few C entry
// points the binding resolves and answers from the environment at every call:
//   CORVEX_FAKE_NM_PROFILES  connection profile names, one a line
//   CORVEX_FAKE_NM_ACTIVE    names of the active connections, one a line
//   CORVEX_FAKE_NM_DOWN      when set, the service does not answer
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

struct Client {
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
    delete static_cast<Client*>(object);
}

} // extern "C"
