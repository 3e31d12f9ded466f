// The settings store on SQLite. One database file per root holds a tree of keys and the values
// of each key:
//   keys(id, parent, name, lname)            parent 0 is the root itself
//   vals(id, key, name, lname, kind, data)   data: TEXT (strings), INTEGER (numbers), BLOB
// `lname` is the case-folded name; names are looked up and kept unique by it, so "Module" and
// "module" are one key while the stored name keeps the case it was created with.
//
// Every call opens its own connection and closes it again, so the store keeps no state between
// calls and any thread may use it. Each write runs in one IMMEDIATE transaction, and a call
// that finds the database busy retries for up to ten seconds: two programs writing at once
// wait for each other instead of failing, and a reader never sees half of a write.
//
// Both stores keep SQLite's rollback journal rather than WAL. With a connection per call, WAL
// either copies its log back into the database at every close or, left to grow, makes every
// first reader rebuild its index: reads (the log reads its switch at every line) became several
// times slower. And a WAL database can only be read by someone who may create its -shm file
// beside it, while users who may not write the machine-wide store must still read it.

#include "platform/RegistryStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <memory>
#include <system_error>

#include "platform/Errors.h"
#include "platform/SystemPaths.h"
#include "platform/Utf16.h"

namespace quorvel {

std::string RootName(RegRoot root) {
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string KeyDisplayName(RegRoot root, std::string_view key) {
    while (!key.empty() && key.back() == '\\') {
        key.remove_suffix(1);
    }
    std::string name = RootName(root);
    if (!key.empty()) {
        name += '\\';
        name += key;
    }
    return name;
}

namespace {

constexpr int kBusyTimeoutMs = 10000;

// While another program holds the database, retry every millisecond for up to ten seconds.
// SQLite's own handler backs off to sleeps of 100 ms; a program writing in a loop then takes
// the database again in the short gap between two of its writes every time, and the waiting
// one runs into its timeout although the database was free many times.
int RetryWhileBusy(void* /*unused*/, int attempt) {
    if (attempt >= kBusyTimeoutMs) {
        return 0;
    }
    ::usleep(1000);
    return 1;
}

// Raised inside this file whenever SQLite or the file system refuses; turned into the
// system's error (writes) or into "nothing there" (reads) at the public boundary.
struct StoreFailure {};

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// ---- Case folding -------------------------------------------------------------------------

// The C.UTF-8 locale of the C library knows the Unicode lower-case mapping. It is created once
// and used through the *_l functions, which leaves the process's global locale alone.
locale_t FoldLocale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

char32_t FoldCodePoint(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    }
    if (const locale_t loc = FoldLocale()) {
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
    }
    // Without the Unicode locale: Latin-1 capitals at least (umlauts among them).
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) {
        return cp + 32;
    }
    return cp;
}

// Lower-cases UTF-8 text code point by code point; bytes that are no valid UTF-8 stay as they are.
std::string FoldCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
        bool valid = length != 0 && pos + length <= text.size();
        char32_t cp = length == 1   ? lead
                      : length == 2 ? (lead & 0x1F)
                      : length == 3 ? (lead & 0x0F)
                                    : (lead & 0x07);
        for (std::size_t i = 1; valid && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[pos + i]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!valid) {
            out += text[pos];
            ++pos;
            continue;
        }
        AppendUtf8(out, FoldCodePoint(cp));
        pos += length;
    }
    return out;
}

// ---- Key paths ----------------------------------------------------------------------------

