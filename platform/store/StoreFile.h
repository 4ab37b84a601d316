// One store file: the SQLite database behind one root of the registry-like store.
//
// The file holds a tree of keys (a parent and a name each; names compared
// without letter case) and the named values of each key (a type and bytes).
// Key 1 is the root. Every operation is one transaction (or one step of a
// batch, see BeginBatch), SQL is built only with bound parameters, and the
// database runs in WAL mode with a busy timeout, so that several processes
// read and write one file at once.
//
// Opening is lazy and happens again after a fork. A file that cannot be written
// opens for reading only: reads work, writes fail with ERROR_ACCESS_DENIED. A
// file that does not exist and cannot be created reads as an empty store. A file
// that is not a store, or is damaged, is never written: every operation fails
// with ERROR_BADDB and one line on standard error names the file.
//
// Thread-safe: one lock per file serialises the operations of this process.
// It is the store's backend of the registry functions (KeyBackend.h).
#pragma once

#include "platform/store/KeyBackend.h"
#include "platform/store/StatusCodes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

struct sqlite3;

class StoreFile final : public KeyBackend {
public:
    static constexpr KeyId kRootKey = 1;

    // The one object for this path in this process. A machine-wide store gets a
    // folder that only its owner (root) may write and a file everybody may read;
    // a user's store is private to the user.
    static std::shared_ptr<StoreFile> ForPath(const std::string& path, bool machineWide);

    // For a program that ends without destroying its static objects (_Exit):
    // closes every file ForPath has made, so that each folds its write-ahead
    // log back into the database as it does when the program's statics are
    // destroyed. Operations running on other threads finish first; every
    // later operation on a file, and ForPath, waits until the process ends,
    // so that nothing opens a file again behind the close. A batch this thread
    // runs is taken back. The process must end right after this.
    static void CloseAllForExit();

    StoreFile(std::string path, bool machineWide);
    ~StoreFile() override;
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    const std::string& Path() const { return m_path; }

    // Whether this process may write the file (opening it first if needed).
    // Sets *writable; fails only when the file cannot be used at all.
    LSTATUS Writable(bool* writable) override;

    // The key at the path of names below key from; ERROR_FILE_NOT_FOUND when a
    // key on the way is missing. An empty path names from itself.
    LSTATUS FindKey(KeyId from, const std::vector<std::string>& path, KeyId* found) override;
    // Like FindKey, but creates the missing keys along the path in one
    // transaction. *created tells whether the last key was new.
    LSTATUS CreateKey(KeyId from, const std::vector<std::string>& path, KeyId* found,
                      bool* created) override;
    // Deletes the key at the path below from with its values. Refuses the root
    // and a key that has subkeys (ERROR_ACCESS_DENIED).
    LSTATUS DeleteKey(KeyId from, const std::vector<std::string>& path) override;

    // Values of one key. A key deleted meanwhile gives ERROR_KEY_DELETED.
    LSTATUS SetValue(KeyId key, const std::string& name, DWORD type,
                     const std::vector<BYTE>& data) override;
    LSTATUS QueryValue(KeyId key, const std::string& name, DWORD* type,
                       std::vector<BYTE>* data) override;
    LSTATUS DeleteValue(KeyId key, const std::string& name) override;

    // Counts of subkeys and values; the name of the subkey at an index, in the
    // order of names without letter case (ERROR_NO_MORE_ITEMS past the end);
    // the value at an index in the same order.
    LSTATUS CountItems(KeyId key, DWORD* subkeys, DWORD* values) override;
    LSTATUS SubkeyAt(KeyId key, DWORD index, std::string* name) override;
    LSTATUS ValueAt(KeyId key, DWORD index, std::string* name, DWORD* type,
                    std::vector<BYTE>* data) override;

    // The key and every key below it, read in one transaction: parents before
    // their subkeys, subkeys in the order of SubkeyAt. Time and memory grow
    // with the size of the subtree, not with its depth times its size.
    LSTATUS ReadTree(KeyId key, std::vector<TreeKey>* keys) override;

    // A batch: from BeginBatch until EndBatch, the operations this thread makes
    // on this file run inside one write transaction, each as a savepoint of its
    // own (a failed one takes back only its own changes). EndBatch(true) commits
    // them together, EndBatch(false) takes them all back. Other threads of this
    // process wait for the batch to end. Batches do not nest: a second
    // BeginBatch on the same file gives ERROR_INVALID_PARAMETER. A store that
    // does not exist and cannot be made (or may only be read) gives
    // ERROR_ACCESS_DENIED.
    LSTATUS BeginBatch();
    LSTATUS EndBatch(bool commit);

    // For tests: hook (null for none) is called on a batch's thread after each
    // operation that changes or may change a file inside a batch (making,
    // deleting, setting, whether it succeeds or not), while the batch holds
    // the file; it must not use the store. Process-wide, for every file.
    using ChangeHook = void (*)();
    static void SetBatchChangeHook(ChangeHook hook);

private:
    enum class State { Closed, Open, Absent, Broken };
    class Transaction;

    LSTATUS EnsureOpen();
    LSTATUS OpenDatabase();
    LSTATUS Validate(bool* empty);
    LSTATUS Initialise();
    void CloseDatabase();
    void MarkBroken(std::string reason);
    LSTATUS Fail(int sqliteCode);
    // The result of stepping a query to its one row: ERROR_SUCCESS on a row,
    // none when there is no row, and the error (through Fail) otherwise.
    LSTATUS RowResult(int stepCode, LSTATUS none);
    LSTATUS Resolve(KeyId from, const std::vector<std::string>& path, KeyId* found);
    // Runs one operation on a key as one transaction: opens the file if needed,
    // checks that the key still exists, runs body and commits when it succeeds.
    // On a store that does not exist, absent gives the result instead.
    LSTATUS Operate(bool write, KeyId key, const std::function<LSTATUS()>& absent,
                    const std::function<LSTATUS()>& body);
    // Operate's work once the lock is held; nested inside a batch or not.
    LSTATUS OperateHeld(bool write, bool nested, KeyId key, const std::function<LSTATUS()>& absent,
                        const std::function<LSTATUS()>& body);
    LSTATUS KeyExists(KeyId key);
    // The lock for one operation: none when this thread runs a batch here
    // (it already holds m_lock for the batch's length).
    std::unique_lock<std::mutex> Hold();
    bool InBatch() const { return m_batchThread.load() == std::this_thread::get_id(); }

    const std::string m_path; // the database file
    const bool m_machineWide; // the machine-wide store (folder and file modes)
    std::mutex m_lock;        // serialises this process's use of the connection
    sqlite3* m_db = nullptr;  // the connection while State::Open
    State m_state = State::Closed;
    bool m_readOnly = false;  // the connection may only read
    bool m_immutable = false; // opened as an unchanging file (no WAL index readable)
    pid_t m_pid = 0;          // the process that opened m_db
    std::unique_lock<std::mutex> m_batchLock;   // m_lock, held for a batch's length
    std::atomic<std::thread::id> m_batchThread; // the thread running the batch; none outside one
    std::unique_ptr<Transaction> m_batch;       // the batch's transaction
};
