/*
 * Puts three kinds of lobby store behind one test interface: in memory, in a SQLite file and in a
 * PostgreSQL database. The two database backends set up a place of their own for the data when
 * constructed, hand out the store under test through Open, and remove that place when destroyed.
 * Their Execute and Dump go around the store, each call over a short-lived connection. BlockWrites
 * instead keeps its connection in m_Blocker, because the lock lasts only as long as that
 * connection or its transaction, until ReleaseWrites ends it.
 */
#include "StoreBackends.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <libpq-fe.h>
#include <sqlite3.h>

#include "middleware/client/lobby/MemoryLobbyStore.h"
#include "middleware/client/lobby/store/LobbyDatabaseAddress.h"
#include "middleware/client/lobby/store/PostgresLobbyStore.h"
#include "middleware/client/lobby/store/SqliteLobbyStore.h"

namespace tarn_test {

namespace {

using middleware::client::lobby::LobbyStore;

// The tables every dump lists, in order.
const char* const kTables[] = {"schema_version", "lobby_accounts", "lobby_friendships", "lobby_sequences"};

// Holds one store for its whole life, so a second Open answers the same object with its data still
// in it. There is no SQL behind it: Execute throws, while Dump and Blob answer empty strings.
class MemoryBackend final : public StoreBackend {
public:
    bool IsPersistent() const override { return false; }
    std::shared_ptr<LobbyStore> Open(std::string&) override { return m_Store; }
    void Execute(const std::string&) override { throw std::logic_error("a memory store has no rows"); }
    std::string Dump() override { return {}; }
    std::string Blob(const std::string&) const override { return {}; }
    void BlockWrites() override {}
    void ReleaseWrites() override {}

private:
    std::shared_ptr<LobbyStore> m_Store = std::make_shared<middleware::client::lobby::MemoryLobbyStore>();
};

// ----- SQLite -----

class SqliteConnection {
public:
    explicit SqliteConnection(const std::string& path)
    {
        // Without SQLITE_OPEN_CREATE a missing file is an error, so the database must already
        // exist when a test connects.
        if (sqlite3_open_v2(path.c_str(), &m_Database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            throw std::runtime_error("test connection: " + std::string(sqlite3_errmsg(m_Database)));
        }
        // Waits up to 60 seconds for a lock held by another connection, such as the store's,
        // before a statement fails as busy.
        sqlite3_busy_timeout(m_Database, 60000);
    }
    ~SqliteConnection() { sqlite3_close(m_Database); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void Execute(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_Database, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            // The message is copied first because SQLite allocated it and it has to be freed
            // before the throw.
            const std::string text = message != nullptr ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error("test SQL failed: " + text + " in " + sql);
        }
    }

    std::string Dump()
    {
        std::string dump;
        for (const char* table : kTables) {
            dump += std::string(table) + ":\n";
            sqlite3_stmt* query = nullptr;
            const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY 1, 2";
            const std::string fallback = std::string("SELECT * FROM ") + table;
            // ORDER BY 1, 2 does not compile for a table with a single column, so the unsorted
            // query is tried next. If that fails too, as it does for a missing table, the table is
            // listed as (none).
            if (sqlite3_prepare_v2(m_Database, sql.c_str(), -1, &query, nullptr) != SQLITE_OK &&
                sqlite3_prepare_v2(m_Database, fallback.c_str(), -1, &query, nullptr) != SQLITE_OK) {
                dump += "(none)\n";
                continue;
            }
            while (sqlite3_step(query) == SQLITE_ROW) {
                for (int column = 0; column < sqlite3_column_count(query); ++column) {
                    // An SQL NULL comes back as a null pointer, which std::string cannot take; it
                    // is written as empty text.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, column));
                    dump += std::to_string(sqlite3_column_type(query, column)) + ":" +
                            std::string(text != nullptr ? text : "") + " ";
                }
                dump += "\n";
            }
            sqlite3_finalize(query);
        }
        return dump;
    }

private:
    sqlite3* m_Database = nullptr;
};

// Each object has a folder of its own, so backends living at the same time do not share a file.
// The constructor only chooses the path and does not create the database.
class SqliteBackend final : public StoreBackend {
public:
    SqliteBackend()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-lobby-store-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so pattern holds the real folder name
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        m_Folder = pattern;
        m_Path = (m_Folder / "lobby.sqlite3").string();
    }
    ~SqliteBackend() override
    {
        // The blocking connection is closed before its file is deleted. Members are destroyed only
        // after this body, which would be too late; closing also rolls back a transaction that was
        // never released.
        m_Blocker.reset();
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing a filesystem error out
        // of the destructor.
        std::filesystem::remove_all(m_Folder, ignored);
    }