// "Software\Tarnwick\" -> {"Software", "Tarnwick"}. Empty parts (a leading, trailing or
// doubled backslash) name nothing and are skipped.
std::vector<std::string_view> SplitKey(std::string_view key) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('\\', start);
        if (end == std::string_view::npos) {
            end = key.size();
        }
        if (end > start) {
            parts.push_back(key.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

[[noreturn]] void ThrowWriteError(RegRoot root, std::string_view key) {
    throw RegistryError("Der Registry-Schl\xC3\xBC"
                        "ssel " +
                        KeyDisplayName(root, key) +
                        " konnte nicht zum Schreiben ge\xC3\xB6"
                        "ffnet werden.");
}

// ---- Files and folders --------------------------------------------------------------------

struct StoreModes {
    mode_t folder;
    mode_t file;
};

// The per-user store holds the proxy password: only its owner may read it. The machine-wide
// store is readable by all and writable by its owner (root) only.
StoreModes ModesFor(RegRoot root) {
    return root == RegRoot::CurrentUser ? StoreModes{0700, 0600} : StoreModes{0755, 0644};
}

void EnsureFolder(const std::filesystem::path& folder, mode_t mode) {
    std::error_code ec;
    if (folder.empty() || std::filesystem::is_directory(folder, ec)) {
        return;
    }
    EnsureFolder(folder.parent_path(), mode);
    if (::mkdir(folder.c_str(), mode) != 0) {
        if (errno == EEXIST && std::filesystem::is_directory(folder, ec)) {
            return; // another process was quicker
        }
        throw StoreFailure{};
    }
    ::chmod(folder.c_str(), mode); // exact mode, whatever the umask
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Creates the database file with its mode before SQLite opens it (SQLite would create it with
// the umask's mode); SQLite gives its journal file the mode of the database file.
void EnsureFile(const std::filesystem::path& file, mode_t mode) {
    FdCloser created{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode)};
    if (created.fd >= 0) {
        ::fchmod(created.fd, mode);
        return;
    }
    if (errno != EEXIST) {
        throw StoreFailure{};
    }
}

// ---- Connection ---------------------------------------------------------------------------

class Connection {
public:
    explicit Connection(DbHandle db) : db_(std::move(db)) {}

    // For reading: nothing is created; nullopt when there is no database file. Opened for
    // writing where the file allows it (read-only otherwise), because a program that died in
    // the middle of a write leaves a journal that only a writing connection can roll back; a
    // read-only one would read defaults until the next write.
    static std::optional<Connection> OpenForRead(const std::filesystem::path& file) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            return std::nullopt;
        }
        sqlite3* raw = nullptr;
        const int rc =
            sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        DbHandle db(raw);
        if (rc != SQLITE_OK) {
            return std::nullopt;
        }
        sqlite3_busy_handler(db.get(), RetryWhileBusy, nullptr);
        return Connection(std::move(db));
    }

    // For writing: creates folder and file with the root's modes and makes sure the database
    // uses the rollback journal. Throws StoreFailure.
    static Connection OpenForWrite(RegRoot root, const std::filesystem::path& file) {
        const StoreModes modes = ModesFor(root);
        EnsureFolder(file.parent_path(), modes.folder);
        EnsureFile(file, modes.file);
        sqlite3* raw = nullptr;
        const int rc =
            sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        DbHandle db(raw);
        if (rc != SQLITE_OK) {
            throw StoreFailure{};
        }
        if (sqlite3_db_readonly(db.get(), "main") == 1) {
            throw StoreFailure{}; // the file is there but not ours to write
        }
        sqlite3_busy_handler(db.get(), RetryWhileBusy, nullptr);
        Connection connection(std::move(db));
        connection.UseJournalMode("delete");
        return connection;
    }

    StmtHandle Prepare(const char* sql) const {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            throw StoreFailure{};
        }
        return StmtHandle(raw);
    }

    void Exec(const char* sql) const {
        if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw StoreFailure{};
        }
    }

    void CreateSchema() const {
        Exec("CREATE TABLE IF NOT EXISTS keys("
             " id INTEGER PRIMARY KEY,"
             " parent INTEGER NOT NULL,"
             " name TEXT NOT NULL,"
             " lname TEXT NOT NULL,"
             " UNIQUE(parent, lname));"
             "CREATE TABLE IF NOT EXISTS vals("
             " id INTEGER PRIMARY KEY,"
             " key INTEGER NOT NULL,"
             " name TEXT NOT NULL,"
             " lname TEXT NOT NULL,"
             " kind INTEGER NOT NULL,"
             " data,"
             " UNIQUE(key, lname));");
    }

    sqlite3* Raw() const { return db_.get(); }

