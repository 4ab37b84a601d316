// Provider storage: the values of a provider key, moving a key when a
// provider is renamed or changes scope, and the whole-list load and save under
// the machine-wide providers lock.
#include "providers/ProviderStorage.h"

#include <vector>

namespace {

// Whether two scopes differ in the only way that matters: zero or not.
bool ScopesDiffer(int a, int b) {
    return (a == 0) != (b == 0);
}

// Whether the record is stored under a key other than the one its name and
// scope now give.
bool Moved(const Provider& provider) {
    return !provider.storedName.empty() && (provider.name != provider.storedName ||
                                            ScopesDiffer(provider.scope, provider.storedScope));
}

// The sign-in values, stored only when they differ from their defaults, so
// that the key of a provider without a sign-in stays as it always was.
struct OptionalText {
    const char* name;
    std::string Provider::*field;
};
constexpr OptionalText kSignInTexts[] = {
    {"UserName", &Provider::userName},
    {"OAuthProfile", &Provider::oauthProfile},
    {"AuthorizationUrl", &Provider::authorizationUrl},
    {"TokenUrl", &Provider::tokenUrl},
    {"DeviceUrl", &Provider::deviceUrl},
    {"Scope", &Provider::oauthScope},
    {"ClientId", &Provider::clientId},
};

} // namespace

ProviderStorage::ProviderStorage() : providersLock("Corvex_providerUpdate") {}

HKEY ProviderStorage::RootForScope(int scope) {
    return scope != 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

bool ProviderStorage::ExchangeProviders(bool load) {
    // Without the lock another process could save while this one loads, or two
    // could save at once, leaving the lists part one and part the other.
    NamedMutexLock hold(providersLock);
    if (!hold.Held())
        return false;
    if (load) {
        userProviders.RemoveAll();
        sharedProviders.RemoveAll();
        LoadList(sharedProvidersKey, 0, sharedProviders);
        LoadList(userProvidersKey, 1, userProviders);
    } else {
        // Every old key goes before any record is written: two providers that
        // swapped names would otherwise have the second delete the key that
        // the first had just been written to.
        for (const ProviderList* list : {&userProviders, &sharedProviders})
            for (const Provider& provider : *list)
                if (Moved(provider))
                    DeleteStoredProvider(provider);
        WriteList(userProviders);
        WriteList(sharedProviders);
    }
    return true;
}

void ProviderStorage::LoadList(KyRegistry& key, int scope, ProviderList& list) {
    std::vector<std::string> names;
    key.EnumSubkeys(names); // the names fetched before a failure still load
    for (const std::string& name : names) {
        Provider provider = LoadProvider(name, scope);
        // A key removed (or refused) between listing and opening gives a record
        // without a name, which could be neither shown nor saved: leave it out.
        if (!provider.name.empty())
            InsertProviderInOrder(list, provider);
    }
}

void ProviderStorage::WriteList(const ProviderList& list) {
    for (int i = 0; i < list.GetSize(); ++i) {
        Provider copy = list.GetAt(i);
        copy.sequence = static_cast<DWORD>(i);
        WriteProvider(copy);
    }
}

Provider ProviderStorage::LoadProvider(const std::string& name, int scope) {
    Provider provider;
    KyRegistry key;
    if (key.OpenKey(RootForScope(scope), providersKeyPrefix + name)) {
        provider.name = name;
        provider.storedName = name;
        provider.scope = scope;
        provider.storedScope = scope;
        DWORD number = 0;
        key.ReadDWORD("Sequence", provider.sequence);
        key.ReadString("Server", provider.server);
        key.ReadDWORD("Port", provider.port);
        if (key.ReadDWORD("AutoSelType", number))
            provider.autoSelType = static_cast<int>(number);
        key.ReadString("DUNConnection", provider.dunConnection);
        key.ReadString("Domain", provider.domain);
        key.ReadString("Netblock", provider.netblock);
        key.ReadDWORD("NetblockSize", provider.netblockSize);
        // Missing in every key written before the setting existed: none.
        key.ReadDWORD("Security", provider.security);
        // Missing likewise: the mail program signs in itself.
        key.ReadDWORD("SignIn", provider.signIn);
        for (const OptionalText& text : kSignInTexts)
            key.ReadString(text.name, provider.*text.field);
    }
    key.CloseKey();
    return provider;
}

void ProviderStorage::SaveProvider(const Provider& provider) {
    if (Moved(provider))
        DeleteStoredProvider(provider);
    WriteProvider(provider);
}

void ProviderStorage::WriteProvider(const Provider& provider) {
    KyRegistry key;
    if (key.OpenOrCreateKey(RootForScope(provider.scope), providersKeyPrefix + provider.name)) {
        key.WriteDWORD("Sequence", provider.sequence);
        key.WriteString("Server", provider.server);
        key.WriteDWORD("Port", provider.port);
        key.WriteDWORD("AutoSelType", static_cast<DWORD>(provider.autoSelType));
        key.WriteString("DUNConnection", provider.dunConnection);
        key.WriteString("Domain", provider.domain);
        key.WriteString("Netblock", provider.netblock);
        key.WriteDWORD("NetblockSize", provider.netblockSize);
        key.WriteDWORD("Security", provider.security);
        if (provider.signIn != kSignInMailProgram)
            key.WriteDWORD("SignIn", provider.signIn);
        else
            key.DeleteValue("SignIn");
        for (const OptionalText& text : kSignInTexts) {
            if (!(provider.*text.field).empty())
                key.WriteString(text.name, provider.*text.field);
            else
                key.DeleteValue(text.name);
        }
    }
    key.CloseKey();
}

void ProviderStorage::DeleteStoredProvider(const Provider& provider) {
    if (provider.storedName.empty())
        return;
    KyRegistry key;
    key.DeleteKey(RootForScope(provider.storedScope), providersKeyPrefix + provider.storedName);
}
