// The dial-up list over the network-connection service: profiles are the
// phonebook entries, active connections the connected ones.
#include "providers/DialUpEntryList.h"

#include "platform/net/NetworkManagerLibrary.h"
#include "providers/DialUp.h"

#include <algorithm>

// Keeps a snapshot of the profile names for listing, whereas the question whether a name is
// connected asks the service afresh and never reads that snapshot, so it needs no earlier Update.
// Update and IsConnected only forward to the virtual Refresh and FindConnection.
bool DialUpEntryList::Update() {
    return Refresh();
}

void DialUpEntryList::Clear() {
    m_entries.clear();
}

bool DialUpEntryList::IsConnected(const std::string& name) const {
    return FindConnection(name);
}

bool DialUpEntryList::Refresh() {
    Clear();
    const NetworkManagerLibrary* api = GetRasApi();
    if (!api)
        return false;
    std::vector<std::string> names;
    // Read into a local, so that m_entries, cleared above, stays empty on failure.
    if (!api->ListProfileNames(names) || names.empty())
        return false;
    m_entries = std::move(names);
    return true;
}

bool DialUpEntryList::FindConnection(const std::string& name) const {
    const NetworkManagerLibrary* api = GetRasApi();
    std::vector<std::string> active;
    if (!api || !api->ListActiveNames(active))
        return false;
    return std::find(active.begin(), active.end(), name) != active.end();
}
