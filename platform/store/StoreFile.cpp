// The SQLite side of the store: opening and checking a store file, its schema,
// and the key and value operations as single transactions.
#include "platform/store/StoreFile.h"

#include "platform/core/Folders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marks a database as ours (the bytes "CVXR"), so that an unrelated SQLite
// file given as a store is refused instead of being written into.
constexpr int kApplicationId = 0x43565852;
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;

std::atomic<StoreFile::ChangeHook> batchChangeHook{nullptr}; // see SetBatchChangeHook

const char* const kSchema[] = {
    "CREATE TABLE keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER REFERENCES keys(id),"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name))",
    "CREATE TABLE vals("
    " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, name)) WITHOUT ROWID",
    "INSERT INTO keys(id, parent, name) VALUES (1, NULL, '')",
};

// One prepared statement; finalised when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int Prepared() const { return m_rc; }
    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void Bind(int index, const std::string& text) {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void BindBlob(int index, const std::vector<BYTE>& data) {
        // A zero-length blob must still be a blob, not NULL.
        sqlite3_bind_blob(m_stmt, index, data.empty() ? "" : static_cast<const void*>(data.data()),
                          static_cast<int>(data.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return m_rc == SQLITE_OK ? sqlite3_step(m_stmt) : m_rc; }
    std::int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(m_stmt, column);
        const int size = sqlite3_column_bytes(m_stmt, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(size))
                    : std::string();
    }
    std::vector<BYTE> Blob(int column) const {
        const auto* data = static_cast<const BYTE*>(sqlite3_column_blob(m_stmt, column));
        const int size = sqlite3_column_bytes(m_stmt, column);
        return data ? std::vector<BYTE>(data, data + size) : std::vector<BYTE>();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc;
};

int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Runs a statement that yields one integer.
int QueryInt(sqlite3* db, const char* sql, std::int64_t* value) {
    Statement s(db, sql);
    const int rc = s.Step();
    if (rc == SQLITE_ROW) {
        *value = s.Int(0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
}

} // namespace

// One transaction: a write takes the write lock at once (BEGIN IMMEDIATE), so
// that it waits under the busy timeout instead of failing on an upgrade. Rolled
// back unless committed. Inside a batch it is a savepoint of the batch's
// transaction instead: committing releases it into the batch, and a failure
// takes back only the changes made since it began.
class StoreFile::Transaction {
public:
    Transaction(sqlite3* db, bool write, bool nested = false) : m_db(db), m_nested(nested) {
        m_rc = Exec(db, nested ? "SAVEPOINT step" : write ? "BEGIN IMMEDIATE" : "BEGIN");
        m_open = m_rc == SQLITE_OK;
    }
    ~Transaction() {
        if (m_open)
            Exec(m_db, m_nested ? "ROLLBACK TO step; RELEASE step" : "ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    int Begun() const { return m_rc; }
    int Commit() {
        const int rc = Exec(m_db, m_nested ? "RELEASE step" : "COMMIT");
        if (rc == SQLITE_OK)
            m_open = false;
        return rc;
    }

private:
    sqlite3* m_db;
    int m_rc;
    bool m_open;
    bool m_nested; // a savepoint inside a batch
};

namespace {

// The files ForPath has made. Destroyed with the program's statics: closing
// each file then folds its write-ahead log back into the database, which
// readers that may not write the folder rely on; a program that ends without
// destroying them calls CloseAllForExit instead. Open keys hold their file on
// their own.
struct OpenFiles {
    std::mutex lock;                                         // guards files
    std::map<std::string, std::shared_ptr<StoreFile>> files; // by path
};

OpenFiles& Files() {
    static OpenFiles files;
    return files;
}

// Takes every lock of the list, waiting for one only while holding none of
// the others, so that it cannot deadlock with a thread that holds some of them
// and waits for another (a batch on one file that still needs the table or a
// second file to end).
void LockAll(const std::vector<std::mutex*>& locks) {
    std::size_t first = 0;
    for (;;) {
        locks[first]->lock();
        std::size_t failed = locks.size();
        for (std::size_t i = 0; i < locks.size() && failed == locks.size(); ++i) {
            if (i != first && !locks[i]->try_lock())
                failed = i;
        }
        if (failed == locks.size())
            return;
        for (std::size_t i = 0; i < failed; ++i) {
            if (i != first)
                locks[i]->unlock();
        }
        locks[first]->unlock();
        first = failed; // wait for the one that was taken
    }
}

} // namespace

std::shared_ptr<StoreFile> StoreFile::ForPath(const std::string& path, bool machineWide) {
    OpenFiles& open = Files();
    std::lock_guard<std::mutex> hold(open.lock);
    auto& file = open.files[path];
    if (!file)
        file = std::make_shared<StoreFile>(path, machineWide);
    return file;
}

void StoreFile::CloseAllForExit() {
    // The table's lock and every file's, taken together and never given back:
    // a thread that comes to the store after this waits for the end of the
    // process instead of opening a file again.
    OpenFiles& open = Files();
    std::vector<std::shared_ptr<StoreFile>> files;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(open.lock);
            files.clear();
            for (const auto& entry : open.files)
                files.push_back(entry.second);
        }
        std::vector<std::mutex*> locks{&open.lock};
        for (const auto& file : files) {
            if (!file->InBatch()) // a batch of this thread holds its file already
                locks.push_back(&file->m_lock);
        }
        LockAll(locks);
        if (open.files.size() == files.size()) // files are never taken out of the table
            break;
        for (std::mutex* lock : locks) // a file was made meanwhile: once more with it
            lock->unlock();
    }
    for (const auto& file : files) {
        if (file->InBatch()) {
            file->m_batch.reset(); // rolls the batch back; m_lock stays held
            file->m_batchThread = std::thread::id();
            file->m_batchLock.release();
        }
        file->CloseDatabase();
        file->m_state = State::Closed;
    }
}

StoreFile::StoreFile(std::string path, bool machineWide)
    : m_path(std::move(path)), m_machineWide(machineWide) {}

StoreFile::~StoreFile() {
    CloseDatabase();
}

void StoreFile::CloseDatabase() {
    // A connection inherited through fork belongs to the parent: closing it here
    // could disturb the parent's locks, so the child only forgets it.
    if (m_db && m_pid == getpid())
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_immutable = false;
}

void StoreFile::MarkBroken(std::string reason) {
    std::replace(reason.begin(), reason.end(), '\n', ' '); // one line, whatever the library said
    // The connection is closed by the next EnsureOpen: statements and the
    // transaction of the failing operation still refer to it.
    m_state = State::Broken;
    std::fprintf(stderr,
                 "Corvex: the store file \"%s\" cannot be used (%s); it is left unchanged.\n",
                 m_path.c_str(), reason.c_str());
    std::fflush(stderr);
}

LSTATUS StoreFile::Fail(int sqliteCode) {
    switch (sqliteCode & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        MarkBroken(sqlite3_errstr(sqliteCode));
        return ERROR_BADDB;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
        return ERROR_OUTOFMEMORY;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

LSTATUS StoreFile::RowResult(int stepCode, LSTATUS none) {
    if (stepCode == SQLITE_ROW)
        return ERROR_SUCCESS;
    return stepCode == SQLITE_DONE ? none : Fail(stepCode);
}

LSTATUS StoreFile::EnsureOpen() {
    if (m_pid != getpid()) {
        CloseDatabase();
        if (m_state == State::Open)
            m_state = State::Closed;
        m_pid = getpid();
    }
    switch (m_state) {
    case State::Broken:
        CloseDatabase();
        return ERROR_BADDB;
    case State::Open:
        // An unchanging view is only right while nobody writes; once a writer has
        // made the WAL file, read through the normal way again.
        if (!m_immutable || !PathExists(m_path + "-wal"))
            return ERROR_SUCCESS;
        CloseDatabase();
        m_state = State::Closed;
        break;
    case State::Absent:
    case State::Closed:
        break;
    }
    // While another process makes a new store, switching it to WAL mode can be
    // refused at once instead of waiting; try again for as long as the busy
    // timeout would have waited.
    LSTATUS status = OpenDatabase();
    for (int waited = 0; status == ERROR_BUSY && waited < kBusyTimeoutMs; waited += 20) {
        usleep(20 * 1000);
        status = OpenDatabase();
    }
    return status;
}

LSTATUS StoreFile::OpenDatabase() {
    const mode_t fileMode = m_machineWide ? 0644 : 0600;
    if (!PathExists(m_path)) {
        MakeFolders(ParentFolder(m_path), m_machineWide ? 0755 : 0700);
        const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
        if (fd >= 0) {
            // The WAL and index files take this mode from the database file.
            fchmod(fd, fileMode);
            close(fd);
        } else if (errno != EEXIST) {
            // Nobody has made this store and we may not: it holds nothing.
            m_state = State::Absent;
            return ERROR_SUCCESS;
        }
    }
    if (access(m_path.c_str(), R_OK) != 0)
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;

    int rc = sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        CloseDatabase();
        return Fail(rc);
    }
    m_readOnly = sqlite3_db_readonly(m_db, "main") == 1;
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);

    bool empty = false;
    const LSTATUS status = Validate(&empty);
    if (status != ERROR_SUCCESS) {
        CloseDatabase();
        return status;
    }
    if (empty && m_readOnly) {
        CloseDatabase();
        m_state = State::Absent;
        return ERROR_SUCCESS;
    }
    if (!m_readOnly) {
        rc = Exec(m_db, "PRAGMA journal_mode=WAL");
        if (rc == SQLITE_OK) {
            // Keep the WAL and index files when the last writer closes: readers
            // that may not create files in the store's folder need them to read.
            // The size limit makes the last writer empty the kept WAL file.
            int persist = 1;
            sqlite3_file_control(m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
            rc = Exec(m_db, "PRAGMA journal_size_limit=1048576; PRAGMA foreign_keys=ON");
        }
        if (rc != SQLITE_OK) {
            const LSTATUS failed = Fail(rc);
            CloseDatabase();
            return failed;
        }
        if (empty) {
            const LSTATUS made = Initialise();
            if (made != ERROR_SUCCESS) {
                CloseDatabase();
                return made;
            }
        }
    }
    m_state = State::Open;
    return ERROR_SUCCESS;
}

LSTATUS StoreFile::Validate(bool* empty) {
    std::int64_t appId = 0;
    int rc = QueryInt(m_db, "PRAGMA application_id", &appId);
    if (rc != SQLITE_OK && m_readOnly && !m_immutable && !PathExists(m_path + "-wal")) {
        // A WAL database needs its index file, which a reader that may not
        // create files in the folder cannot make. With no WAL file nobody is
        // writing and everything is in the main file: read it as unchanging.
        CloseDatabase();
        std::string uri = "file:";
        for (const char c : m_path) {
            // Characters that mean something in a URI are written as %XX.
            static const char hex[] = "0123456789ABCDEF";
            if (c == '%' || c == '?' || c == '#')
                uri += {'%', hex[(c >> 4) & 15], hex[c & 15]};
            else
                uri += c;
        }
        uri += "?mode=ro&immutable=1";
        rc = sqlite3_open_v2(uri.c_str(), &m_db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
        if (rc != SQLITE_OK)
            return Fail(rc);
        m_immutable = true;
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        rc = QueryInt(m_db, "PRAGMA application_id", &appId);
    }
    if (rc == SQLITE_NOTADB) {
        MarkBroken("it is not a database");
        return ERROR_BADDB;
    }
    if (rc != SQLITE_OK)
        return Fail(rc);

    // The mark and the schema are read in one snapshot: another process may be
    // making a new store's schema, and both change in its one transaction.
    std::int64_t objects = 0;
    {
        Transaction snapshot(m_db, false);
        if (snapshot.Begun() != SQLITE_OK)
            return Fail(snapshot.Begun());
        rc = QueryInt(m_db, "PRAGMA application_id", &appId);
        if (rc == SQLITE_OK)
            rc = QueryInt(m_db, "SELECT count(*) FROM sqlite_master", &objects);
        if (rc == SQLITE_OK)
            rc = snapshot.Commit();
        if (rc != SQLITE_OK)
            return Fail(rc);
    }
    if (objects == 0 && appId == 0) {
        *empty = true;
        return ERROR_SUCCESS;
    }
    if (appId != kApplicationId) {
        MarkBroken("it is a database, but not a Corvex store");
        return ERROR_BADDB;
    }
    Statement check(m_db, "PRAGMA quick_check(1)");
    rc = check.Step();
    if (rc != SQLITE_ROW)
        return Fail(rc);
    if (check.Text(0) != "ok") {
        MarkBroken("it is damaged: " + check.Text(0));
        return ERROR_BADDB;
    }
    *empty = false;
    return ERROR_SUCCESS;
}

LSTATUS StoreFile::Initialise() {
    Transaction txn(m_db, true);
    if (txn.Begun() != SQLITE_OK)
        return Fail(txn.Begun());
    // Another process may have made the schema while we waited for the lock.
    std::int64_t objects = 0;
    int rc = QueryInt(m_db, "SELECT count(*) FROM sqlite_master", &objects);
    if (rc != SQLITE_OK)
        return Fail(rc);
    if (objects == 0) {
        for (const char* sql : kSchema) {
            rc = Exec(m_db, sql);
            if (rc != SQLITE_OK)
                return Fail(rc);
        }
        const std::string pragmas = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                    "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
        rc = Exec(m_db, pragmas.c_str());
        if (rc != SQLITE_OK)
            return Fail(rc);
    }
    rc = txn.Commit();
    return rc == SQLITE_OK ? ERROR_SUCCESS : Fail(rc);
}

std::unique_lock<std::mutex> StoreFile::Hold() {
    if (InBatch())
        return std::unique_lock<std::mutex>();
    return std::unique_lock<std::mutex>(m_lock);
}

LSTATUS StoreFile::Writable(bool* writable) {
    const auto hold = Hold();
    if (InBatch()) {
        *writable = true; // a batch only begins on a store that may be written
        return ERROR_SUCCESS;
    }
    const LSTATUS status = EnsureOpen();
    if (status != ERROR_SUCCESS)
        return status;
    *writable = m_state == State::Open && !m_readOnly;
    return ERROR_SUCCESS;
}

// Inside a transaction: whether the key still exists.
LSTATUS StoreFile::KeyExists(KeyId key) {
    Statement s(m_db, "SELECT 1 FROM keys WHERE id = ?");
    s.Bind(1, key);
    return RowResult(s.Step(), ERROR_KEY_DELETED);
}

// Inside a transaction: walks the path of names from key from.
LSTATUS StoreFile::Resolve(KeyId from, const std::vector<std::string>& path, KeyId* found) {
    KeyId current = from;
    for (const std::string& name : path) {
        Statement s(m_db, "SELECT id FROM keys WHERE parent = ? AND name = ?");
        s.Bind(1, current);
        s.Bind(2, name);
        const LSTATUS status = RowResult(s.Step(), ERROR_FILE_NOT_FOUND);
        if (status != ERROR_SUCCESS)
            return status;
        current = s.Int(0);
    }
    *found = current;
    return ERROR_SUCCESS;
}

void StoreFile::SetBatchChangeHook(ChangeHook hook) {
    batchChangeHook = hook;
}

LSTATUS StoreFile::Operate(bool write, KeyId key, const std::function<LSTATUS()>& absent,
                           const std::function<LSTATUS()>& body) {
    const auto hold = Hold();
    const bool nested = InBatch();
    const LSTATUS status = OperateHeld(write, nested, key, absent, body);
    if (nested && write) {
        if (const ChangeHook hook = batchChangeHook.load())
            hook();
    }
    return status;
}

LSTATUS StoreFile::OperateHeld(bool write, bool nested, KeyId key,
                               const std::function<LSTATUS()>& absent,
                               const std::function<LSTATUS()>& body) {
    // Within a batch the connection must stay as it is: its transaction is open.
    LSTATUS status = nested ? (m_state == State::Open ? ERROR_SUCCESS : ERROR_BADDB) : EnsureOpen();
    if (status != ERROR_SUCCESS)
        return status;
    if (m_state == State::Absent)
        return absent();
    Transaction txn(m_db, write && !m_readOnly, nested);
    if (txn.Begun() != SQLITE_OK)
        return Fail(txn.Begun());
    status = KeyExists(key);
    if (status == ERROR_SUCCESS)
        status = body();
    if (status != ERROR_SUCCESS)
        return status;
    const int rc = txn.Commit();
    return rc == SQLITE_OK ? ERROR_SUCCESS : Fail(rc);
}

LSTATUS StoreFile::FindKey(KeyId from, const std::vector<std::string>& path, KeyId* found) {
    return Operate(
        false, from,
        [&] {
            *found = from;
            return path.empty() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        },
        [&] { return Resolve(from, path, found); });
}

LSTATUS StoreFile::CreateKey(KeyId from, const std::vector<std::string>& path, KeyId* found,
                             bool* created) {
    *created = false;
    return Operate(
        true, from,
        [&] {
            *found = from;
            return path.empty() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
        },
        [&] {
            KeyId current = from;
            for (const std::string& name : path) {
                Statement find(m_db, "SELECT id FROM keys WHERE parent = ? AND name = ?");
                find.Bind(1, current);
                find.Bind(2, name);
                int rc = find.Step();
                if (rc == SQLITE_ROW) {
                    current = find.Int(0);
                    *created = false;
                    continue;
                }
                if (rc != SQLITE_DONE)
                    return Fail(rc);
                // An existing key opens for reading on a read-only store; a new
                // one cannot be made there.
                if (m_readOnly)
                    return ERROR_ACCESS_DENIED;
                Statement insert(m_db, "INSERT INTO keys(parent, name) VALUES (?, ?)");
                insert.Bind(1, current);
                insert.Bind(2, name);
                rc = insert.Step();
                if (rc != SQLITE_DONE)
                    return Fail(rc);
                current = sqlite3_last_insert_rowid(m_db);
                *created = true;
            }
            *found = current;
            return ERROR_SUCCESS;
        });
}

LSTATUS StoreFile::DeleteKey(KeyId from, const std::vector<std::string>& path) {
    return Operate(
        true, from, [&] { return path.empty() ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND; },
        [&] {
            KeyId key = 0;
            LSTATUS status = Resolve(from, path, &key);
            if (status != ERROR_SUCCESS)
                return status;
            if (key == kRootKey || m_readOnly)
                return ERROR_ACCESS_DENIED;
            Statement children(m_db, "SELECT count(*) FROM keys WHERE parent = ?");
            children.Bind(1, key);
            const int rc = children.Step();
            if (rc != SQLITE_ROW)
                return Fail(rc);
            if (children.Int(0) > 0)
                return ERROR_ACCESS_DENIED;
            for (const char* sql :
                 {"DELETE FROM vals WHERE key = ?", "DELETE FROM keys WHERE id = ?"}) {
                Statement s(m_db, sql);
                s.Bind(1, key);
                const int done = s.Step();
                if (done != SQLITE_DONE)
                    return Fail(done);
            }
            return ERROR_SUCCESS;
        });
}

LSTATUS StoreFile::SetValue(KeyId key, const std::string& name, DWORD type,
                            const std::vector<BYTE>& data) {
    return Operate(
        true, key, [] { return ERROR_ACCESS_DENIED; },
        [&] {
            if (m_readOnly)
                return ERROR_ACCESS_DENIED;
            Statement s(m_db, "INSERT INTO vals(key, name, type, data) VALUES (?, ?, ?, ?)"
                              " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type,"
                              " data = excluded.data");
            s.Bind(1, key);
            s.Bind(2, name);
            s.Bind(3, static_cast<std::int64_t>(type));
            s.BindBlob(4, data);
            const int rc = s.Step();
            return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc);
        });
}

LSTATUS StoreFile::QueryValue(KeyId key, const std::string& name, DWORD* type,
                              std::vector<BYTE>* data) {
    return Operate(
        false, key, [] { return ERROR_FILE_NOT_FOUND; },
        [&] {
            Statement s(m_db, "SELECT type, data FROM vals WHERE key = ? AND name = ?");
            s.Bind(1, key);
            s.Bind(2, name);
            const LSTATUS status = RowResult(s.Step(), ERROR_FILE_NOT_FOUND);
            if (status != ERROR_SUCCESS)
                return status;
            *type = static_cast<DWORD>(s.Int(0));
            *data = s.Blob(1);
            return ERROR_SUCCESS;
        });
}

LSTATUS StoreFile::DeleteValue(KeyId key, const std::string& name) {
    return Operate(
        true, key, [] { return ERROR_FILE_NOT_FOUND; },
        [&] {
            Statement s(m_db, m_readOnly
                                  ? "SELECT 1 FROM vals WHERE key = ? AND name = ?"
                                  : "DELETE FROM vals WHERE key = ? AND name = ? RETURNING 1");
            s.Bind(1, key);
            s.Bind(2, name);
            const LSTATUS status = RowResult(s.Step(), ERROR_FILE_NOT_FOUND);
            if (status != ERROR_SUCCESS)
                return status;
            if (m_readOnly)
                return ERROR_ACCESS_DENIED;
            const int rc = s.Step(); // finish the statement before the commit
            return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc);
        });
}

LSTATUS StoreFile::CountItems(KeyId key, DWORD* subkeys, DWORD* values) {
    *subkeys = 0;
    *values = 0;
    return Operate(
        false, key, [] { return ERROR_SUCCESS; },
        [&] {
            DWORD* const counts[2] = {subkeys, values};
            const char* const sql[2] = {"SELECT count(*) FROM keys WHERE parent = ?",
                                        "SELECT count(*) FROM vals WHERE key = ?"};
            for (int i = 0; i < 2; ++i) {
                Statement s(m_db, sql[i]);
                s.Bind(1, key);
                const int rc = s.Step();
                if (rc != SQLITE_ROW)
                    return Fail(rc);
                *counts[i] = static_cast<DWORD>(s.Int(0));
            }
            return ERROR_SUCCESS;
        });
}

LSTATUS StoreFile::SubkeyAt(KeyId key, DWORD index, std::string* name) {
    return Operate(
        false, key, [] { return ERROR_NO_MORE_ITEMS; },
        [&] {
            Statement s(
                m_db, "SELECT name FROM keys WHERE parent = ? ORDER BY name, id LIMIT 1 OFFSET ?");
            s.Bind(1, key);
            s.Bind(2, static_cast<std::int64_t>(index));
            const LSTATUS status = RowResult(s.Step(), ERROR_NO_MORE_ITEMS);
            if (status != ERROR_SUCCESS)
                return status;
            *name = s.Text(0);
            return ERROR_SUCCESS;
        });
}

LSTATUS StoreFile::ValueAt(KeyId key, DWORD index, std::string* name, DWORD* type,
                           std::vector<BYTE>* data) {
    return Operate(
        false, key, [] { return ERROR_NO_MORE_ITEMS; },
        [&] {
            Statement s(m_db, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY name"
                              " LIMIT 1 OFFSET ?");
            s.Bind(1, key);
            s.Bind(2, static_cast<std::int64_t>(index));
            const LSTATUS status = RowResult(s.Step(), ERROR_NO_MORE_ITEMS);
            if (status != ERROR_SUCCESS)
                return status;
            *name = s.Text(0);
            *type = static_cast<DWORD>(s.Int(1));
            *data = s.Blob(2);
            return ERROR_SUCCESS;
        });
}

LSTATUS StoreFile::BeginBatch() {
    if (InBatch())
        return ERROR_INVALID_PARAMETER;
    std::unique_lock<std::mutex> hold(m_lock);
    LSTATUS status = EnsureOpen();
    if (status != ERROR_SUCCESS)
        return status;
    if (m_state != State::Open || m_readOnly)
        return ERROR_ACCESS_DENIED;
    auto txn = std::make_unique<Transaction>(m_db, true);
    if (txn->Begun() != SQLITE_OK)
        return Fail(txn->Begun());
    m_batch = std::move(txn);
    m_batchLock = std::move(hold);
    m_batchThread = std::this_thread::get_id();
    return ERROR_SUCCESS;
}

LSTATUS StoreFile::EndBatch(bool commit) {
    if (!InBatch())
        return ERROR_INVALID_PARAMETER;
    LSTATUS status = ERROR_SUCCESS;
    if (commit && m_state != State::Open) {
        status = ERROR_BADDB; // the file broke during the batch; nothing is kept
    } else if (commit) {
        const int rc = m_batch->Commit();
        if (rc != SQLITE_OK)
            status = Fail(rc);
    }
    m_batch.reset(); // rolls back what was not committed
    m_batchThread = std::thread::id();
    const std::unique_lock<std::mutex> hold = std::move(m_batchLock);
    return status;
}

LSTATUS StoreFile::ReadTree(KeyId key, std::vector<TreeKey>* keys) {
    keys->clear();
    // The subtree's keys, each with its parent; siblings come in name order.
    struct Row {
        KeyId id, parent;
        std::string name;
    };
    std::vector<Row> rows;
    std::map<KeyId, std::vector<TreeValue>> values;
    const LSTATUS status = Operate(
        false, key, [] { return ERROR_SUCCESS; },
        [&] {
            static const char kSubtree[] =
                "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
                " SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) ";
            const std::string keySql = std::string(kSubtree) +
                                       "SELECT keys.id, keys.parent, keys.name FROM keys"
                                       " JOIN sub ON keys.id = sub.id WHERE keys.id <> ?1"
                                       " ORDER BY keys.name, keys.id";
            Statement k(m_db, keySql.c_str());
            k.Bind(1, key);
            int rc;
            while ((rc = k.Step()) == SQLITE_ROW)
                rows.push_back({k.Int(0), k.Int(1), k.Text(2)});
            if (rc != SQLITE_DONE)
                return Fail(rc);
            const std::string valueSql =
                std::string(kSubtree) +
                "SELECT vals.key, vals.name, vals.type, vals.data FROM vals"
                " JOIN sub ON vals.key = sub.id ORDER BY vals.key, vals.name";
            Statement v(m_db, valueSql.c_str());
            v.Bind(1, key);
            while ((rc = v.Step()) == SQLITE_ROW)
                values[v.Int(0)].push_back({v.Text(1), static_cast<DWORD>(v.Int(2)), v.Blob(3)});
            return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc);
        });
    if (status != ERROR_SUCCESS)
        return status;

    // Depth first without recursion: a path may be far deeper than the stack.
    std::map<KeyId, std::vector<std::size_t>> children; // rows of each parent, in name order
    for (std::size_t i = 0; i < rows.size(); ++i)
        children[rows[i].parent].push_back(i);
    auto valuesOf = [&](KeyId id) {
        auto found = values.find(id);
        return found == values.end() ? std::vector<TreeValue>() : std::move(found->second);
    };
    keys->reserve(rows.size() + 1);
    keys->push_back({0, std::string(), valuesOf(key)});
    std::vector<std::pair<KeyId, std::size_t>> stack; // (row to visit, its depth)
    auto pushChildren = [&](KeyId parent, std::size_t depth) {
        auto found = children.find(parent);
        if (found == children.end())
            return;
        for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
            stack.emplace_back(static_cast<KeyId>(*it), depth);
    };
    pushChildren(key, 1);
    while (!stack.empty()) {
        const auto [row, depth] = stack.back();
        stack.pop_back();
        Row& r = rows[static_cast<std::size_t>(row)];
        keys->push_back({depth, std::move(r.name), valuesOf(r.id)});
        pushChildren(r.id, depth + 1);
    }
    return ERROR_SUCCESS;
}
