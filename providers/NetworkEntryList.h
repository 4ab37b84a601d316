// NetworkEntryList: the dial-up list with the built-in network names that count
// as always connected: "Local Area Network" and "AOL Network".
#pragma once

#include "providers/DialUpEntryList.h"

class NetworkEntryList : public DialUpEntryList {
public:
    // True at once for a built-in name, else as for any entry.
    bool IsConnected(const std::string& name) const override;

    virtual int CountBuiltInNames() const;
    virtual bool IsBuiltInName(const std::string& name) const;
};