    bool IsPersistent() const override { return true; }
    std::shared_ptr<LobbyStore> Open(std::string& error) override
    {
        return middleware::client::lobby::SqliteLobbyStore::Open(m_Path, error);
    }
    std::string GetLabel() const override { return m_Path; }
    std::string GetAddress() const override { return "sqlite:" + m_Path; }
    void Execute(const std::string& sql) override { SqliteConnection(m_Path).Execute(sql); }
    std::string Dump() override { return SqliteConnection(m_Path).Dump(); }
    // A SQLite blob literal: 0aff becomes X'0aff'.
    std::string Blob(const std::string& hex) const override { return "X'" + hex + "'"; }
    void BlockWrites() override
    {
        m_Blocker = std::make_unique<SqliteConnection>(m_Path);
        // The transaction stays open on m_Blocker after this returns, and other connections cannot
        // write until it ends.
        m_Blocker->Execute("BEGIN EXCLUSIVE");
    }
    void ReleaseWrites() override
    {
        // Needs an earlier BlockWrites, since m_Blocker is null otherwise.
        m_Blocker->Execute("COMMIT");
        m_Blocker.reset();
    }

private:
    std::filesystem::path m_Folder;
    std::string m_Path;
    std::unique_ptr<SqliteConnection> m_Blocker;
};

// ----- PostgreSQL -----

// A connection of the test's own (application name "tarn_test", so that
// cutting the store's connections spares it).
class PgConnection {
public:
    explicit PgConnection(const std::string& connection)
    {
        const char* keywords[] = {"application_name", "dbname", nullptr};
        const char* values[] = {"tarn_test", connection.c_str(), nullptr};
        // The last argument makes libpq expand the dbname value, so a whole connection string can
        // be passed there.
        m_Connection = PQconnectdbParams(keywords, values, 1);
        if (PQstatus(m_Connection) != CONNECTION_OK) {
            // The message belongs to the connection and is copied before PQfinish. The destructor
            // does not run when the constructor throws, so the connection is closed here.
            const std::string message = PQerrorMessage(m_Connection);
            PQfinish(m_Connection);
            throw std::runtime_error("test connection to PostgreSQL: " + message);
        }
    }
    ~PgConnection() { PQfinish(m_Connection); }
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs test SQL and answers its rows, each column's text followed by a
    // space, one row a line.
    std::string Execute(const std::string& sql)
    {
        PGresult* result = PQexec(m_Connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        std::string rows;
        if (status == PGRES_TUPLES_OK) {
            for (int row = 0; row < PQntuples(result); ++row) {
                for (int column = 0; column < PQnfields(result); ++column) {
                    rows += std::string(PQgetvalue(result, row, column)) + " ";
                }
                rows += "\n";
            }
        }
        // Copied before PQclear, which frees the text along with the result.
        const std::string message = PQresultErrorMessage(result);
        PQclear(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            throw std::runtime_error("test SQL failed: " + message + " in " + sql);
        }
        return rows;
    }

    // Sends a statement without waiting for its answer (a lock that waits).
    void Send(const std::string& sql)
    {
        // The connection takes no further command until Receive has read every result.
        if (PQsendQuery(m_Connection, sql.c_str()) != 1) throw std::runtime_error("test SQL not sent: " + sql);
    }
    // Waits for the answer of Send.
    void Receive()
    {
        // libpq marks the end of a command with a null result, so the loop runs until then and
        // leaves the connection ready for use.
        while (PGresult* result = PQgetResult(m_Connection)) {
            const ExecStatusType status = PQresultStatus(result);
            PQclear(result);
            if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
                throw std::runtime_error("test SQL failed: " + std::string(PQerrorMessage(m_Connection)));
            }
        }
    }

private:
    PGconn* m_Connection = nullptr;
};

// Quotes a value for a keyword=value connection string.
std::string QuoteConnectionValue(const std::string& value)
{
    // The quotes also keep an empty value valid. For example, it's becomes 'it\'s', and a single
    // backslash becomes two.
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted + "'";
}

// The server's connection string with another database name, as keyword=
// value pairs.
std::string ReplaceDatabase(const std::string& connection, const std::string& database, std::string& password)
{
    // With database b, "host=h dbname=a" becomes "host='h' dbname=b". The database name is
    // appended unquoted, so it must be a plain word like the ones PostgresBackend builds. The
    // password argument is written only if the string contains one.
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    PQfreemem(error);
    if (options == nullptr) throw std::runtime_error("TARN_TEST_POSTGRES is not a connection string");
    std::string replaced;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        // Options the string does not mention have a null value and are left out, so libpq's own
        // defaults still apply to them.
        if (option->val == nullptr || std::string(option->keyword) == "dbname") continue;
        if (std::string(option->keyword) == "password") password = option->val;
        replaced += std::string(option->keyword) + "=" + QuoteConnectionValue(option->val) + " ";
    }
    PQconninfoFree(options);
    return replaced + "dbname=" + database;
}

// Together with the process id this keeps database names apart, both within a process and between
// processes: process 4711 makes tarn_store_4711_0, then tarn_store_4711_1.
std::atomic<int> g_DatabaseCount{0};

class PostgresBackend final : public StoreBackend {
public:
    PostgresBackend()
    {
        const char* server = std::getenv("TARN_TEST_POSTGRES");
        // An empty m_Server marks the backend as unavailable. GetUnavailableReason reports it, and
        // the destructor then has nothing to drop.
        if (server == nullptr || *server == '\0') return;
        m_Server = server;
        m_Database = "tarn_store_" + std::to_string(::getpid()) + "_" + std::to_string(g_DatabaseCount++);
        m_Connection = ReplaceDatabase(m_Server, m_Database, m_Password);
        // Runs over the server's own connection string, because m_Connection names a database that
        // does not exist yet.
        PgConnection(m_Server).Execute("CREATE DATABASE " + m_Database);
    }
    ~PostgresBackend() override
    {
        if (m_Server.empty()) return;
        m_Blocker.reset();
        try {
            // PostgreSQL cannot drop the database a session is connected to, hence m_Server again.
            // FORCE ends sessions still open on it, which would otherwise make the drop fail.
            PgConnection(m_Server).Execute("DROP DATABASE IF EXISTS " + m_Database + " WITH (FORCE)");
        } catch (const std::exception&) {
            // The server went first; scripts/postgres-test removes it whole.
        }
    }