private:
    void UseJournalMode(std::string_view wanted) const {
        StmtHandle query = Prepare("PRAGMA journal_mode");
        if (sqlite3_step(query.get()) != SQLITE_ROW) {
            throw StoreFailure{}; // not a database, or unreadable
        }
        const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0));
        if (mode != nullptr && std::string_view(mode) == wanted) {
            return;
        }
        query.reset();
        // Switching needs the database to itself; when another program holds it the switch
        // waits for the busy timeout. Should it still fail, either journal keeps writes whole.
        const std::string pragma = "PRAGMA journal_mode=" + std::string(wanted);
        sqlite3_exec(db_.get(), pragma.c_str(), nullptr, nullptr, nullptr);
    }

    DbHandle db_;
};

// Runs `work` inside a transaction on `db`; rolls back when `work` throws.
template <typename Work> void InTransaction(const Connection& db, const char* begin, Work&& work) {
    db.Exec(begin);
    try {
        work();
        db.Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db.Raw(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
    if (sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        throw StoreFailure{};
    }
}

void BindInt(sqlite3_stmt* stmt, int index, sqlite3_int64 value) {
    if (sqlite3_bind_int64(stmt, index, value) != SQLITE_OK) {
        throw StoreFailure{};
    }
}

void StepDone(sqlite3_stmt* stmt) {
    if (sqlite3_step(stmt) != SQLITE_DONE) {
        throw StoreFailure{};
    }
}

std::optional<sqlite3_int64> FindChild(const Connection& db, sqlite3_int64 parent, std::string_view name) {
    StmtHandle stmt = db.Prepare("SELECT id FROM keys WHERE parent = ?1 AND lname = ?2");
    BindInt(stmt.get(), 1, parent);
    BindText(stmt.get(), 2, FoldCase(name));
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) {
        return sqlite3_column_int64(stmt.get(), 0);
    }
    if (rc != SQLITE_DONE) {
        throw StoreFailure{};
    }
    return std::nullopt;
}

// The id of an existing key (0 for the root itself), or nullopt.
std::optional<sqlite3_int64> FindKey(const Connection& db, std::string_view key) {
    sqlite3_int64 id = 0;
    for (const std::string_view part : SplitKey(key)) {
        const auto child = FindChild(db, id, part);
        if (!child) {
            return std::nullopt;
        }
        id = *child;
    }
    return id;
}

// The id of a key, created with all missing parents.
sqlite3_int64 CreateKey(const Connection& db, std::string_view key) {
    sqlite3_int64 id = 0;
    for (const std::string_view part : SplitKey(key)) {
        if (const auto child = FindChild(db, id, part)) {
            id = *child;
            continue;
        }
        StmtHandle insert = db.Prepare("INSERT INTO keys(parent, name, lname) VALUES(?1, ?2, ?3)");
        BindInt(insert.get(), 1, id);
        BindText(insert.get(), 2, part);
        BindText(insert.get(), 3, FoldCase(part));
        StepDone(insert.get());
        id = sqlite3_last_insert_rowid(db.Raw());
    }
    return id;
}

RegValue ReadValueColumns(sqlite3_stmt* stmt, int kindColumn) {
    RegValue value;
    const int kind = sqlite3_column_int(stmt, kindColumn);
    const int dataColumn = kindColumn + 1;
    switch (kind) {
    case static_cast<int>(RegKind::String):
    case static_cast<int>(RegKind::ExpandString): {
        value.kind = static_cast<RegKind>(kind);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, dataColumn));
        value.text.assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, dataColumn)));
        break;
    }
    case static_cast<int>(RegKind::DWord):
        value.kind = RegKind::DWord;
        value.number = static_cast<std::uint32_t>(sqlite3_column_int64(stmt, dataColumn));
        break;
    case static_cast<int>(RegKind::QWord):
        value.kind = RegKind::QWord;
        value.number = static_cast<std::uint64_t>(sqlite3_column_int64(stmt, dataColumn));
        break;
    case static_cast<int>(RegKind::Binary): {
        value.kind = RegKind::Binary;
        const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, dataColumn));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, dataColumn));
        if (blob != nullptr) {
            value.bytes.assign(blob, blob + size);
        }
        break;
    }
    default:
        throw StoreFailure{}; // a kind this store never writes: treat the value as unreadable
    }
    return value;
}

