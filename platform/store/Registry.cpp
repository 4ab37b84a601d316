// The store's handle table and the mapping of each registry call onto a store
// file (StoreFile.h) or onto the autostart folder (AutostartKey.h).
#include "platform/store/Registry.h"

#include "platform/core/Locations.h"
#include "platform/store/AutostartKey.h"
#include "platform/store/StoreFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <strings.h>

namespace {

// Rights that change the store; everything else only reads.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | KEY_DELETE |
                                KEY_WRITE_DAC | KEY_WRITE_OWNER;

// The key whose values are the autostart entries, below HKEY_CURRENT_USER.
const char* const kRunKeyPath[] = {"Software", "Microsoft", "Windows", "CurrentVersion", "Run"};
constexpr std::size_t kRunKeyDepth = sizeof kRunKeyPath / sizeof kRunKeyPath[0];

// What an HKEY stands for. Records are immutable once made; a handle's record
// is copied out under the table's lock, so closing a handle while another
// thread still uses it cannot pull the store file from under that thread.
struct KeyRecord {
    std::shared_ptr<StoreFile> file; // the root's store file; empty for the Run key
    StoreFile::KeyId id = StoreFile::kRootKey;
    REGSAM access = KEY_ALL_ACCESS; // rights granted when opened
    bool userRoot = false;          // below HKEY_CURRENT_USER
    std::vector<std::string> path;  // key names from the root, as the caller wrote them
    bool autostart() const { return !file; }
};

// The table of open handles. Never freed: static objects of the program may
// still close their keys while the process ends, after namespace-scope
// objects of this file would have been destroyed.
struct HandleTable {
    // Held for each use of open and while a listed record is copied.
    std::mutex lock;
    std::set<KeyRecord*> open; // every open handle
};

HandleTable& Handles() {
    static auto* table = new HandleTable;
    return *table;
}

// The record of a handle; false for a value that is not an open key.
bool Lookup(HKEY key, KeyRecord* record) {
    // The two roots are fixed values that do not enter the table, so each call builds a fresh
    // record for them, with full rights and an empty path.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        const bool user = key == HKEY_CURRENT_USER;
        record->file = StoreFile::ForPath(
            user ? locations::UserStoreFile() : locations::MachineStoreFile(), !user);
        record->id = StoreFile::kRootKey;
        record->access = KEY_ALL_ACCESS;
        record->userRoot = user;
        record->path.clear();
        return true;
    }
    std::lock_guard<std::mutex> hold(Handles().lock);
    // The pointer is first compared as a plain value and followed only if the table holds it, so a
    // handle that is not listed is not dereferenced.
    auto* p = reinterpret_cast<KeyRecord*>(key);
    if (Handles().open.count(p) == 0)
        return false;
    *record = *p;
    return true;
}

// The handle is the address of a heap copy of the record; RegCloseKey frees it.
HKEY Register(const KeyRecord& record) {
    auto* p = new KeyRecord(record);
    std::lock_guard<std::mutex> hold(Handles().lock);
    Handles().open.insert(p);
    return reinterpret_cast<HKEY>(p);
}

// Splits "a\b\c" into its names. Empty text is no names (the key itself).
LSTATUS SplitPath(const std::string& subKey, std::vector<std::string>* names) {
    // Empty names are refused, so a leading, trailing or doubled backslash is an error: a\\b fails
    // at its second name. After an error, names holds the parts before the bad one.
    names->clear();
    if (subKey.empty())
        return ERROR_SUCCESS;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = subKey.find('\\', start);
        std::string name = subKey.substr(start, end == std::string::npos ? end : end - start);
        if (name.empty() || name.size() > kMaxKeyNameLength || name.find('\0') != std::string::npos)
            return ERROR_INVALID_PARAMETER;
        names->push_back(std::move(name));
        if (end == std::string::npos)
            return ERROR_SUCCESS;
        start = end + 1;
    }
}

