/*
 * Keeps the lobby's accounts, friendships and number sequences in one SQLite file. Open locks the
 * file, then creates or upgrades the schema, loads and checks the rows and reserves the first
 * numbers in a single transaction; only after that does it switch the journal mode, prepare the
 * write statements and hand the contents to the base class. Later writes use two connections:
 * m_Database for accounts and friendships, m_Reserver for number reservations, each with prepared
 * statements of its own. Both raise sequences through SQL that never lowers a stored value. The
 * lock descriptor outlives both connections, so closing runs in the reverse order of opening.
 */
#include "middleware/client/lobby/store/SqliteLobbyStore.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include "halde/HdDebuggerLog.h"

namespace middleware::client::lobby {

namespace sqlite_detail {

// The schema of version 1: accounts, friendships, sequences. Rows are
// checked when read, so the tables keep only their keys; the limits live in
// one place (DatabaseLobbyStore).
constexpr const char* kCreateSchema =
    "CREATE TABLE schema_version (version INTEGER NOT NULL);"
    "CREATE TABLE lobby_accounts (number INTEGER PRIMARY KEY, salt BLOB NOT NULL, key_hash BLOB NOT NULL,"
    " persona_name TEXT NOT NULL);"
    "CREATE TABLE lobby_friendships (low INTEGER NOT NULL, high INTEGER NOT NULL, PRIMARY KEY (low, high))"
    " WITHOUT ROWID;"
    "CREATE TABLE lobby_sequences (name TEXT PRIMARY KEY, next_unreserved INTEGER NOT NULL) WITHOUT ROWID;";

// Version 2 adds statistics, achievements, boards, entries and shared files
// (SqliteStatsStore). Entries are ranked along lobby_entries_rank; how many
// stand at each order key and in each block of keys is kept beside them, so
// a rank is a sum over blocks and keys instead of a count over entries
// (DatabaseStatsStore). User ids and file handles are stored as their 64
// bits, signed.
constexpr const char* kCreateStatsTables =
    "CREATE TABLE lobby_stats (user_id INTEGER NOT NULL, name TEXT NOT NULL, value INTEGER NOT NULL,"
    " PRIMARY KEY (user_id, name)) WITHOUT ROWID;"
    "CREATE TABLE lobby_achievements (user_id INTEGER NOT NULL, name TEXT NOT NULL, unlocked_ms INTEGER NOT NULL,"
    " PRIMARY KEY (user_id, name)) WITHOUT ROWID;"
    "CREATE TABLE lobby_boards (handle INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, sort INTEGER NOT NULL,"
    " display INTEGER NOT NULL);"
    "CREATE TABLE lobby_entries (board INTEGER NOT NULL, user_id INTEGER NOT NULL, score INTEGER NOT NULL,"
    " order_key INTEGER NOT NULL, update_ms INTEGER NOT NULL, details BLOB NOT NULL, file INTEGER NOT NULL,"
    " PRIMARY KEY (board, user_id)) WITHOUT ROWID;"
    "CREATE INDEX lobby_entries_rank ON lobby_entries (board, order_key, update_ms, user_id);"
    "CREATE INDEX lobby_entries_file ON lobby_entries (file);"
    "CREATE TABLE lobby_files (serial INTEGER PRIMARY KEY, handle INTEGER NOT NULL UNIQUE, owner INTEGER NOT NULL,"
    " name TEXT NOT NULL, created_ms INTEGER NOT NULL, bytes BLOB NOT NULL);"
    "CREATE INDEX lobby_files_owner ON lobby_files (owner, name);"
    "CREATE TABLE lobby_key_counts (board INTEGER NOT NULL, order_key INTEGER NOT NULL, entries INTEGER NOT NULL,"
    " PRIMARY KEY (board, order_key)) WITHOUT ROWID;"
    "CREATE TABLE lobby_block_counts (board INTEGER NOT NULL, block INTEGER NOT NULL, entries INTEGER NOT NULL,"
    " PRIMARY KEY (board, block)) WITHOUT ROWID;";

// Version 3 adds the database's user id tag (LobbyUserId.h) to its schema
// row: drawn when the database is made, 0 for a database made before.
constexpr const char* kAddUserIdTag = "ALTER TABLE schema_version ADD COLUMN user_id_tag INTEGER NOT NULL DEFAULT 0";

// A prepared statement, finalized when the value goes.
class Statement {
public:
    // Prepare is meant to be called once per value: a second call would overwrite the handle
    // without finalizing the first. Copies are forbidden because both would finalize the same
    // statement. Values must also go before their database is closed, since sqlite3_close refuses
    // while a statement is left.
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(m_Statement); }