void WriteValue(const Connection& db, sqlite3_int64 keyId, std::string_view name, const RegValue& value) {
    StmtHandle stmt =
        db.Prepare("INSERT INTO vals(key, name, lname, kind, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                   "ON CONFLICT(key, lname) DO UPDATE SET kind = excluded.kind, data = excluded.data");
    BindInt(stmt.get(), 1, keyId);
    BindText(stmt.get(), 2, name);
    BindText(stmt.get(), 3, FoldCase(name));
    BindInt(stmt.get(), 4, static_cast<int>(value.kind));
    int rc = SQLITE_OK;
    switch (value.kind) {
    case RegKind::String:
    case RegKind::ExpandString:
        BindText(stmt.get(), 5, value.text);
        break;
    case RegKind::DWord:
        BindInt(stmt.get(), 5, static_cast<sqlite3_int64>(value.number & 0xFFFFFFFFu));
        break;
    case RegKind::QWord:
        BindInt(stmt.get(), 5, static_cast<sqlite3_int64>(value.number));
        break;
    case RegKind::Binary:
        rc = sqlite3_bind_blob(stmt.get(), 5,
                               value.bytes.empty() ? "" : static_cast<const void*>(value.bytes.data()),
                               static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT);
        break;
    default:
        throw StoreFailure{};
    }
    if (rc != SQLITE_OK) {
        throw StoreFailure{};
    }
    StepDone(stmt.get());
}

bool RemoveValue(const Connection& db, std::string_view key, std::string_view name) {
    const auto keyId = FindKey(db, key);
    if (!keyId) {
        return false;
    }
    StmtHandle stmt = db.Prepare("DELETE FROM vals WHERE key = ?1 AND lname = ?2");
    BindInt(stmt.get(), 1, *keyId);
    BindText(stmt.get(), 2, FoldCase(name));
    StepDone(stmt.get());
    return sqlite3_changes(db.Raw()) > 0;
}

bool RemoveKey(const Connection& db, std::string_view key) {
    const auto keyId = FindKey(db, key);
    if (!keyId) {
        return false;
    }
    if (*keyId == 0) {
        throw StoreFailure{}; // the root itself cannot be deleted
    }
    static constexpr const char* kSubtree = "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT keys.id "
                                            "FROM keys JOIN sub ON keys.parent = sub.id) ";
    const std::string deleteValues =
        std::string(kSubtree) + "DELETE FROM vals WHERE key IN (SELECT id FROM sub)";
    const std::string deleteKeys =
        std::string(kSubtree) + "DELETE FROM keys WHERE id IN (SELECT id FROM sub)";
    for (const std::string& sql : {deleteValues, deleteKeys}) {
        StmtHandle stmt = db.Prepare(sql.c_str());
        BindInt(stmt.get(), 1, *keyId);
        StepDone(stmt.get());
    }
    return true;
}

// Runs a read; any failure (no file, not a database, busy beyond the timeout) reads as nothing.
template <typename Result, typename Work>
Result ReadGuarded(const std::filesystem::path& file, Result nothing, Work&& work) {
    try {
        auto db = Connection::OpenForRead(file);
        if (!db) {
            return nothing;
        }
        Result result = nothing;
        InTransaction(*db, "BEGIN", [&] { result = work(*db); });
        return result;
    } catch (const StoreFailure&) {
        return nothing;
    } catch (const std::bad_alloc&) {
        throw;
    }
}

class SqliteBatch : public RegistryBatch {
public:
    SqliteBatch(RegRoot root, const Connection& db) : root_(root), db_(db) {}

    void CreateKey(std::string_view key) override {
        Guard(key, [&] { quorvel::CreateKey(db_, key); });
    }
    void SetValue(std::string_view key, std::string_view name, const RegValue& value) override {
        Guard(key, [&] { WriteValue(db_, quorvel::CreateKey(db_, key), name, value); });
    }
    bool DeleteValue(std::string_view key, std::string_view name) override {
        bool removed = false;
        Guard(key, [&] { removed = RemoveValue(db_, key, name); });
        return removed;
    }
    bool DeleteKey(std::string_view key) override {
        bool removed = false;
        Guard(key, [&] { removed = RemoveKey(db_, key); });
        return removed;
    }

private:
    template <typename Work> void Guard(std::string_view key, Work&& work) {
        try {
            work();
        } catch (const StoreFailure&) {
            ThrowWriteError(root_, key);
        }
    }

    RegRoot root_;
    const Connection& db_;
};

// Opens the store for writing and runs `body` in one transaction. A failure outside the batch's
// own writes (no folder, no permission, not a database, commit refused) names `errorKey`.
void RunWrite(RegRoot root, const std::filesystem::path& file, std::string_view errorKey,
              const std::function<void(RegistryBatch&)>& body) {
    try {
        const Connection db = Connection::OpenForWrite(root, file);
        InTransaction(db, "BEGIN IMMEDIATE", [&] {
            db.CreateSchema();
            SqliteBatch batch(root, db);
            body(batch);
        });
    } catch (const StoreFailure&) {
        ThrowWriteError(root, errorKey);
    }
}

} // namespace

