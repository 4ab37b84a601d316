// The stored settings and provider lists, read for a command that starts
// nothing (corvex --explain, corvex --sign-in): as the main window reads them,
// and without writing anything. A store file that does not exist yet is not
// made, and no key is created.
#pragma once

#include "General/KyRegistry.h"
#include "platform/core/WinTypes.h"
#include "providers/ProviderStorage.h"

#include <string>

// Opens root\path into key for reading, where its store file exists: a store
// that is not there is not made by asking it. ERROR_FILE_NOT_FOUND when the
// file or the key does not exist; another status when the store cannot be read.
// On failure key holds no key at all (not even the root it started with), so
// that reading through it gives nothing.
LSTATUS OpenIfStored(HKEY root, const std::string& file, const std::string& path, KyRegistry& key);

// Points storage at the product's provider keys (the product names must be
// loaded), opens both lists where they are stored and loads them. Returns the
// status of opening the shared list (see OpenIfStored).
LSTATUS LoadStoredProviders(ProviderStorage& storage);

// The provider of list scope (0 shared, 1 the user's) whose name is name, or
// differs from it in the letter case of ASCII letters only (as the store
// finds keys); an exact match wins. nullptr when there is none.
const Provider* FindStoredProvider(const ProviderStorage& storage, int scope,
                                   const std::string& name);