    std::string GetUnavailableReason() const override
    {
        return m_Server.empty() ? "TARN_TEST_POSTGRES is not set (scripts/test starts scripts/postgres-test)" : "";
    }
    bool IsPersistent() const override { return true; }
    std::shared_ptr<LobbyStore> Open(std::string& error) override
    {
        return middleware::client::lobby::PostgresLobbyStore::Open(m_Connection, error);
    }
    std::string GetLabel() const override { return middleware::client::lobby::MaskDatabasePassword(m_Connection); }
    // Unlike the label, this is the full string, including any password.
    std::string GetAddress() const override { return m_Connection; }
    std::string GetPassword() const override { return m_Password; }
    void Execute(const std::string& sql) override { PgConnection(m_Connection).Execute(sql); }
    std::string Dump() override
    {
        PgConnection connection(m_Connection);
        std::string dump;
        for (const char* table : kTables) {
            // to_regclass answers NULL for a missing table where a SELECT from it would fail.
            // Execute writes a true boolean as "t" followed by a space and a newline, hence the
            // comparison.
            const bool present =
                connection.Execute(std::string("SELECT to_regclass('") + table + "') IS NOT NULL") == "t \n";
            // Casting t to text turns the whole row into one column, so rows are sorted as text:
            // (10) comes before (2).
            dump += std::string(table) + ":\n" +
                    (present ? connection.Execute(std::string("SELECT t::text FROM ") + table + " t ORDER BY 1")
                             : "(none)\n");
        }
        return dump;
    }
    // PostgreSQL's hex form: 0aff becomes '\x0aff'::bytea.
    std::string Blob(const std::string& hex) const override { return "'\\x" + hex + "'::bytea"; }

    // The test's connection queues for the advisory lock first, then the
    // store's connections are cut: the lock passes to the test at once, and
    // the store finds it taken when it comes back.
    void BlockWrites() override
    {
        m_Blocker = std::make_unique<PgConnection>(m_Connection);
        m_Blocker->Send("SELECT pg_advisory_lock(" +
                        std::to_string(middleware::client::lobby::PostgresLobbyStore::kAdvisoryLockKey) + ")");
        // Ending a session frees its advisory locks. The filter is limited to this database, so
        // stores in other databases keep their connections.
        PgConnection(m_Connection)
            .Execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database()"
                     " AND application_name = 'tarn_lobby'");
        // Returns once the lock is granted, so the caller goes on only when the test holds it.
        m_Blocker->Receive();
    }
    // Closing the session frees its advisory lock and rolls back an open transaction, so this also
    // undoes HoldEntries.
    void ReleaseWrites() override { m_Blocker.reset(); }
    void LockFile() override { throw std::logic_error("PostgreSQL has no file to lock"); }
    void HoldEntries() override
    {
        m_Blocker = std::make_unique<PgConnection>(m_Connection);
        // LOCK TABLE needs a transaction and holds the lock until it ends, so this one is left
        // open. ACCESS EXCLUSIVE shuts out plain reads of lobby_entries as well as writes.
        m_Blocker->Execute("BEGIN");
        m_Blocker->Execute("LOCK TABLE lobby_entries IN ACCESS EXCLUSIVE MODE");
    }

private:
    std::string m_Server;
    std::string m_Database;
    std::string m_Connection;
    std::string m_Password;
    std::unique_ptr<PgConnection> m_Blocker;
};

} // namespace

// The PostgreSQL backend is returned even when no server is configured, so callers have to ask
// GetUnavailableReason before they use it. A value outside the enumeration gives null.
std::unique_ptr<StoreBackend> StoreBackend::Make(Kind kind)
{
    switch (kind) {
    case Kind::kMemory:
        return std::make_unique<MemoryBackend>();
    case Kind::kSqlite:
        return std::make_unique<SqliteBackend>();
    case Kind::kPostgres:
        return std::make_unique<PostgresBackend>();
    }
    return nullptr;
}

const char* StoreBackend::GetKindName(Kind kind)
{
    switch (kind) {
    case Kind::kMemory:
        return "Memory";
    case Kind::kSqlite:
        return "Sqlite";
    case Kind::kPostgres:
        return "Postgres";
    }
    return "?";
}

} // namespace tarn_test