    bool Prepare(sqlite3* database, const char* sql, std::string& error)
    {
        // The length -1 reads the SQL up to its terminating zero. Only the first statement of the
        // text is compiled, so scripts of several statements go through Execute.
        if (sqlite3_prepare_v2(database, sql, -1, &m_Statement, nullptr) == SQLITE_OK) return true;
        error = sqlite3_errmsg(database);
        return false;
    }
    sqlite3_stmt* Get() const noexcept { return m_Statement; }

private:
    sqlite3_stmt* m_Statement = nullptr;
};

// SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string may go before the
// statement is stepped. Parameter indexes count from 1, while the columns of a result count from
// 0.
bool BindText(sqlite3_stmt* statement, int index, std::string_view text)
{
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
           SQLITE_OK;
}

bool BindBlob(sqlite3_stmt* statement, int index, const std::vector<std::uint8_t>& bytes)
{
    // A zero-length blob is still a blob, not NULL.
    static const std::uint8_t kNothing = 0;
    // SQLite binds NULL when the pointer is null, which an empty vector's data() may be, and the
    // NOT NULL columns would refuse that. The pointer to kNothing with length 0 stores an empty
    // blob instead.
    return sqlite3_bind_blob64(statement, index, bytes.empty() ? &kNothing : bytes.data(), bytes.size(),
                               SQLITE_TRANSIENT) == SQLITE_OK;
}

// Runs SQL of ours without values (transaction control, the schema, pragmas).
bool Execute(sqlite3* database, const char* sql, std::string& error)
{
    char* message = nullptr;
    // sqlite3_exec runs the statements of the text one after another and stops at the first that
    // fails, leaving the earlier ones done. The schema scripts therefore need a transaction around
    // them. The message is SQLite's own allocation and is freed here; freeing null does nothing.
    if (sqlite3_exec(database, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message != nullptr ? message : sqlite3_errmsg(database);
    sqlite3_free(message);
    return false;
}

// Reads a column that must hold an integer in first..last.
bool ReadNumber(sqlite3_stmt* statement, int column, std::int64_t first, std::int64_t last, const char* what,
                std::int64_t& value, std::string& error)
{
    // SQLite does not hold a column to its declared type, and sqlite3_column_int64 would quietly
    // convert a text to a number, so the stored type is checked first.
    if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) {
        error = std::string(what) + " is not an integer";
        return false;
    }
    value = sqlite3_column_int64(statement, column);
    // Both ends are allowed. The callers rely on this check before they cast to a narrower type:
    // with 1..UINT32_MAX, a stored 4294967296 is refused here instead of becoming account 0.
    if (value < first || value > last) {
        error = std::string(what) + " is " + std::to_string(value) + ", outside " + std::to_string(first) + ".." +
                std::to_string(last);
        return false;
    }
    return true;
}

bool ReadBlob(sqlite3_stmt* statement, int column, const std::string& what, std::vector<std::uint8_t>& bytes,
              std::string& error)
{
    // The type has to be read before the value, as column calls may convert the value in place.
    if (sqlite3_column_type(statement, column) != SQLITE_BLOB) {
        error = what + " is not a blob";
        return false;
    }
    // For an empty blob SQLite returns a null pointer with length 0, which gives an empty vector.
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
    bytes.assign(data, data + sqlite3_column_bytes(statement, column));
    return true;
}

bool ReadText(sqlite3_stmt* statement, int column, const std::string& what, std::string& text, std::string& error)
{
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT) {
        error = what + " is not text";
        return false;
    }
    // The text is fetched before its length: sqlite3_column_text may convert the value, and the
    // byte count then belongs to the converted form. Taking the count, not the terminating zero,
    // keeps zeros inside the text.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    text.assign(data, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    return true;
}

// Steps a query to its next row: SQLITE_ROW, SQLITE_DONE, or an error with
// the reason in error.
int Step(sqlite3* database, sqlite3_stmt* statement, std::string& error)
{
    const int result = sqlite3_step(statement);
    // error is written only on failure, so callers may preset it or keep an earlier reason across
    // good steps.
    if (result != SQLITE_ROW && result != SQLITE_DONE) error = sqlite3_errmsg(database);
    return result;
}

bool HasTable(sqlite3* database, const char* name, bool& present, std::string& error)
{
    Statement query;
    if (!query.Prepare(database, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?1", error) ||
        !BindText(query.Get(), 1, name)) {
        return false;
    }
    // A count gives one row even when nothing matches, so anything but a row is a failure.
    if (Step(database, query.Get(), error) != SQLITE_ROW) return false;
    present = sqlite3_column_int64(query.Get(), 0) != 0;
    return true;
}

// Creates the schema in an empty database, with a tag of its own, or checks
// the stored version and upgrades an older one.
bool EnsureSchemaInTransaction(sqlite3* database, std::string& error)
{
    // Expects the caller to have a transaction open: it runs several scripts, and only a rollback
    // can undo them when a later one fails. A missing schema_version table is what marks the
    // database as new.
    bool present = false;
    if (!HasTable(database, "schema_version", present, error)) return false;
    if (!present) {
        std::uint32_t tag = 0;
        Statement insert;
        // A new database goes through the same ALTER as an upgraded one, so both end with the same
        // columns. The insert is prepared last because SQLite compiles against the tables as they
        // stand, and user_id_tag exists only after the ALTER.
        if (!DatabaseLobbyStore::DrawUserIdTag(tag, error) || !Execute(database, kCreateSchema, error) ||
            !Execute(database, kCreateStatsTables, error) || !Execute(database, kAddUserIdTag, error) ||
            !insert.Prepare(database, "INSERT INTO schema_version (version, user_id_tag) VALUES (?1, ?2)", error)) {
            return false;
        }
        sqlite3_bind_int(insert.Get(), 1, SqliteLobbyStore::kSchemaVersion);
        sqlite3_bind_int64(insert.Get(), 2, tag);
        return Step(database, insert.Get(), error) == SQLITE_DONE;
    }
    Statement query;
    if (!query.Prepare(database, "SELECT version FROM schema_version", error)) return false;
    std::int64_t version = 0;
    int rows = 0;
    // Reads on after the first row so that a second one is noticed: with two rows it would be open
    // which version holds.
    for (int step; (step = Step(database, query.Get(), error)) != SQLITE_DONE; ++rows) {
        if (step != SQLITE_ROW) return false;
        if (!ReadNumber(query.Get(), 0, 1, INT32_MAX, "the schema version", version, error)) return false;
    }
    if (rows != 1) {
        error = "schema_version has " + std::to_string(rows) + " rows instead of 1";
        return false;
    }
    // A newer schema may hold things this code would misread or damage, so it is refused before
    // anything is changed.
    if (version > SqliteLobbyStore::kSchemaVersion) {
        error = "its schema version " + std::to_string(version) + " is newer than this program's (" +
                std::to_string(SqliteLobbyStore::kSchemaVersion) + ")";
        return false;
    }
    // Below this line the version is older. Version 1 runs the statistics script, then the ALTER,
    // then the UPDATE; version 2 skips the script, whose tables it already has. The UPDATE writes
    // a literal 3, so raising kSchemaVersion needs a further step here, or an upgraded file would
    // keep version 3 and go through the ALTER again at the next open.
    if (version == SqliteLobbyStore::kSchemaVersion) return true;
    // Version 1 to 2: the statistics tables; 2 to 3: the tag, 0, so that the
    // database goes on issuing the ids it issued.
    return (version != 1 || Execute(database, kCreateStatsTables, error)) && Execute(database, kAddUserIdTag, error) &&
           Execute(database, "UPDATE schema_version SET version = 3", error);
}

bool LoadUserIdTag(sqlite3* database, LobbyStoreContents& contents, std::string& error)
{
    Statement query;
    if (!query.Prepare(database, "SELECT user_id_tag FROM schema_version", error)) return false;
    if (Step(database, query.Get(), error) != SQLITE_ROW) return false;
    std::int64_t tag = 0;
    // 0 is allowed, as upgraded databases carry it. The column exists only after
    // EnsureSchemaInTransaction, so this load has to follow it.
    if (!ReadNumber(query.Get(), 0, 0, kMaxUserIdTag, "the user id tag", tag, error)) return false;
    contents.m_UserIdTag = static_cast<std::uint32_t>(tag);
    return true;
}

bool LoadAccounts(sqlite3* database, LobbyStoreContents& contents, std::string& error)
{
    Statement query;
    if (!query.Prepare(database,
                       "SELECT number, salt, key_hash, persona_name FROM lobby_accounts ORDER BY number", error)) {
        return false;
    }
    for (int step; (step = Step(database, query.Get(), error)) != SQLITE_DONE;) {
        if (step != SQLITE_ROW) return false;
        std::int64_t number = 0;
        // Checked to fit 32 bits before the cast below; 0 is no account number.
        if (!ReadNumber(query.Get(), 0, 1, UINT32_MAX, "an account number", number, error)) return false;
        LobbyAccount account;
        account.m_AccountNumber = static_cast<std::uint32_t>(number);
        const std::string what = "account " + std::to_string(number) + ": its ";
        if (!ReadBlob(query.Get(), 1, what + "salt", account.m_Salt, error) ||
            !ReadBlob(query.Get(), 2, what + "key hash", account.m_KeyHash, error) ||
            !ReadText(query.Get(), 3, what + "persona name", account.m_PersonaName, error)) {
            return false;
        }
        contents.m_Accounts.push_back(std::move(account));
    }
    return true;
}

bool LoadFriendships(sqlite3* database, LobbyStoreContents& contents, std::string& error)
{
    Statement query;
    if (!query.Prepare(database, "SELECT low, high FROM lobby_friendships ORDER BY low, high", error)) return false;
    for (int step; (step = Step(database, query.Get(), error)) != SQLITE_DONE;) {
        if (step != SQLITE_ROW) return false;
        std::int64_t low = 0;
        std::int64_t high = 0;
        // Only the range of each number is checked here; rows that make no sense together are left
        // to DatabaseLobbyStore::CheckContents, which runs after the loads.
        if (!ReadNumber(query.Get(), 0, 1, UINT32_MAX, "a friendship's account number", low, error) ||
            !ReadNumber(query.Get(), 1, 1, UINT32_MAX, "a friendship's account number", high, error)) {
            return false;
        }
        contents.m_Friendships.emplace_back(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high));
    }
    return true;
}

bool LoadSequences(sqlite3* database, LobbyStoreContents& contents, std::string& error)
{
    Statement query;
    if (!query.Prepare(database, "SELECT name, next_unreserved FROM lobby_sequences", error)) return false;
    // A new database has no rows here, and the numbers in contents then keep their initial values.
    for (int step; (step = Step(database, query.Get(), error)) != SQLITE_DONE;) {
        if (step != SQLITE_ROW) return false;
        std::string name;
        std::int64_t next = 0;
        if (!ReadText(query.Get(), 0, "a sequence's name", name, error) ||
            !ReadNumber(query.Get(), 1, 1, static_cast<std::int64_t>(DatabaseLobbyStore::kNumberEnd),
                        "a sequence's value", next, error)) {
            return false;
        }
        if (name == DatabaseLobbyStore::kAccountSequence) {
            contents.m_NextAccountNumber = static_cast<std::uint64_t>(next);
        } else if (name == DatabaseLobbyStore::kLobbySequence) {
            contents.m_NextLobbyNumber = static_cast<std::uint64_t>(next);
        } else {
            // A sequence this code does not know fails the open, so its numbers are not silently
            // passed over.
            error = "lobby_sequences holds an unknown sequence";
            return false;
        }
    }
    return true;
}

// Sets up a store's file inside one transaction: the schema, the rows read
// and checked, the first blocks of numbers reserved. Nothing is left changed
// when it fails.
bool PrepareContents(sqlite3* database, LobbyStoreContents& contents, std::uint64_t& accountCeiling,
                     std::uint64_t& lobbyCeiling, std::string& error)
{
    // IMMEDIATE takes SQLite's write lock at the start, so no other connection can write between
    // the rows read here and the ceilings stored from them. If it fails there is no transaction to
    // roll back.
    if (!Execute(database, "BEGIN IMMEDIATE", error)) return false;
    Statement raise;
    // The order matters: the loads need the upgraded tables, CheckContents needs the loaded rows,
    // and raise compiles only once lobby_sequences exists. The first failure ends the chain with
    // its reason in error.
    const bool prepared =
        EnsureSchemaInTransaction(database, error) && LoadUserIdTag(database, contents, error) &&
        LoadAccounts(database, contents, error) &&
        LoadFriendships(database, contents, error) && LoadSequences(database, contents, error) &&
        DatabaseLobbyStore::CheckContents(contents, error) &&
        raise.Prepare(database, "INSERT INTO lobby_sequences (name, next_unreserved) VALUES (?1, ?2)"
                      " ON CONFLICT (name) DO UPDATE SET next_unreserved = excluded.next_unreserved", error);
    if (prepared) {
        // The ceilings are worked out from checked contents only. The statement stores them
        // outright, without max, because the same transaction has read the values they replace.
        accountCeiling = DatabaseLobbyStore::GetOpeningAccountCeiling(contents);
        lobbyCeiling = DatabaseLobbyStore::GetOpeningLobbyCeiling(contents);
    }
    bool reserved = prepared;
    for (const auto& [name, ceiling] : {std::pair{DatabaseLobbyStore::kAccountSequence, accountCeiling},
                                        std::pair{DatabaseLobbyStore::kLobbySequence, lobbyCeiling}}) {
        if (!reserved) break;
        // A statement that has been stepped refuses new values until it is reset; on the first
        // pass the reset does nothing.
        sqlite3_reset(raise.Get());
        reserved = BindText(raise.Get(), 1, name) &&
                   sqlite3_bind_int64(raise.Get(), 2, static_cast<std::int64_t>(ceiling)) == SQLITE_OK &&
                   Step(database, raise.Get(), error) == SQLITE_DONE;
    }
    std::string ignored;
    if (!reserved || !Execute(database, "COMMIT", error)) {
        // Also runs after a failed COMMIT, which can leave the transaction open. Its own fault
        // goes to ignored, because SQLite may have rolled back by itself already and error must
        // keep the first reason.
        Execute(database, "ROLLBACK", ignored);
        return false;
    }
    return true;
}

// Opens the file (creating it, owner-only, when missing) and takes its
// exclusive lock; -1 with the reason in error. The lock is an flock on the
// file itself, apart from SQLite's own locks, so it also refuses a second
// store in the same process. The descriptor must stay open until SQLite has
// closed the file: closing any descriptor of a file drops the process's
// POSIX locks on it, SQLite's among them.
int OpenLockedFile(const std::string& path, bool& created, std::string& error)
{
    created = false;
    // O_EXCL tells a file made here from one that was there: only the first sets created, which
    // lets Open delete the file again if the setup fails. An existing file is opened as it is and
    // keeps its permissions.
    int file = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file >= 0) {
        created = true;
    } else if (errno == EEXIST) {
        file = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (file < 0) {
        error = std::string("cannot open the file (") + std::strerror(errno) + ")";
        return -1;
    }
    // LOCK_NB refuses at once instead of waiting for the other holder to finish.
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first, because building the message may change it.
        const int fault = errno;
        error = fault == EWOULDBLOCK ? "another lobby service has it open"
                                     : std::string("cannot lock the file (") + std::strerror(fault) + ")";
        close(file);
        return -1;
    }
    return file;
}

