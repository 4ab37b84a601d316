// KyRegistry: one open key of the registry-like store and the few operations
// the program needs on it: open, create, close and delete keys; read and write
// 32-bit numbers, texts and rectangles; delete values; list subkeys.
//
// Every operation maps onto one call of the store (platform/store/Registry.h)
// and returns true on success, false when the store reports an error; none
// throws. Only EnumSubkeys shows a message (ShowRegistryError) when listing
// fails half-way. Keys are opened with full access; where the store may only
// be read that gives a key for reading, whose writes fail.
//
// The object owns its key: the destructor closes it. One object holds one key
// at a time; opening another closes the one held before.
//
// KyRegistryTransaction groups the changes a thread makes through these objects
// (or the store's calls) into one transaction per store file, for work that
// must reach the store whole or not at all.
#pragma once

#include "General/KyObject.h"
#include "platform/core/WinTypes.h"
#include "platform/store/Registry.h"

#include <optional>
#include <string>
#include <vector>

class KyRegistry : public KyObject {
public:
    // Texts are read through a buffer of this many bytes, the terminating zero
    // included, so the longest text that reads back has one byte less.
    static constexpr DWORD kTextBufferSize = 200;

    // Starts with the given handle (the machine root unless told otherwise);
    // value operations before an OpenKey work on that root.
    explicit KyRegistry(HKEY initial = HKEY_LOCAL_MACHINE);
    ~KyRegistry() override;
    KyRegistry(const KyRegistry&) = delete;
    KyRegistry& operator=(const KyRegistry&) = delete;

    // Records the path, then opens root\subKey; fails when the key does not exist.
    bool OpenKey(HKEY root, const std::string& subKey);
    // Opens root\subKey, creating the missing keys along the path. The path is
    // not recorded.
    bool CreateKey(HKEY root, const std::string& subKey);
    // OpenKey; only if that fails, CreateKey.
    bool OpenOrCreateKey(HKEY root, const std::string& subKey);
    // Closes the held key, if any; afterwards no key is held.
    void CloseKey();
    // Deletes root\subKey (not the held key); a key with subkeys is refused.
    bool DeleteKey(HKEY root, const std::string& subKey);

    bool WriteDWORD(const std::string& name, DWORD value);
    // Stores the text up to its first zero byte, with a terminating zero.
    bool WriteString(const std::string& name, const std::string& value);
    // Reads 4 bytes; the stored type is not examined. A shorter value fills the
    // low bytes and leaves the rest zero; a longer one fails.
    bool ReadDWORD(const std::string& name, DWORD& value);
    // Reads through a kTextBufferSize buffer: a text of 199 bytes reads, one of
    // 200 fails. The text ends at the first zero byte.
    bool ReadString(const std::string& name, std::string& value);
    bool DeleteValue(const std::string& name);
    // The text "left top right bottom" ("%d %d %d %d"). Reading parses up to
    // four numbers in that order; a field that does not parse, and every field
    // after it, keep the values they had. The result is that of ReadString.
    bool ReadRect(const std::string& name, RECT& rect);
    bool WriteRect(const std::string& name, const RECT& rect);

    // Fills names with the names of the held key's subkeys. False with an empty
    // list when the key cannot be asked for their number. When fetching a name
    // fails, shows the registry error box and returns false, keeping the names
    // fetched before.
    bool EnumSubkeys(std::vector<std::string>& names);

    HKEY Handle() const { return m_key; }
    const std::string& KeyPath() const { return m_keyPath; } // the path of the last OpenKey

private:
    HKEY m_key;            // the key the value operations work on; nullptr for none
    std::string m_keyPath; // the subkey path given to the last OpenKey
};

// The changes this thread makes to the store from construction until Commit,
// kept together: one transaction for each of the two store files, the user's
// (HKEY_CURRENT_USER) and the machine's (HKEY_LOCAL_MACHINE). Until the commit,
// other processes read the store as it was before, and other threads of this
// process wait to use a file whose transaction runs. Each change still
// succeeds or fails on its own; a refused one takes back only itself.
//
// A store file that cannot take part is written change by change as without a
// transaction: one that may not be written (the machine store for anyone but
// its owner, a damaged file), whose changes are refused anyway, and one whose
// transaction cannot begin (another writer holds it past the store's wait).
// On a file where this thread already runs a transaction the new one joins
// it: that file's changes are kept or taken back with the one begun first.
// No message box is shown; failures are results.
class KyRegistryTransaction {
public:
    // Begins on the user store, then on the machine store.
    KyRegistryTransaction();
    // Takes back every change that Commit has not kept.
    ~KyRegistryTransaction();
    KyRegistryTransaction(const KyRegistryTransaction&) = delete;
    KyRegistryTransaction& operator=(const KyRegistryTransaction&) = delete;

    // Keeps the changes: the user store's first, then the machine store's.
    // ERROR_SUCCESS when every file that took part kept them; else the failed
    // commit's status: when the user store's fails, the machine store's changes
    // are taken back too (nothing is kept); when the machine store's fails, the
    // user store's stay kept. The transaction is over after the first call; a
    // later one does nothing and gives ERROR_SUCCESS.
    LSTATUS Commit();

private:
    std::optional<RegBatch> m_user;    // the user store's batch while it runs; none if not begun
    std::optional<RegBatch> m_machine; // the machine store's, likewise
};

// Shows a box about a failed store call: its text is "<status> <call>\n<source
// file> <line>", its caption the status code's message text, with the
// information icon and no owner window.
void ShowRegistryError(LSTATUS status, const char* call, const char* sourceFile, unsigned line);
