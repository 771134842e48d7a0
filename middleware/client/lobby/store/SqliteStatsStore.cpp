/*
 * Opens the SQLite side of the statistics store. Both open functions end in OpenConnection, which
 * opens the database, makes sure of the schema in one transaction, sets the journal and sync
 * modes, and hands the connection to a DatabaseStatsStore. From then on a statement goes through
 * Run: found or prepared, bound, stepped to its end and reset for the next call. The connection
 * owns the handle and the prepared statements, and nothing here locks them.
 */
#include "middleware/client/lobby/store/SqliteStatsStore.h"

#include <map>
#include <utility>

#include <sqlite3.h>

#include "halde/HdDebuggerLog.h"
#include "middleware/client/lobby/store/DatabaseStatsStore.h"
#include "middleware/client/lobby/store/SqliteLobbyStore.h"

namespace middleware::client::lobby {

namespace sqlite_stats_detail {

using stats_detail::StatsCell;
using stats_detail::StatsParameter;
using stats_detail::StatsRow;

// An SQLite connection of the statistics tables. Each statement is prepared
// once and kept (the statements are the store's constants, so their text's
// address names them).
class SqliteStatsConnection final : public stats_detail::StatsConnection {
public:
    SqliteStatsConnection(sqlite3* database, std::string label) : m_Database(database), m_Label(std::move(label)) {}
    // Statements go first: sqlite3_close refuses with SQLITE_BUSY while a prepared statement
    // remains, and the handle would stay open.
    ~SqliteStatsConnection() override
    {
        for (const auto& [sql, statement] : m_Statements) sqlite3_finalize(statement);
        sqlite3_close(m_Database);
    }
    SqliteStatsConnection(const SqliteStatsConnection&) = delete;
    SqliteStatsConnection& operator=(const SqliteStatsConnection&) = delete;

    bool Run(const char* sql, std::span<const StatsParameter> parameters, std::vector<StatsRow>* rows,
             std::string& error) override
    {
        sqlite3_stmt* statement = Prepare(sql, error);
        if (statement == nullptr) return false;
        const bool done = Bind(statement, parameters, error) && Step(statement, rows, error);
        // Reset on failure too, since a statement left mid-way keeps its read open and cannot be
        // bound again. The reason was already copied into error, so the reset cannot replace it.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return done;
    }

    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here,
    // under the busy timeout. A plain BEGIN that reads first can be refused with SQLITE_BUSY when
    // it later turns to writing.
    bool Begin(std::string& error) override { return Execute("BEGIN IMMEDIATE", error); }
    bool Commit(std::string& error) override { return Execute("COMMIT", error); }
    // The result is dropped because SQLite may have ended the transaction itself after an error,
    // and ROLLBACK then fails for want of one.
    void Rollback() override
    {
        std::string ignored;
        Execute("ROLLBACK", ignored);
    }
    const std::string& GetLabel() const override { return m_Label; }

    bool Execute(const char* sql, std::string& error)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_Database, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
        // The message is SQLite's own allocation: copied here, then released with sqlite3_free,
        // which accepts null.
        error = message != nullptr ? message : sqlite3_errmsg(m_Database);
        sqlite3_free(message);
        return false;
    }

private:
    sqlite3_stmt* Prepare(const char* sql, std::string& error)
    {
        // The lookup compares pointers, not text, so sql must stay at its address unchanged while
        // the connection lives. A reused buffer would find the statement of its earlier text.
        const auto found = m_Statements.find(sql);
        if (found != m_Statements.end()) return found->second;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(m_Database, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(m_Database);
            return nullptr;
        }
        m_Statements.emplace(sql, statement);
        return statement;
    }

    bool Bind(sqlite3_stmt* statement, std::span<const StatsParameter> parameters, std::string& error)
    {
        static const char kNothing = 0;
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const StatsParameter& parameter = parameters[i];
            // SQLite counts parameters from 1: parameters[0] binds to ?1, parameters[2] to ?3.
            const int index = static_cast<int>(i) + 1;
            int result = SQLITE_OK;
            switch (parameter.m_Kind) {
            case StatsParameter::Kind::Integer:
                result = sqlite3_bind_int64(statement, index, parameter.m_Integer);
                break;
            case StatsParameter::Kind::Text:
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the parameters need not outlive
                // the bind.
                result = sqlite3_bind_text64(statement, index, parameter.m_Bytes.data(), parameter.m_Bytes.size(),
                                             SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            case StatsParameter::Kind::Bytes:
                // A zero-length blob is still a blob, not NULL.
                result = sqlite3_bind_blob64(statement, index,
                                             parameter.m_Bytes.empty() ? &kNothing : parameter.m_Bytes.data(),
                                             parameter.m_Bytes.size(), SQLITE_TRANSIENT);
                break;
            }
            if (result != SQLITE_OK) {
                error = sqlite3_errmsg(m_Database);
                return false;
            }
        }
        return true;
    }