// Switches the file to a write-ahead log, so that readers never wait for the
// writer; outside any transaction, where the journal mode cannot change. A
// file system without the shared memory it needs keeps the rollback journal.
void EnableWriteAheadLog(sqlite3* database, const std::string& path)
{
    Statement wal;
    std::string fault = "the journal mode stayed";
    if (!wal.Prepare(database, "PRAGMA journal_mode = WAL", fault) || Step(database, wal.Get(), fault) != SQLITE_ROW ||
        std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(wal.Get(), 0)), "wal") != 0) {
        halde::DebugLogPrintf("> SqliteLobbyStore: database %s: no write-ahead log (%s); using the rollback journal\n",
                              path.c_str(), fault.c_str());
    }
    // A commit is synced before it counts as stored.
    if (!Execute(database, "PRAGMA synchronous = FULL", fault)) {
        halde::DebugLogPrintf("> SqliteLobbyStore: database %s: synchronous = FULL refused (%s)\n", path.c_str(),
                              fault.c_str());
    }
}

} // namespace sqlite_detail

using namespace sqlite_detail;

bool EnsureSqliteLobbySchema(sqlite3* database, std::string& error)
{
    // Opens no transaction of its own: the caller has to hold one, and to roll it back on false.
    return EnsureSchemaInTransaction(database, error);
}

