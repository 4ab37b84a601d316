// ProviderStorage: the two provider lists and their keys in the store, and the
// operations that load them from there and write them back.
//
// Shared providers (scope 0) live under HKEY_LOCAL_MACHINE, user providers
// (scope 1) under HKEY_CURRENT_USER, one key per provider named after it:
//   root\providersKeyPrefix + name   "Sequence" DWORD, "Server" SZ, "Port" DWORD,
//                                    "AutoSelType" DWORD, "DUNConnection" SZ,
//                                    "Domain" SZ, "Netblock" SZ, "NetblockSize" DWORD,
//                                    "Security" DWORD
//                                    and, only when set: "SignIn" DWORD, "UserName" SZ,
//                                    "OAuthProfile", "AuthorizationUrl", "TokenUrl",
//                                    "DeviceUrl", "Scope", "ClientId" SZ
// A provider's secret (password, refresh token, client secret) is never here:
// it is in the keyring (platform/keyring).
// Key names ignore letter case, so two providers of one scope whose names
// differ only in case share one key.
//
// The main window owns this state: it derives from ProviderStorage, sets
// providersKey and providersKeyPrefix from the application's key path and opens
// both provider keys when it initialises. Every failure of the store here is
// silent (a key that cannot be opened is skipped, a value that cannot be read
// keeps its default, a failed write or delete is ignored), except a failure
// while listing the provider keys, which shows the store's error box.
//
// A user who may only read the machine-wide store still gets the shared
// providers: their keys open for reading. Saving a shared provider then
// changes nothing there.
#pragma once

#include "General/KyRegistry.h"
#include "platform/core/NamedMutex.h"
#include "providers/Provider.h"

#include <string>

class ProviderStorage {
public:
    ProviderStorage();
    ProviderStorage(const ProviderStorage&) = delete;
    ProviderStorage& operator=(const ProviderStorage&) = delete;

    // The root that holds providers of a scope: HKEY_CURRENT_USER for a
    // non-zero scope, HKEY_LOCAL_MACHINE for 0.
    static HKEY RootForScope(int scope);

    // Holding providersLock (waiting as long as it takes): with load, empties
    // both lists and fills them from the two provider keys in list order (by
    // "Sequence", then name); without, saves every record of the user list and
    // then of the shared list, each with its position in its list as its
    // "Sequence". The keys of records renamed or moved to the other scope are
    // all removed before the first record is written. The records in memory
    // keep their old sequence until the next load. False, with the lists and
    // the store untouched, when providersLock cannot be taken (its failure is
    // reported by the lock).
    bool ExchangeProviders(bool load);

    // The provider stored as name in scope. Starts from a default record; when
    // the key opens, name, storedName, scope and storedScope are set and each of
    // the values that reads replaces its default ("Security", absent from
    // keys written before it existed, reads as none; "SignIn" likewise reads as
    // the mail program's own). A value is taken as
    // stored: a "Security" other than 0, 1 or 2 stays as it is. Never creates
    // a key.
    Provider LoadProvider(const std::string& name, int scope);

    // Writes the values of provider under its name and scope, creating the
    // key. First removes the key it was stored under, if its name (byte for
    // byte) or its scope (zero or not) changed since it was loaded.
    void SaveProvider(const Provider& provider);

    // Removes the key the record was stored under; nothing for a record never stored.
    void DeleteStoredProvider(const Provider& provider);

    std::string providersKey;       // appKeyPath + "\Providers"
    std::string providersKeyPrefix; // providersKey + "\"
    KyRegistry sharedProvidersKey;  // HKEY_LOCAL_MACHINE\providersKey, open for the owner's life
    KyRegistry userProvidersKey;    // HKEY_CURRENT_USER\providersKey, likewise
    NamedMutex providersLock;   // "Corvex_providerUpdate": loading, saving and replacing the lists
    ProviderList userProviders; // scope 1, in list order; under providersLock
    ProviderList sharedProviders; // scope 0, in list order; under providersLock

private:
    // Loads every provider listed under key into list, in list order.
    void LoadList(KyRegistry& key, int scope, ProviderList& list);
    // Writes every record of list, numbered by position, without moving keys.
    void WriteList(const ProviderList& list);
    // Writes the values under the record's name and scope, creating the key.
    void WriteProvider(const Provider& provider);
};
