// KeyBackend: where the keys and values of one part of the store are kept, as
// the registry functions (Registry.cpp) see it. A key is a KeyId of its
// backend; each open handle names its backend and its key there, so the
// registry functions call on it without knowing which backend it is. Two
// backends: a root's SQLite file (StoreFile.h) and the autostart folder behind
// the user's Run key (AutostartKey.h). Every call returns a status code
// (StatusCodes.h), ERROR_SUCCESS on success, and may come from any thread.
// Internal to the store.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/store/Registry.h"
#include "platform/store/StatusCodes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KeyBackend {
public:
    using KeyId = std::int64_t;

    // One key of a subtree as ReadTree gives it: as RegReadTree hands it out,
    // depth 0 and no name for the key the walk started at.
    using TreeValue = RegTreeValue;
    using TreeKey = RegTreeKey;

    virtual ~KeyBackend() = default;

    // Whether this process may write here. Sets *writable; fails only when the
    // backend cannot be used at all.
    virtual LSTATUS Writable(bool* writable) = 0;

    // The key at the path of names below key from; ERROR_FILE_NOT_FOUND when a
    // key on the way is missing. An empty path names from itself.
    virtual LSTATUS FindKey(KeyId from, const std::vector<std::string>& path, KeyId* found) = 0;
    // Like FindKey, but creates the missing keys along the path. *created tells
    // whether the last key was new.
    virtual LSTATUS CreateKey(KeyId from, const std::vector<std::string>& path, KeyId* found,
                              bool* created) = 0;
    // Deletes the key at the path below from with its values; a key that may
    // not go (a root, a key with subkeys) gives ERROR_ACCESS_DENIED.
    virtual LSTATUS DeleteKey(KeyId from, const std::vector<std::string>& path) = 0;

    // The values of one key.
    virtual LSTATUS SetValue(KeyId key, const std::string& name, DWORD type,
                             const std::vector<BYTE>& data) = 0;
    virtual LSTATUS QueryValue(KeyId key, const std::string& name, DWORD* type,
                               std::vector<BYTE>* data) = 0;
    virtual LSTATUS DeleteValue(KeyId key, const std::string& name) = 0;

    // Counts of subkeys and values; the name of the subkey at an index, in the
    // order of names without letter case (ERROR_NO_MORE_ITEMS past the end);
    // the value at an index in the order of value names.
    virtual LSTATUS CountItems(KeyId key, DWORD* subkeys, DWORD* values) = 0;
    virtual LSTATUS SubkeyAt(KeyId key, DWORD index, std::string* name) = 0;
    virtual LSTATUS ValueAt(KeyId key, DWORD index, std::string* name, DWORD* type,
                            std::vector<BYTE>* data) = 0;

    // The key and every key below it: parents before their subkeys, subkeys
    // in the order of SubkeyAt.
    virtual LSTATUS ReadTree(KeyId key, std::vector<TreeKey>* keys) = 0;
};