std::unique_ptr<SqliteLobbyStore> SqliteLobbyStore::Open(const std::string& path, std::string& error)
{
    halde::DebugLogPrintf("> SqliteLobbyStore: opening database %s\n", path.c_str());
    std::string fault;
    bool created = false;
    const int lockFile = OpenLockedFile(path, created, fault);
    if (lockFile < 0) {
        error = "database " + path + ": " + fault;
        return nullptr;
    }
    sqlite3* database = nullptr;
    LobbyStoreContents contents;
    std::uint64_t accountCeiling = 0;
    std::uint64_t lobbyCeiling = 0;
    // There is no CREATE flag because OpenLockedFile has made the file already; SQLite takes an
    // empty file as an empty database.
    bool opened = sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (!opened) {
        // SQLite usually gives a handle even when opening fails, and it carries the message; it
        // has to be closed all the same.
        fault = database != nullptr ? sqlite3_errmsg(database) : "out of memory";
    } else {
        sqlite3_busy_timeout(database, static_cast<int>(kBusyTimeout.count()));
        opened = PrepareContents(database, contents, accountCeiling, lobbyCeiling, fault);
    }
    if (!opened) {
        sqlite3_close(database);
        // Deleted while the lock is still held: once it is released, another service could have
        // taken the file and would lose it. A file that existed before is left in place.
        if (created) unlink(path.c_str());
        close(lockFile);
        error = "database " + path + ": " + fault;
        return nullptr;
    }
    // The store owns the connection and the descriptor from here, so a failure below releases them
    // through the destructor. The transaction has been committed by now, as the journal switch
    // needs.
    std::unique_ptr<SqliteLobbyStore> store(new SqliteLobbyStore(path, database, lockFile));
    EnableWriteAheadLog(database, path);
    if (!store->PrepareWrites(fault)) {
        error = "database " + path + ": " + fault;
        return nullptr;
    }
    halde::DebugLogPrintf("> SqliteLobbyStore: database %s: %zu accounts, %zu friendships, user id tag %u\n",
                          path.c_str(), contents.m_Accounts.size(), contents.m_Friendships.size(),
                          contents.m_UserIdTag);
    // Comes last: the write statements are ready, and the log line above still needed the contents
    // that are moved away here.
    store->Adopt(std::move(contents), accountCeiling, lobbyCeiling);
    return store;
}

