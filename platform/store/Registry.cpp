// The store's handle table and the mapping of each registry call onto the
// backend of its key (KeyBackend.h): a root's store file (StoreFile.h), or the
// autostart folder (AutostartKey.h) for the user's Run key, which is mounted
// at that path over the user's store.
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

// The key whose values are the autostart entries, below HKEY_CURRENT_USER: the
// autostart backend's key stands there in place of the store's.
const char* const kRunKeyPath[] = {"Software", "Microsoft", "Windows", "CurrentVersion", "Run"};
constexpr std::size_t kRunKeyDepth = sizeof kRunKeyPath / sizeof kRunKeyPath[0];

// What an HKEY stands for. Records are immutable once made; a handle's record
// is copied out under the table's lock, so closing a handle while another
// thread still uses it cannot pull the store file from under that thread.
struct KeyRecord {
    std::shared_ptr<KeyBackend> backend;        // where the key is kept
    KeyBackend::KeyId id = StoreFile::kRootKey; // the key in backend
    REGSAM access = KEY_ALL_ACCESS;             // rights granted when opened
    bool userRoot = false;                      // below HKEY_CURRENT_USER
    std::vector<std::string> path;              // key names from the root, as the caller wrote them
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

bool IsRoot(HKEY key) {
    return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

// The store file of a root.
std::shared_ptr<StoreFile> RootFile(HKEY root) {
    const bool user = root == HKEY_CURRENT_USER;
    return StoreFile::ForPath(user ? locations::UserStoreFile() : locations::MachineStoreFile(),
                              !user);
}

// The record of a handle; false for a value that is not an open key.
bool Lookup(HKEY key, KeyRecord* record) {
    if (IsRoot(key)) {
        const bool user = key == HKEY_CURRENT_USER;
        record->backend = RootFile(key);
        record->id = StoreFile::kRootKey;
        record->access = KEY_ALL_ACCESS;
        record->userRoot = user;
        record->path.clear();
        return true;
    }
    std::lock_guard<std::mutex> hold(Handles().lock);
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

// Whether a path from HKEY_CURRENT_USER is the Run key or lies below it.
bool ReachesRunKey(const std::vector<std::string>& path) {
    if (path.size() < kRunKeyDepth)
        return false;
    for (std::size_t i = 0; i < kRunKeyDepth; ++i) {
        if (strcasecmp(path[i].c_str(), kRunKeyPath[i]) != 0)
            return false;
    }
    return true;
}

std::vector<std::string> Join(const std::vector<std::string>& base,
                              const std::vector<std::string>& more) {
    std::vector<std::string> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Where the key at the path of names below a handle's key is kept: its
// backend, the key there to walk from and the names to walk. A path that
// reaches the Run key goes on in the autostart backend, from the Run key.
struct Route {
    std::shared_ptr<KeyBackend> backend;
    KeyBackend::KeyId from;
    std::vector<std::string> names;
};

Route RouteOf(const KeyRecord& from, const std::vector<std::string>& names) {
    if (from.userRoot) {
        const std::vector<std::string> path = Join(from.path, names);
        if (ReachesRunKey(path))
            return {autostart::Backend(), 0, {path.begin() + kRunKeyDepth, path.end()}};
    }
    return {from.backend, from.id, names};
}

// The rights a new handle gets: all it asks for where the store may be written;
// only the reading ones where it may only be read, provided it asked for some.
LSTATUS Grant(const KeyRecord& from, REGSAM requested, REGSAM* granted) {
    bool writable = true;
    const LSTATUS status = from.backend->Writable(&writable);
    if (status != ERROR_SUCCESS)
        return status;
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

    if (from.path.size() + names.size() > kMaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    const Route route = RouteOf(from, names);
    KeyRecord opened = from;
    opened.backend = route.backend;
    opened.path = Join(from.path, names);
    bool created = false;
    if (create && (from.access & KEY_CREATE_SUB_KEY)) {
        status = route.backend->CreateKey(route.from, route.names, &opened.id, &created);
    } else {
        status = route.backend->FindKey(route.from, route.names, &opened.id);
        if (create && status == ERROR_FILE_NOT_FOUND)
            status = ERROR_ACCESS_DENIED; // the parent was opened without the right to create
    }
    if (status != ERROR_SUCCESS)
        return status;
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
    if (IsRoot(key))
        return ERROR_SUCCESS;
    KeyRecord* p = reinterpret_cast<KeyRecord*>(key);
    {
        std::lock_guard<std::mutex> hold(Handles().lock);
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
    const Route route = RouteOf(from, names);
    return route.backend->DeleteKey(route.from, route.names);
}

LSTATUS RegSetValueEx(HKEY key, const std::string& valueName, DWORD type, const BYTE* data,
                      DWORD size) {
    KeyRecord record;
    const LSTATUS status = ForValues(key, KEY_SET_VALUE, &record);
    if (status != ERROR_SUCCESS)
        return status;
    if ((size > 0 && !data) || (type == REG_DWORD && size != 4) ||
        (type == REG_SZ && size > kMaxTextValueSize) || valueName.find('\0') != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    return record.backend->SetValue(record.id, valueName, type,
                                    std::vector<BYTE>(data, data + size));
}

LSTATUS RegQueryValueEx(HKEY key, const std::string& valueName, DWORD* type, BYTE* data,
                        DWORD* size) {
    KeyRecord record;
    LSTATUS status = ForValues(key, KEY_QUERY_VALUE, &record);
    if (status != ERROR_SUCCESS)
        return status;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    DWORD storedType = REG_NONE;
    std::vector<BYTE> bytes;
    status = record.backend->QueryValue(record.id, valueName, &storedType, &bytes);
    if (status != ERROR_SUCCESS)
        return status;
    if (type)
        *type = storedType;
    const DWORD needed = static_cast<DWORD>(bytes.size());
    if (data) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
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
    return record.backend->DeleteValue(record.id, valueName);
}

LSTATUS RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* values) {
    KeyRecord record;
    LSTATUS status = ForValues(key, KEY_QUERY_VALUE, &record);
    if (status != ERROR_SUCCESS)
        return status;
    DWORD keyCount = 0, valueCount = 0;
    status = record.backend->CountItems(record.id, &keyCount, &valueCount);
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
    std::string found;
    status = record.backend->SubkeyAt(record.id, index, &found);
    if (status != ERROR_SUCCESS)
        return status;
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
    return record.backend->ValueAt(record.id, index, name, type, data);
}

LSTATUS RegReadTree(HKEY key, std::vector<RegTreeKey>* keys) {
    KeyRecord record;
    LSTATUS status = ForValues(key, KEY_QUERY_VALUE, &record);
    if (status != ERROR_SUCCESS)
        return status;
    if (!keys)
        return ERROR_INVALID_PARAMETER;
    if (!(record.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    keys->clear();
    std::vector<KeyBackend::TreeKey> tree;
    status = record.backend->ReadTree(record.id, &tree);
    if (status != ERROR_SUCCESS)
        return status;

    // A key of the subtree below which the autostart backend is mounted (the
    // Run key in the user's store) shows that backend's key instead, with
    // nothing of the store below it, as opening it would.
    std::vector<std::string> path = record.path; // names from the root to the key in hand
    std::size_t skipBelow = 0;                   // while nonzero: skip keys deeper than this
    keys->reserve(tree.size());
    auto add = [keys](KeyBackend::TreeKey& k, std::size_t depth) {
        k.depth = depth;
        keys->push_back(std::move(k));
    };
    for (KeyBackend::TreeKey& k : tree) {
        if (skipBelow != 0 && k.depth > skipBelow)
            continue;
        skipBelow = 0;
        // The key read from is its backend's own; a key below it is the Run
        // key when it stands at the Run key's path.
        const std::size_t absolute = record.path.size() + k.depth;
        bool mounted = false;
        if (record.userRoot && k.depth > 0 && absolute <= kRunKeyDepth) {
            path.resize(absolute);
            path.back() = k.name;
            mounted = absolute == kRunKeyDepth && ReachesRunKey(path);
        }
        if (!mounted) {
            add(k, k.depth);
            continue;
        }
        std::vector<KeyBackend::TreeKey> run;
        status = autostart::Backend()->ReadTree(0, &run);
        if (status != ERROR_SUCCESS)
            return status;
        for (KeyBackend::TreeKey& r : run) {
            if (r.depth == 0)
                r.name = k.name;
            add(r, k.depth + r.depth);
        }
        skipBelow = k.depth;
    }
    return ERROR_SUCCESS;
}

RegBatch::RegBatch(HKEY root) {
    if (!IsRoot(root)) {
        m_begun = ERROR_INVALID_HANDLE;
        return;
    }
    std::shared_ptr<StoreFile> file = RootFile(root);
    m_begun = file->BeginBatch();
    if (m_begun == ERROR_SUCCESS)
        m_file = std::move(file);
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

void RegCloseStoresForExit() {
    StoreFile::CloseAllForExit();
}
