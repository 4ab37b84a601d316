// The built-in network names and their short cut.
#include "providers/NetworkEntryList.h"

#include <iterator>

namespace {

// Puts a fixed table of names in front of the service lookup: a name equal to an entry, letter
// case included, counts as connected without the service being asked, and others go to the base
// class.
const char* const builtInNames[] = {"Local Area Network", "AOL Network"};

} // namespace

bool NetworkEntryList::IsConnected(const std::string& name) const {
    return IsBuiltInName(name) || DialUpEntryList::IsConnected(name);
}

int NetworkEntryList::CountBuiltInNames() const {
    return static_cast<int>(std::size(builtInNames));
}

bool NetworkEntryList::IsBuiltInName(const std::string& name) const {
    for (const char* builtIn : builtInNames)
        if (name == builtIn)
            return true;
    return false;
}