    bool Step(sqlite3_stmt* statement, std::vector<StatsRow>* rows, std::string& error)
    {
        // Rows of an earlier call are dropped first. After a failure the vector may still hold the
        // rows read before it.
        if (rows != nullptr) rows->clear();
        for (;;) {
            const int result = sqlite3_step(statement);
            if (result == SQLITE_DONE) return true;
            if (result != SQLITE_ROW) {
                error = sqlite3_errmsg(m_Database);
                return false;
            }
            // Without a vector the rows are skipped but still stepped through, so the statement
            // runs to completion.
            if (rows == nullptr) continue;
            StatsRow& row = rows->emplace_back();
            const int columns = sqlite3_column_count(statement);
            for (int column = 0; column < columns; ++column) row.push_back(ReadCell(statement, column));
        }
    }

    static StatsCell ReadCell(sqlite3_stmt* statement, int column)
    {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(statement, column);
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            // The pointer is fetched before the size, the order SQLite advises, so that the size
            // fits the form just returned. A zero-length blob gives a null pointer and becomes an
            // empty string, distinct from NULL.
            const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
            const int size = sqlite3_column_bytes(statement, column);
            return data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : std::string();
        }
        // NULL ends here, and so would a floating-point value, for which StatsCell has no
        // alternative.
        default: return std::monostate{};
        }
    }

    sqlite3* m_Database;
    std::string m_Label;
    std::map<const char*, sqlite3_stmt*> m_Statements;
};

std::unique_ptr<LobbyStatsStore> OpenConnection(const std::string& path, std::string& error)
{
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        error = "database " + path + ": " + (database != nullptr ? sqlite3_errmsg(database) : "out of memory");
        // A failed open usually still yields a handle that must be closed; when it is null,
        // closing does nothing.
        sqlite3_close(database);
        return nullptr;
    }
    // Set before Begin, so that even the first lock waits up to 2000 ms for another writer.
    sqlite3_busy_timeout(database, static_cast<int>(SqliteLobbyStore::kBusyTimeout.count()));
    // The connection owns the handle from here, so the early returns below close it by destroying
    // the connection.
    auto connection = std::make_unique<SqliteStatsConnection>(database, path);
    std::string fault;
    if (!connection->Begin(fault)) {
        error = "database " + path + ": " + fault;
        return nullptr;
    }
    if (!EnsureSqliteLobbySchema(database, fault) || !connection->Commit(fault)) {
        // Undoes a partly made schema. The reason in fault survives, as Rollback keeps its own
        // error string.
        connection->Rollback();
        error = "database " + path + ": " + fault;
        return nullptr;
    }
    // A file keeps a write-ahead log, as the lobby store makes it (readers
    // never wait for the writer); the setting stays with the file.
    if (path != ":memory:" && !connection->Execute("PRAGMA journal_mode = WAL", fault)) {
        halde::DebugLogPrintf("> SqliteStatsStore: database %s: no write-ahead log (%s)\n", path.c_str(),
                              fault.c_str());
    }
    // A write answers stored only once its commit is synced.
    if (!connection->Execute("PRAGMA synchronous = FULL", fault)) {
        error = "database " + path + ": " + fault;
        return nullptr;
    }
    return std::make_unique<DatabaseStatsStore>(std::move(connection));
}

} // namespace sqlite_stats_detail

std::unique_ptr<LobbyStatsStore> OpenSqliteStatsStore(const std::string& path, std::string& error)
{
    return sqlite_stats_detail::OpenConnection(path, error);
}

// Each ":memory:" connection has a database of its own, which vanishes when that connection
// closes.
std::unique_ptr<LobbyStatsStore> OpenMemoryStatsStore(std::string& error)
{
    return sqlite_stats_detail::OpenConnection(":memory:", error);
}

} // namespace middleware::client::lobby