RegistryStore RegistryStore::ForRoot(RegRoot root) {
    return RegistryStore(root, RegistryDatabaseFile(root));
}

RegistryStore::RegistryStore(RegRoot root, std::filesystem::path databaseFile)
    : root_(root), file_(std::move(databaseFile)) {}

bool RegistryStore::KeyExists(std::string_view key) const {
    return ReadGuarded(file_, false, [&](const Connection& db) { return FindKey(db, key).has_value(); });
}

std::optional<RegValue> RegistryStore::GetValue(std::string_view key, std::string_view name) const {
    return ReadGuarded(
        file_, std::optional<RegValue>{}, [&](const Connection& db) -> std::optional<RegValue> {
            const auto keyId = FindKey(db, key);
            if (!keyId) {
                return std::nullopt;
            }
            StmtHandle stmt = db.Prepare("SELECT kind, data FROM vals WHERE key = ?1 AND lname = ?2");
            BindInt(stmt.get(), 1, *keyId);
            BindText(stmt.get(), 2, FoldCase(name));
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_ROW) {
                return ReadValueColumns(stmt.get(), 0);
            }
            if (rc != SQLITE_DONE) {
                throw StoreFailure{};
            }
            return std::nullopt;
        });
}

std::optional<std::vector<std::string>> RegistryStore::ListSubkeys(std::string_view key) const {
    using Result = std::optional<std::vector<std::string>>;
    return ReadGuarded(file_, Result{}, [&](const Connection& db) -> Result {
        const auto keyId = FindKey(db, key);
        if (!keyId) {
            return std::nullopt;
        }
        StmtHandle stmt = db.Prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY lname, name");
        BindInt(stmt.get(), 1, *keyId);
        std::vector<std::string> names;
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
            names.emplace_back(text ? text : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
        }
        if (rc != SQLITE_DONE) {
            throw StoreFailure{};
        }
        return names;
    });
}

std::optional<std::vector<std::pair<std::string, RegValue>>>
RegistryStore::ListValues(std::string_view key) const {
    using Result = std::optional<std::vector<std::pair<std::string, RegValue>>>;
    return ReadGuarded(file_, Result{}, [&](const Connection& db) -> Result {
        const auto keyId = FindKey(db, key);
        if (!keyId) {
            return std::nullopt;
        }
        // In the order the values were first written, as the registry enumerates them.
        StmtHandle stmt = db.Prepare("SELECT name, kind, data FROM vals WHERE key = ?1 ORDER BY id");
        BindInt(stmt.get(), 1, *keyId);
        std::vector<std::pair<std::string, RegValue>> values;
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
            std::string name(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
            values.emplace_back(std::move(name), ReadValueColumns(stmt.get(), 1));
        }
        if (rc != SQLITE_DONE) {
            throw StoreFailure{};
        }
        return values;
    });
}

void RegistryStore::SetValue(std::string_view key, std::string_view name, const RegValue& value) {
    RunWrite(root_, file_, key, [&](RegistryBatch& batch) { batch.SetValue(key, name, value); });
}

bool RegistryStore::DeleteValue(std::string_view key, std::string_view name) {
    bool removed = false;
    RunWrite(root_, file_, key, [&](RegistryBatch& batch) { removed = batch.DeleteValue(key, name); });
    return removed;
}

bool RegistryStore::DeleteKey(std::string_view key) {
    bool removed = false;
    RunWrite(root_, file_, key, [&](RegistryBatch& batch) { removed = batch.DeleteKey(key); });
    return removed;
}

void RegistryStore::Transact(const std::function<void(RegistryBatch&)>& body) {
    RunWrite(root_, file_, {}, body);
}

} // namespace quorvel