SqliteLobbyStore::SqliteLobbyStore(std::string path, sqlite3* database, int lockFile)
    : DatabaseLobbyStore(std::move(path)), m_Database(database), m_LockFile(lockFile)
{
}

SqliteLobbyStore::~SqliteLobbyStore()
{
    // The writer has to stop before its statements go. It is stopped here and not left to the base
    // class, because by then the overrides it calls would be gone with this part of the object.
    StopWriter();
    for (sqlite3_stmt* statement : {m_UpsertAccount, m_UpdatePersonaName, m_InsertFriendship, m_DeleteFriendship,
                                    m_RaiseSequence, m_ReserverRaise}) {
        sqlite3_finalize(statement);
    }
    // Both connections close after their statements, since sqlite3_close refuses while one is
    // left, and before the descriptor, which holds the lock until the end.
    sqlite3_close(m_Reserver);
    sqlite3_close(m_Database);
    close(m_LockFile);
}

bool SqliteLobbyStore::PrepareWrites(std::string& error)
{
    const auto prepareOn = [&](sqlite3* database, const char* sql, sqlite3_stmt*& statement) {
        if (sqlite3_prepare_v3(database, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) == SQLITE_OK) {
            return true;
        }
        error = sqlite3_errmsg(database);
        return false;
    };
    const auto prepare = [&](const char* sql, sqlite3_stmt*& statement) {
        return prepareOn(m_Database, sql, statement);
    };
    // The label is the path given to the constructor. A connection of its own lets a reservation
    // run without touching m_Database or its statements. SQLite still admits one writer at a time,
    // so each may wait up to kBusyTimeout for the other.
    if (sqlite3_open_v2(GetLabel().c_str(), &m_Reserver, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        error = m_Reserver != nullptr ? sqlite3_errmsg(m_Reserver) : "out of memory";
        return false;
    }
    sqlite3_busy_timeout(m_Reserver, static_cast<int>(kBusyTimeout.count()));
    // synchronous belongs to a connection, not to the file, so it is set on this one too;
    // write-ahead logging is recorded in the file and needs no second switch.
    if (!Execute(m_Reserver, "PRAGMA synchronous = FULL", error)) return false;
    constexpr const char* kRaise = "INSERT INTO lobby_sequences (name, next_unreserved) VALUES (?1, ?2) ON CONFLICT"
                                   " (name) DO UPDATE SET next_unreserved = max(next_unreserved, excluded.next_unreserved)";
    // Each statement is compiled on the connection that will run it, which is why kRaise is
    // prepared twice. Its max keeps a sequence from falling: with 200 stored, a ceiling of 58
    // leaves 200. The tables must exist by now, so this follows PrepareContents.
    return prepareOn(m_Reserver, kRaise, m_ReserverRaise) && prepare("INSERT INTO lobby_accounts (number, salt, key_hash, persona_name) VALUES (?1, ?2, ?3, ?4)"
                   " ON CONFLICT (number) DO UPDATE SET salt = excluded.salt, key_hash = excluded.key_hash,"
                   " persona_name = excluded.persona_name",
                   m_UpsertAccount) &&
           prepare("UPDATE lobby_accounts SET persona_name = ?2 WHERE number = ?1", m_UpdatePersonaName) &&
           prepare("INSERT INTO lobby_friendships (low, high) VALUES (?1, ?2) ON CONFLICT (low, high) DO NOTHING",
                   m_InsertFriendship) &&
           prepare("DELETE FROM lobby_friendships WHERE low = ?1 AND high = ?2", m_DeleteFriendship) &&
           prepare(kRaise, m_RaiseSequence);
}

bool SqliteLobbyStore::RunStatement(sqlite3* database, sqlite3_stmt* statement, std::string& error)
{
    const int result = sqlite3_step(statement);
    // The message is taken before the reset, and the result was saved, so cleaning up cannot hide
    // the fault. The reset ends the statement's hold on the database and readies it for the next
    // values; clearing drops SQLite's copies of the old ones.
    if (result != SQLITE_DONE) error = sqlite3_errmsg(database);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return result == SQLITE_DONE;
}

bool SqliteLobbyStore::RaiseSequence(sqlite3* database, sqlite3_stmt* statement, std::string_view name,
                                     std::uint64_t ceiling, std::string& error)
{
    BindText(statement, 1, name);
    sqlite3_bind_int64(statement, 2, static_cast<std::int64_t>(ceiling));
    return RunStatement(database, statement, error);
}

bool SqliteLobbyStore::WriteAccount(const LobbyAccount& account, std::string& error)
{
    // The account and its sequence are stored together, so that no stored account has a number the
    // sequence could still give out.
    if (!Execute(m_Database, "BEGIN IMMEDIATE", error)) return false;
    sqlite3_bind_int64(m_UpsertAccount, 1, account.m_AccountNumber);
    BindBlob(m_UpsertAccount, 2, account.m_Salt);
    BindBlob(m_UpsertAccount, 3, account.m_KeyHash);
    BindText(m_UpsertAccount, 4, account.m_PersonaName);
    // The sum is done in 64 bits: account 4294967295 asks for 4294967296, where 32 bits would wrap
    // to 0. For account 57 it asks for 58, which changes nothing when more is already reserved.
    if (RunStatement(m_Database, m_UpsertAccount, error) &&
        RaiseSequence(m_Database, m_RaiseSequence, kAccountSequence, std::uint64_t{account.m_AccountNumber} + 1,
                      error) &&
        Execute(m_Database, "COMMIT", error)) {
        return true;
    }
    std::string ignored;
    // Without it a failed write would leave the transaction open and the next BEGIN would be
    // refused.
    Execute(m_Database, "ROLLBACK", ignored);
    return false;
}

bool SqliteLobbyStore::WritePersonaName(std::uint32_t accountNumber, const std::string& personaName,
                                        std::string& error)
{
    sqlite3_bind_int64(m_UpdatePersonaName, 1, accountNumber);
    BindText(m_UpdatePersonaName, 2, personaName);
    // Outside an explicit transaction, so the statement commits by itself. A number without a row
    // changes nothing and still counts as success.
    return RunStatement(m_Database, m_UpdatePersonaName, error);
}

bool SqliteLobbyStore::WriteFriendship(LobbyFriendship pair, bool present, std::string& error)
{
    // Both statements can be repeated: adding a pair that is there and deleting one that is not
    // succeed without a change. first goes to low and second to high as given, so the caller must
    // keep one order, or the same pair would be stored twice or not found.
    sqlite3_stmt* statement = present ? m_InsertFriendship : m_DeleteFriendship;
    sqlite3_bind_int64(statement, 1, pair.first);
    sqlite3_bind_int64(statement, 2, pair.second);
    return RunStatement(m_Database, statement, error);
}

bool SqliteLobbyStore::WriteReservation(std::string_view name, std::uint64_t ceiling, std::string& error)
{
    // Uses only the reserver's connection and statement, so it shares no handle with the account
    // and friendship writes. The single statement commits by itself, and true means the raised
    // ceiling is stored.
    return RaiseSequence(m_Reserver, m_ReserverRaise, name, ceiling, error);
}

} // namespace middleware::client::lobby