enum class RunKeyRelation { Other, IsRunKey, BelowRunKey };

// Compares the first five names with the Run path. Under HKEY_CURRENT_USER, exactly five matching
// names are the Run key and a longer path lies below it; a shorter path, or one under the machine
// root, is Other.
RunKeyRelation RelationToRunKey(bool userRoot, const std::vector<std::string>& path) {
    if (!userRoot || path.size() < kRunKeyDepth)
        return RunKeyRelation::Other;
    for (std::size_t i = 0; i < kRunKeyDepth; ++i) {
        if (strcasecmp(path[i].c_str(), kRunKeyPath[i]) != 0)
            return RunKeyRelation::Other;
    }
    return path.size() == kRunKeyDepth ? RunKeyRelation::IsRunKey : RunKeyRelation::BelowRunKey;
}

std::vector<std::string> Join(const std::vector<std::string>& base,
                              const std::vector<std::string>& more) {
    std::vector<std::string> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// The rights a new handle gets: all it asks for where the store may be written;
// only the reading ones where it may only be read, provided it asked for some.
LSTATUS Grant(const KeyRecord& from, REGSAM requested, REGSAM* granted) {
    bool writable = true;
    // The Run key has no store file to ask and counts as writable.
    if (!from.autostart()) {
        const LSTATUS status = from.file->Writable(&writable);
        if (status != ERROR_SUCCESS)
            return status;
    }
    // On a read-only store, asking for KEY_ALL_ACCESS gives a handle without the write rights,
    // while asking for KEY_SET_VALUE alone leaves nothing to grant and is refused. A request with
    // no write rights passes unchanged.
    if (writable || (requested & kWriteRights) == 0) {
        *granted = requested;
        return ERROR_SUCCESS;
    }
    *granted = requested & ~kWriteRights;
    return (*granted & (KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS)) ? ERROR_SUCCESS
                                                                   : ERROR_ACCESS_DENIED;
}

// Opens (create false) or opens and creates (create true) below from.
LSTATUS OpenOrCreate(HKEY key, const std::string& subKey, REGSAM access, HKEY* result, bool create,
                     DWORD* disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRecord from;
    if (!Lookup(key, &from))
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    LSTATUS status = SplitPath(subKey, &names);
    if (status != ERROR_SUCCESS)
        return status;

    // The limit holds for the whole path from the root, not for subKey alone: a handle three names
    // deep has used up three levels.
    if (from.path.size() + names.size() > kMaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    KeyRecord opened = from;
    opened.path = Join(from.path, names);
    bool created = false;
    // A handle on the Run key has no file, so it must not reach the store file calls below. For
    // other handles the joined path decides, so the Run key is recognised whether it is opened in
    // one step or through several handles.
    const RunKeyRelation relation =
        from.autostart() ? (names.empty() ? RunKeyRelation::IsRunKey : RunKeyRelation::BelowRunKey)
                         : RelationToRunKey(from.userRoot, opened.path);
    // The Run key has no subkeys: making one is refused and opening one finds nothing.
    if (relation == RunKeyRelation::BelowRunKey)
        return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    if (relation == RunKeyRelation::IsRunKey) {
        // Dropping the file is what makes this an autostart record. The store file is not
        // searched, so the Run key opens even if the file has no such key, and created stays
        // false.
        opened.file.reset();
        opened.id = 0;
    } else if (create && (from.access & KEY_CREATE_SUB_KEY)) {
        status = from.file->CreateKey(from.id, names, &opened.id, &created);
    } else {
        // A create call through a parent without KEY_CREATE_SUB_KEY can still open a key that
        // exists.
        status = from.file->FindKey(from.id, names, &opened.id);
        if (create && status == ERROR_FILE_NOT_FOUND)
            status = ERROR_ACCESS_DENIED; // the parent was opened without the right to create
    }
    if (status != ERROR_SUCCESS)
        return status;
    // The new handle's rights come from the request and the store, not from the rights of the
    // parent handle.
    status = Grant(opened, access, &opened.access);
    if (status != ERROR_SUCCESS)
        return status;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = Register(opened);
    return ERROR_SUCCESS;
}

// Looks up a handle for a value operation that needs the right.
LSTATUS ForValues(HKEY key, REGSAM right, KeyRecord* record) {
    if (!Lookup(key, record))
        return ERROR_INVALID_HANDLE;
    return (record->access & right) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

} // namespace

LSTATUS RegOpenKeyEx(HKEY key, const std::string& subKey, REGSAM access, HKEY* result) {
    return OpenOrCreate(key, subKey, access, result, false, nullptr);
}

LSTATUS RegCreateKeyEx(HKEY key, const std::string& subKey, REGSAM access, HKEY* result,
                       DWORD* disposition) {
    return OpenOrCreate(key, subKey, access, result, true, disposition);
}

LSTATUS RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    KeyRecord* p = reinterpret_cast<KeyRecord*>(key);
    {
        std::lock_guard<std::mutex> hold(Handles().lock);
        // Erasing under the lock settles a double close: of two threads closing one handle, one
        // removes it and goes on to delete the record, the other gets ERROR_INVALID_HANDLE. The
        // delete can wait until the lock is released, as lookups no longer find the record.
        if (Handles().open.erase(p) == 0)
            return ERROR_INVALID_HANDLE;
    }
    delete p;
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteKey(HKEY key, const std::string& subKey) {
    KeyRecord from;
    if (!Lookup(key, &from))
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    const LSTATUS status = SplitPath(subKey, &names);
    if (status != ERROR_SUCCESS)
        return status;
    if (from.path.size() + names.size() > kMaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    // Answered before any use of from.file, which is empty for the Run key. Empty names mean the
    // Run key itself.
    if (from.autostart())
        return names.empty() ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    switch (RelationToRunKey(from.userRoot, Join(from.path, names))) {
    case RunKeyRelation::IsRunKey:
        return ERROR_ACCESS_DENIED; // the autostart folder is not ours to remove
    case RunKeyRelation::BelowRunKey:
        return ERROR_FILE_NOT_FOUND;
    case RunKeyRelation::Other:
        break;
    }
    return from.file->DeleteKey(from.id, names);
}

LSTATUS RegSetValueEx(HKEY key, const std::string& valueName, DWORD type, const BYTE* data,
                      DWORD size) {
    KeyRecord record;
    const LSTATUS status = ForValues(key, KEY_SET_VALUE, &record);
    if (status != ERROR_SUCCESS)
        return status;
    // Null data is accepted only with size 0, which sets an empty value. The checks come before
    // the choice of store, so they hold for the autostart folder too.
    if ((size > 0 && !data) || (type == REG_DWORD && size != 4) ||
        (type == REG_SZ && size > kMaxTextValueSize) || valueName.find('\0') != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    const std::vector<BYTE> bytes(data, data + size);
    if (record.autostart())
        return autostart::SetValue(valueName, type, bytes);
    return record.file->SetValue(record.id, valueName, type, bytes);
}

LSTATUS RegQueryValueEx(HKEY key, const std::string& valueName, DWORD* type, BYTE* data,
                        DWORD* size) {
    KeyRecord record;
    LSTATUS status = ForValues(key, KEY_QUERY_VALUE, &record);
    if (status != ERROR_SUCCESS)
        return status;
    // Without size the length of the buffer would be unknown. With data null, the call reports
    // just the type and the size needed.
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    DWORD storedType = REG_NONE;
    std::vector<BYTE> bytes;
    status = record.autostart()
                 ? autostart::QueryValue(valueName, &storedType, &bytes)
                 : record.file->QueryValue(record.id, valueName, &storedType, &bytes);
    if (status != ERROR_SUCCESS)
        return status;
    if (type)
        *type = storedType;
    const DWORD needed = static_cast<DWORD>(bytes.size());
    if (data) {
        // A short buffer is left untouched: with 10 bytes stored and *size at 4, *size becomes 10
        // and the caller can try again. The type has already been given by then.
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        // An empty vector may return a null pointer, which memcpy must not be given.
        if (needed > 0)
            std::memcpy(data, bytes.data(), needed);
    }
    if (size)
        *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValue(HKEY key, const std::string& valueName) {
    KeyRecord record;
    const LSTATUS status = ForValues(key, KEY_SET_VALUE, &record);
    if (status != ERROR_SUCCESS)
        return status;
    if (record.autostart())
        return autostart::DeleteValue(valueName);
    return record.file->DeleteValue(record.id, valueName);
}

LSTATUS RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* values) {
    KeyRecord record;
    LSTATUS status = ForValues(key, KEY_QUERY_VALUE, &record);
    if (status != ERROR_SUCCESS)
        return status;
    // keyCount stays 0 for the Run key, in line with RegEnumKeyEx, which lists no subkeys there.
    // Local counts leave the caller's variables unchanged on failure.
    DWORD keyCount = 0, valueCount = 0;
    if (record.autostart()) {
        std::vector<std::string> names;
        status = autostart::ValueNames(&names);
        valueCount = static_cast<DWORD>(names.size());
    } else {
        status = record.file->CountItems(record.id, &keyCount, &valueCount);
    }
    if (status != ERROR_SUCCESS)
        return status;
    if (subKeys)
        *subKeys = keyCount;
    if (values)
        *values = valueCount;
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize) {
    KeyRecord record;
    LSTATUS status = ForValues(key, KEY_ENUMERATE_SUB_KEYS, &record);
    if (status != ERROR_SUCCESS)
        return status;
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    if (record.autostart())
        return ERROR_NO_MORE_ITEMS;
    std::string found;
    status = record.file->SubkeyAt(record.id, index, &found);
    if (status != ERROR_SUCCESS)
        return status;
    // The size includes the terminating zero on the way in but not on the way out: the name Run
    // needs *nameSize of at least 4 and sets it to 3. If the buffer is too short, *nameSize is not
    // updated, unlike *size in RegQueryValueEx.
    if (found.size() + 1 > *nameSize)
        return ERROR_MORE_DATA;
    std::memcpy(name, found.c_str(), found.size() + 1);
    *nameSize = static_cast<DWORD>(found.size());
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type,
                     std::vector<BYTE>* data) {
    KeyRecord record;
    LSTATUS status = ForValues(key, KEY_QUERY_VALUE, &record);
    if (status != ERROR_SUCCESS)
        return status;
    if (!name || !type || !data)
        return ERROR_INVALID_PARAMETER;
    if (!record.autostart())
        return record.file->ValueAt(record.id, index, name, type, data);
    // The folder is read again for each index, so an entry added or removed between two calls
    // shifts the indexes of the names sorted after it.
    std::vector<std::string> names;
    status = autostart::ValueNames(&names);
    if (status != ERROR_SUCCESS)
        return status;
    if (index >= names.size())
        return ERROR_NO_MORE_ITEMS;
    *name = names[index];
    return autostart::QueryValue(*name, type, data);
}

LSTATUS RegReadTree(HKEY key, std::vector<RegTreeKey>* keys) {
    KeyRecord record;
    LSTATUS status = ForValues(key, KEY_QUERY_VALUE, &record);
    if (status != ERROR_SUCCESS)
        return status;
    if (!keys)
        return ERROR_INVALID_PARAMETER;
    // ForValues tested only the right to read values; a tree also lists subkeys, so both rights
    // are needed.
    if (!(record.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    keys->clear();
    auto autostartValues = [](std::vector<RegTreeValue>* values) {
        std::vector<std::string> names;
        LSTATUS found = autostart::ValueNames(&names);
        for (std::size_t i = 0; found == ERROR_SUCCESS && i < names.size(); ++i) {
            RegTreeValue value{names[i], REG_NONE, {}};
            found = autostart::QueryValue(value.name, &value.type, &value.data);
            values->push_back(std::move(value));
        }
        return found;
    };
    if (record.autostart()) {
        // The Run key is a tree of one key: depth 0, an empty name and the entries as its values.
        keys->push_back({0, std::string(), {}});
        return autostartValues(&keys->back().values);
    }
    std::vector<StoreFile::TreeKey> tree;
    status = record.file->ReadTree(record.id, &tree);
    if (status != ERROR_SUCCESS)
        return status;

    // The autostart key, where the subtree holds it, shows the autostart
    // folder's entries and nothing below it, as opening it would.
    std::vector<std::string> path = record.path; // names from the root to the key in hand
    // Zero can mean "not skipping" because the Run key is at depth 1 or more here: a handle on the
    // Run key itself has returned above.
    std::size_t skipBelow = 0;                   // while nonzero: skip keys deeper than this
    keys->reserve(tree.size());
    for (StoreFile::TreeKey& k : tree) {
        // With the Run key at depth 4, keys at depth 5 and deeper are left out; the next key at
        // depth 4 or less ends the skipping.
        if (skipBelow != 0 && k.depth > skipBelow)
            continue;
        skipBelow = 0;
        RegTreeKey out{k.depth, std::move(k.name), {}};
        const std::size_t absolute = record.path.size() + k.depth;
        bool isRunKey = false;
        if (record.userRoot && absolute <= kRunKeyDepth) {
            // Needs each parent listed before its subkeys. Cutting path to this key's depth drops
            // names left from an earlier branch, and the last place takes this key's name: from a
            // handle on Software, a key at depth 2 gives three names, Software, its parent and
            // itself.
            path.resize(absolute);
            if (k.depth > 0)
                path.back() = out.name;
            isRunKey = absolute == kRunKeyDepth &&
                       RelationToRunKey(true, path) == RunKeyRelation::IsRunKey;
        }
        if (isRunKey) {
            status = autostartValues(&out.values);
            if (status != ERROR_SUCCESS)
                return status;
            skipBelow = k.depth;
        } else {
            out.values.reserve(k.values.size());
            for (StoreFile::TreeValue& v : k.values)
                out.values.push_back({std::move(v.name), v.type, std::move(v.data)});
        }
        keys->push_back(std::move(out));
    }
    return ERROR_SUCCESS;
}

// A batch covers a root's whole store file, so only the two roots are accepted. A failure is kept
// in m_begun for Commit to report, and m_file is set only once the batch has begun.
RegBatch::RegBatch(HKEY root) {
    KeyRecord record;
    if ((root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE) || !Lookup(root, &record)) {
        m_begun = ERROR_INVALID_HANDLE;
        return;
    }
    m_begun = record.file->BeginBatch();
    if (m_begun == ERROR_SUCCESS)
        m_file = record.file;
}

// A batch still open here is ended with false, where Commit passes true. After Commit m_file is
// empty, so the batch is not ended twice.
RegBatch::~RegBatch() {
    if (m_file)
        m_file->EndBatch(false);
}

LSTATUS RegBatch::Commit() {
    // Gives the constructor's error if the batch did not begin; a second Commit gets
    // ERROR_INVALID_PARAMETER.
    if (!m_file)
        return m_begun == ERROR_SUCCESS ? ERROR_INVALID_PARAMETER : m_begun;
    const LSTATUS status = m_file->EndBatch(true);
    // Let go even when EndBatch fails, so a failed Commit cannot be repeated on the same object.
    m_file.reset();
    return status;
}

void SetRegBatchChangeHook(void (*hook)()) {
    StoreFile::SetBatchChangeHook(hook);
}
