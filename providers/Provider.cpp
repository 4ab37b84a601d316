// The provider record and the order of the provider lists.
#include "providers/Provider.h"

#include "General/KyString.h"

// Copies provider records and puts them in list order. The copy constructor relies on the
// assignment, which names each field by hand, so a field added to Provider must be added there too
// or copies silently miss it.
Provider::Provider(const Provider& other) : KyObject(other) {
    *this = other;
}

Provider& Provider::operator=(const Provider& other) {
    if (this == &other)
        return *this;
    name = other.name;
    sequence = other.sequence;
    server = other.server;
    port = other.port;
    scope = other.scope;
    autoSelType = other.autoSelType;
    dunConnection = other.dunConnection;
    domain = other.domain;
    netblock = other.netblock;
    netblockSize = other.netblockSize;
    security = other.security;
    signIn = other.signIn;
    userName = other.userName;
    oauthProfile = other.oauthProfile;
    authorizationUrl = other.authorizationUrl;
    tokenUrl = other.tokenUrl;
    deviceUrl = other.deviceUrl;
    oauthScope = other.oauthScope;
    clientId = other.clientId;
    storedName = other.storedName;
    storedScope = other.storedScope;
    return *this;
}

int CompareProviders(const Provider& a, const Provider& b) {
    // Compared, not subtracted: an unsigned difference such as 1 - 2 wraps to a large positive
    // number.
    if (a.sequence > b.sequence)
        return 1;
    if (a.sequence < b.sequence)
        return -1;
    return KyString::Compare(KyString(a.name), KyString(b.name));
}

int InsertProviderInOrder(ProviderList& list, const Provider& provider) {
    const int size = list.GetSize();
    for (int i = 0; i < size; ++i) {
        // With equal names, sequence 2 put into 1, 2, 3 lands at position 2.
        if (CompareProviders(list.GetAt(i), provider) == 1) {
            list.InsertAt(i, provider);
            return i;
        }
    }
    return list.Add(provider);
}
