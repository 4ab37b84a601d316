// DialUpEntryList: the dial-up phonebook entries and the connected entries, as the
// network-connection service reports them (connection profiles and active
// connections, platform/net). A list is made, refreshed or asked once, and
// dropped, inside one call of the free functions of DialUp.h; lists are never
// shared between threads.
//
// Names are compared exactly: byte for byte, letter case included.
#pragma once

#include <string>
#include <vector>

class DialUpEntryList {
public:
    DialUpEntryList() = default;
    DialUpEntryList(const DialUpEntryList&) = delete;
    DialUpEntryList& operator=(const DialUpEntryList&) = delete;
    virtual ~DialUpEntryList() = default;

    // Reads the entries again (Refresh).
    virtual bool Update();
    // Drops the entries read so far.
    virtual void Clear();
    // True when a connection of that name is active.
    virtual bool IsConnected(const std::string& name) const;
    // Replaces the entries by the service's, in its order. False, with the list
    // empty, when there are none or the service cannot be asked.
    virtual bool Refresh();
    // True when an active connection has exactly this name.
    virtual bool FindConnection(const std::string& name) const;

    // The entries read by the last Refresh, in the service's order.
    int GetSize() const { return static_cast<int>(m_entries.size()); }
    const std::string& GetAt(int index) const { return m_entries[static_cast<std::size_t>(index)]; }

private:
    std::vector<std::string> m_entries; // entry names in the order the service gave them
};
