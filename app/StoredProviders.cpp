// Reading the store for the commands that start nothing.
#include "app/StoredProviders.h"

#include "app/ProductNames.h"
#include "config/CSetupDlg.h"
#include "platform/core/Locations.h"
#include "platform/store/Registry.h"

#include <filesystem>
#include <system_error>

// Fills a ProviderStorage from the store files that exist, then finds a provider in it by name.
// LoadStoredProviders opens the user's and the shared key through OpenIfStored and loads the lists
// even when an open failed. The file is tested before any registry call, so that asking does not
// make a store. FindStoredProvider returns a pointer into the storage's list, valid only while
// that list is unchanged.
LSTATUS OpenIfStored(HKEY root, const std::string& file, const std::string& path, KyRegistry& key) {
    key.CloseKey();
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return ERROR_FILE_NOT_FOUND;
    HKEY probe = nullptr;
    // Opened once just for its status, since OpenKey below tells only success or failure.
    const LSTATUS status = RegOpenKeyEx(root, path, KEY_READ, &probe);
    if (status != ERROR_SUCCESS)
        return status;
    RegCloseKey(probe);
    return key.OpenKey(root, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS LoadStoredProviders(ProviderStorage& storage) {
    storage.providersKey = TheProductNames().appKeyPath + "\\Providers";
    storage.providersKeyPrefix = storage.providersKey + "\\";
    OpenIfStored(HKEY_CURRENT_USER, locations::UserStoreFile(), storage.providersKey,
                 storage.userProvidersKey);
    const LSTATUS sharedStatus = OpenIfStored(HKEY_LOCAL_MACHINE, locations::MachineStoreFile(),
                                              storage.providersKey, storage.sharedProvidersKey);
    storage.ExchangeProviders(true);
    return sharedStatus;
}

const Provider* FindStoredProvider(const ProviderStorage& storage, int scope,
                                   const std::string& name) {
    const ProviderList& list = scope != 0 ? storage.userProviders : storage.sharedProviders;
    const Provider* found = nullptr;
    for (const Provider& provider : list) {
        if (provider.name == name)
            return &provider;
        // Only remembered, as an exact match may follow: "home" against "Home", "home" returns the
        // second.
        if (!found && CSetupDlg::SameName(provider.name, name))
            found = &provider;
    }
    return found;
}
