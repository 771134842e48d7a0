/*
 * Keeps the lobby's accounts, friendships and number sequences in PostgreSQL through libpq. Open
 * checks the connection string, connects, takes an advisory lock, and in one transaction creates
 * or checks the schema, loads the rows and reserves numbers before the store adopts them.
 * Afterwards the Write methods each send one statement, and CheckLockHeld goes first in each of
 * them. RecoverConnection replaces a broken session, whose lock must then be won again before
 * anything is written. The connection and the m_FlgLockHeld flag are the state these methods
 * share.
 */
#include "middleware/client/lobby/store/PostgresLobbyStore.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include <libpq-fe.h>

#include "halde/HdDebuggerLog.h"
#include "middleware/client/lobby/store/LobbyDatabaseAddress.h"

namespace middleware::client::lobby {

namespace postgres_detail {

// The schema of version 1. Rows are checked when read, so the tables keep
// only their keys; the limits live in one place (DatabaseLobbyStore).
constexpr const char* kCreateSchema =
    "CREATE TABLE schema_version (version integer NOT NULL);"
    "CREATE TABLE lobby_accounts (number bigint PRIMARY KEY, salt bytea NOT NULL, key_hash bytea NOT NULL,"
    " persona_name text NOT NULL);"
    "CREATE TABLE lobby_friendships (low bigint NOT NULL, high bigint NOT NULL, PRIMARY KEY (low, high));"
    "CREATE TABLE lobby_sequences (name text PRIMARY KEY, next_unreserved bigint NOT NULL);";

// Type numbers of the columns read back in binary form.
constexpr Oid kByteaType = 17;
constexpr Oid kBigintType = 20;
constexpr Oid kIntegerType = 23;
constexpr Oid kTextType = 25;

// libpq uses the same two codes for how a parameter is sent and how results come back.
constexpr int kTextFormat = 0;
constexpr int kBinaryFormat = 1;

// libpq's messages end in a newline and put hints on lines of their own.
std::string FlattenMessage(const char* message)
{
    std::string flat;
    for (const char* c = message; c != nullptr && *c != '\0'; ++c) {
        const bool space = *c == '\n' || *c == '\t' || *c == '\r';
        // A run of breaks and tabs gives one space, and none at the start: "a\n\tb\n" becomes "a
        // b" once the trailing space is dropped below.
        if (space && (flat.empty() || flat.back() == ' ')) continue;
        flat.push_back(space ? ' ' : *c);
    }
    while (!flat.empty() && flat.back() == ' ') flat.pop_back();
    return flat.empty() ? "no reason given" : flat;
}

// One statement parameter: text (numbers in decimal, names) or bytes.
struct Parameter {
    // For text format libpq ignores the length and reads up to the first NUL; for binary format
    // the length counts, so bytes may hold zeros.
    std::string m_Value;
    int m_Format = kTextFormat;

    // Sent as decimal digits, so the statement must give the type, as in $1::bigint, wherever the
    // server cannot infer it from the context.
    static Parameter Number(std::uint64_t value) { return {std::to_string(value), kTextFormat}; }
    static Parameter Text(std::string_view text) { return {std::string(text), kTextFormat}; }
    static Parameter Bytes(const std::vector<std::uint8_t>& bytes)
    {
        return {std::string(bytes.begin(), bytes.end()), kBinaryFormat};
    }
};

// A statement's result, cleared when the value goes.
class Result {
public:
    explicit Result(PGresult* result) : m_Result(result) {}
    // A copy would clear the same PGresult twice.
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result() { PQclear(m_Result); }

    // The pointer stays owned by this object: it and the values read from it are valid only while
    // the Result lives.
    PGresult* Get() const noexcept { return m_Result; }
    // True when the statement ran; else the reason goes to error.
    bool Succeeded(PGconn* connection, std::string& error) const
    {
        // libpq gives a null result when it runs out of memory or cannot send the statement; the
        // reason then stands on the connection instead of the result. A query that finds no rows
        // still counts as success, with PGRES_TUPLES_OK.
        const ExecStatusType status = m_Result != nullptr ? PQresultStatus(m_Result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
        error = FlattenMessage(m_Result != nullptr ? PQresultErrorMessage(m_Result) : PQerrorMessage(connection));
        return false;
    }

private:
    PGresult* m_Result;
};

// Runs one statement of ours with its values bound; rows come back in
// binary form.
PGresult* Run(PGconn* connection, const char* sql, const std::vector<Parameter>& parameters = {})
{
    // The arrays point into the strings of parameters, which outlive the call below. An empty
    // string still has a non-null data(), so an empty value is sent as zero bytes; a null pointer
    // would mean SQL NULL.
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Parameter& parameter : parameters) {
        values.push_back(parameter.m_Value.data());
        lengths.push_back(static_cast<int>(parameter.m_Value.size()));
        formats.push_back(parameter.m_Format);
    }
    // The null type list leaves the parameter types to the server, which takes them from casts and
    // columns. PQexecParams accepts a single statement per call.
    return PQexecParams(connection, sql, static_cast<int>(parameters.size()), nullptr, values.data(),
                        lengths.data(), formats.data(), kBinaryFormat);
}

bool RunCommand(PGconn* connection, const char* sql, const std::vector<Parameter>& parameters, std::string& error)
{
    // Result clears the answer on return, after Succeeded has copied any message out of it.
    const Result result(Run(connection, sql, parameters));
    return result.Succeeded(connection, error);
}

bool CheckColumnType(const PGresult* result, int column, Oid type, const std::string& what, std::string& error)
{
    // The type belongs to the result, not to a row, so a wrong column is noticed even when the
    // table is empty.
    if (PQftype(result, column) == type) return true;
    error = what + " has a column of an unexpected type";
    return false;
}

// A binary integer column (bigint or integer) that must hold a value in
// first..last.
bool ReadNumber(const PGresult* result, int row, int column, std::int64_t first, std::int64_t last,
                const std::string& what, std::int64_t& value, std::string& error)
{
    const int length = PQgetlength(result, row, column);
    // The length tells bigint (8 bytes) from integer (4 bytes); other widths are refused before
    // any byte is read.
    if (PQgetisnull(result, row, column) || (length != 8 && length != 4)) {
        error = what + " is not a number";
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(PQgetvalue(result, row, column));
    std::uint64_t raw = 0;
    // Binary integers arrive with the highest byte first: 00 00 01 02 gives 258. Reading them as
    // unsigned bytes keeps a byte such as FF from spreading its sign over the higher ones.
    for (int i = 0; i < length; ++i) raw = (raw << 8) | bytes[i];
    // Four bytes must pass through 32 bits to keep their sign: FF FF FF FF is -1 here, while
    // widening raw directly would give 4294967295.
    value = length == 8 ? static_cast<std::int64_t>(raw) : static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
    if (value < first || value > last) {
        error = what + " is " + std::to_string(value) + ", outside " + std::to_string(first) + ".." +
                std::to_string(last);
        return false;
    }
    return true;
}

std::string ReadBytes(const PGresult* result, int row, int column)
{
    // The length comes from libpq rather than from a terminator, so zero bytes within a salt or
    // hash survive. A NULL column reads as an empty string.
    return std::string(PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column)));
}

// Asks for the lock without waiting. The return value says whether the question was answered, and
// locked says who won, so callers must look at both. The lock belongs to the session: a ROLLBACK
// keeps it, and the end of the connection releases it.
bool TryAdvisoryLock(PGconn* connection, bool& locked, std::string& error)
{
    const Result result(Run(connection, "SELECT pg_try_advisory_lock($1::bigint)",
                            {Parameter::Number(static_cast<std::uint64_t>(PostgresLobbyStore::kAdvisoryLockKey))}));
    if (!result.Succeeded(connection, error)) return false;
    if (PQntuples(result.Get()) != 1 || PQgetlength(result.Get(), 0, 0) != 1) {
        error = "the lock answered no row";
        return false;
    }
    // A boolean in binary form is one byte, 0 or 1, which is why the length is checked above.
    locked = PQgetvalue(result.Get(), 0, 0)[0] != 0;
    return true;
}

// Creates the schema in a database without one, or checks the stored version.
bool EnsureSchema(PGconn* connection, std::string& error)
{
    // to_regclass answers NULL for a missing table. Selecting from that table instead would raise
    // an error and abort the transaction this runs in.
    const Result present(Run(connection, "SELECT to_regclass($1) IS NOT NULL", {Parameter::Text("schema_version")}));
    if (!present.Succeeded(connection, error)) return false;
    if (PQgetvalue(present.Get(), 0, 0)[0] == 0) {
        // The script holds several statements, which PQexecParams would refuse, so it goes through
        // PQexec. It runs inside the transaction of PrepareContents, so a failure halfway leaves
        // no table behind.
        const Result created(PQexec(connection, kCreateSchema));
        return created.Succeeded(connection, error) &&
               RunCommand(connection, "INSERT INTO schema_version (version) VALUES ($1::integer)",
                          {Parameter::Number(PostgresLobbyStore::kSchemaVersion)}, error);
    }
    const Result versions(Run(connection, "SELECT version FROM schema_version"));
    if (!versions.Succeeded(connection, error) ||
        !CheckColumnType(versions.Get(), 0, kIntegerType, "schema_version", error)) {
        return false;
    }
    // With no row or several there is no single version to compare, so the database is refused.
    if (PQntuples(versions.Get()) != 1) {
        error = "schema_version has " + std::to_string(PQntuples(versions.Get())) + " rows instead of 1";
        return false;
    }
    std::int64_t version = 0;
    if (!ReadNumber(versions.Get(), 0, 0, 1, INT32_MAX, "the schema version", version, error)) return false;
    // A newer schema may hold data this code does not know, so opening stops before any row is
    // loaded or changed.
    if (version > PostgresLobbyStore::kSchemaVersion) {
        error = "its schema version " + std::to_string(version) + " is newer than this program's (" +
                std::to_string(PostgresLobbyStore::kSchemaVersion) + ")";
        return false;
    }
    return true;
}

bool LoadAccounts(PGconn* connection, LobbyStoreContents& contents, std::string& error)
{
    const Result rows(
        Run(connection, "SELECT number, salt, key_hash, persona_name FROM lobby_accounts ORDER BY number"));
    if (!rows.Succeeded(connection, error)) return false;
    const PGresult* result = rows.Get();
    if (!CheckColumnType(result, 0, kBigintType, "lobby_accounts", error) ||
        !CheckColumnType(result, 1, kByteaType, "lobby_accounts", error) ||
        !CheckColumnType(result, 2, kByteaType, "lobby_accounts", error) ||
        !CheckColumnType(result, 3, kTextType, "lobby_accounts", error)) {
        return false;
    }
    for (int row = 0; row < PQntuples(result); ++row) {
        std::int64_t number = 0;
        // Account numbers are 32-bit unsigned but stored as bigint, since 4294967295 does not fit
        // a signed integer column. The range 1..UINT32_MAX refuses 0 and makes the cast below
        // lossless.
        if (!ReadNumber(result, row, 0, 1, UINT32_MAX, "an account number", number, error)) return false;
        LobbyAccount account;
        account.m_AccountNumber = static_cast<std::uint32_t>(number);
        const std::string salt = ReadBytes(result, row, 1);
        const std::string keyHash = ReadBytes(result, row, 2);
        account.m_Salt.assign(salt.begin(), salt.end());
        account.m_KeyHash.assign(keyHash.begin(), keyHash.end());
        account.m_PersonaName = ReadBytes(result, row, 3);
        contents.m_Accounts.push_back(std::move(account));
    }
    return true;
}

// Appends each stored pair in the order of its key. The rows pass only a range check here;
// PrepareContents hands the whole contents to CheckContents once all three tables are loaded.
bool LoadFriendships(PGconn* connection, LobbyStoreContents& contents, std::string& error)
{
    const Result rows(Run(connection, "SELECT low, high FROM lobby_friendships ORDER BY low, high"));
    if (!rows.Succeeded(connection, error)) return false;
    const PGresult* result = rows.Get();
    for (int row = 0; row < PQntuples(result); ++row) {
        std::int64_t low = 0;
        std::int64_t high = 0;
        if (!ReadNumber(result, row, 0, 1, UINT32_MAX, "a friendship's account number", low, error) ||
            !ReadNumber(result, row, 1, 1, UINT32_MAX, "a friendship's account number", high, error)) {
            return false;
        }
        contents.m_Friendships.emplace_back(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high));
    }
    return true;
}

// Each known sequence name sets its own field. A new schema has no rows here, so contents then
// keeps the values it came with.
bool LoadSequences(PGconn* connection, LobbyStoreContents& contents, std::string& error)
{
    const Result rows(Run(connection, "SELECT name, next_unreserved FROM lobby_sequences"));
    if (!rows.Succeeded(connection, error)) return false;
    const PGresult* result = rows.Get();
    if (!CheckColumnType(result, 0, kTextType, "lobby_sequences", error)) return false;
    for (int row = 0; row < PQntuples(result); ++row) {
        std::int64_t next = 0;
        if (!ReadNumber(result, row, 1, 1, static_cast<std::int64_t>(DatabaseLobbyStore::kNumberEnd),
                        "a sequence's value", next, error)) {
            return false;
        }
        const std::string name = ReadBytes(result, row, 0);
        if (name == DatabaseLobbyStore::kAccountSequence) {
            contents.m_NextAccountNumber = static_cast<std::uint64_t>(next);
        } else if (name == DatabaseLobbyStore::kLobbySequence) {
            contents.m_NextLobbyNumber = static_cast<std::uint64_t>(next);
        } else {
            // A name of neither kind fails the opening instead of being skipped, so its value is
            // not silently ignored.
            error = "lobby_sequences holds an unknown sequence";
            return false;
        }
    }
    return true;
}

// GREATEST lets a sequence rise but not fall: with 200 stored, writing 150 leaves 200 and writing
// 250 gives 250. Running the statement twice has the same effect as once, so it can be repeated
// after a lost answer.
constexpr const char* kRaiseSequence =
    "INSERT INTO lobby_sequences (name, next_unreserved) VALUES ($1, $2::bigint) ON CONFLICT (name) DO UPDATE SET"
    " next_unreserved = GREATEST(lobby_sequences.next_unreserved, EXCLUDED.next_unreserved)";

// Sets up a store's database inside one transaction: the schema, the rows
// read and checked, the first blocks of numbers reserved. Nothing is left
// changed when it fails.
bool PrepareContents(PGconn* connection, LobbyStoreContents& contents, std::uint64_t& accountCeiling,
                     std::uint64_t& lobbyCeiling, std::string& error)
{
    if (!RunCommand(connection, "BEGIN", {}, error)) return false;
    // The chain stops at its first failure, so error keeps that reason. EnsureSchema must come
    // first, as the loads need its tables, and CheckContents last, as it judges what they filled
    // in.
    bool prepared = EnsureSchema(connection, error) && LoadAccounts(connection, contents, error) &&
                    LoadFriendships(connection, contents, error) && LoadSequences(connection, contents, error) &&
                    DatabaseLobbyStore::CheckContents(contents, error);
    if (prepared) {
        // The ceilings are computed from checked contents and stored before the COMMIT, so the
        // raised values are in the database by the time Open hands the numbers to the store.
        // Callers may use both outputs only when the answer is true.
        accountCeiling = DatabaseLobbyStore::GetOpeningAccountCeiling(contents);
        lobbyCeiling = DatabaseLobbyStore::GetOpeningLobbyCeiling(contents);
        const std::vector<Parameter> accountRaise = {Parameter::Text(DatabaseLobbyStore::kAccountSequence),
                                                     Parameter::Number(accountCeiling)};
        const std::vector<Parameter> lobbyRaise = {Parameter::Text(DatabaseLobbyStore::kLobbySequence),
                                                   Parameter::Number(lobbyCeiling)};
        prepared = RunCommand(connection, kRaiseSequence, accountRaise, error) &&
                   RunCommand(connection, kRaiseSequence, lobbyRaise, error) &&
                   RunCommand(connection, "COMMIT", {}, error);
    }
    if (!prepared) {
        // The rollback's own message goes to a separate string, so it does not replace the reason
        // for the failure.
        std::string ignored;
        RunCommand(connection, "ROLLBACK", {}, ignored);
    }
    return prepared;
}

// Connects with a time-out, keep-alives that notice a server gone silent
// within about a minute (so a write never hangs on a dead connection), and a
// program name; the connection string may override each: libpq takes later
// keywords over earlier ones, and the expanded string stands last.
PGconn* Connect(const std::string& connection)
{
    const std::string timeout = std::to_string(PostgresLobbyStore::kConnectTimeoutSeconds);
    // Keywords and values pair up by index and both end in a null pointer, so an entry added to
    // one array needs its partner in the other, and both sizes must grow.
    const std::array<const char*, 9> keywords = {"connect_timeout", "keepalives_idle", "keepalives_interval",
                                                 "keepalives_count", "tcp_user_timeout", "fallback_application_name",
                                                 "client_encoding", "dbname", nullptr};
    // A silent server is probed after 30 seconds, then 3 times at 10-second steps: 30 + 3 * 10 =
    // 60 seconds. tcp_user_timeout counts in milliseconds, so 60000 sets the same limit for sent
    // data that is not acknowledged.
    const std::array<const char*, 9> values = {timeout.c_str(), "30", "10", "3", "60000", "tarn_lobby", "UTF8",
                                               connection.c_str(), nullptr};
    // The last argument, 1, tells libpq to expand dbname when it holds a whole connection string;
    // with 0 the string would be taken as a plain database name.
    return PQconnectdbParams(keywords.data(), values.data(), 1);
}

} // namespace postgres_detail

using namespace postgres_detail;

std::unique_ptr<PostgresLobbyStore> PostgresLobbyStore::Open(const std::string& connection, std::string& error)
{
    std::string label = MaskDatabasePassword(connection);
    halde::DebugLogPrintf("> PostgresLobbyStore: opening database %s\n", label.c_str());
    const auto fail = [&](const std::string& fault) {
        error = "database " + label + ": " + fault;
        return nullptr;
    };
    // libpq's reason for a bad string may quote the string, password and all.
    char* parseError = nullptr;
    // Parsed only to learn whether the syntax is right; the options are freed again and Connect
    // passes on the original string.
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &parseError);
    PQfreemem(parseError);
    if (options == nullptr) return fail("not a valid PostgreSQL connection string");
    PQconninfoFree(options);

    PGconn* pg = Connect(connection);
    if (pg == nullptr) return fail("cannot connect (out of memory)");
    // The store owns the connection from here on, so every failing return below closes it through
    // the destructor. libpq hands out a connection object even when connecting failed, which is
    // why the status is tested after this.
    std::unique_ptr<PostgresLobbyStore> store(new PostgresLobbyStore(label, pg));
    if (PQstatus(pg) != CONNECTION_OK) return fail("cannot connect (" + FlattenMessage(PQerrorMessage(pg)) + ")");
    std::string fault;
    bool locked = false;
    // Taken before anything is read, so no second service holding this lock can change the rows
    // between the load and the first write.
    if (!TryAdvisoryLock(pg, locked, fault)) return fail(fault);
    if (!locked) return fail("another lobby service has it open");
    LobbyStoreContents contents;
    std::uint64_t accountCeiling = 0;
    std::uint64_t lobbyCeiling = 0;
    if (!PrepareContents(pg, contents, accountCeiling, lobbyCeiling, fault)) return fail(fault);
    halde::DebugLogPrintf("> PostgresLobbyStore: database %s: %zu accounts, %zu friendships\n", label.c_str(),
                          contents.m_Accounts.size(), contents.m_Friendships.size());
    // Reached only after the COMMIT, so the store takes over contents and ceilings that are
    // already in the database.
    store->Adopt(std::move(contents), accountCeiling, lobbyCeiling);
    return store;
}

PostgresLobbyStore::PostgresLobbyStore(std::string label, pg_conn* connection)
    : DatabaseLobbyStore(std::move(label)), m_Connection(connection)
{
}

PostgresLobbyStore::~PostgresLobbyStore()
{
    // The writer has to stop before the connection is closed, since a write still running would
    // use m_Connection. It also has to happen here and not in the base destructor, by which time
    // this class's overrides are gone.
    StopWriter();
    PQfinish(m_Connection);
}

void PostgresLobbyStore::RecoverConnection()
{
    // A write can also fail on a healthy connection, for example by an SQL error. Resetting then
    // would give up the session and its lock for nothing.
    if (PQstatus(m_Connection) == CONNECTION_OK) return;
    // The lock went with the old session.
    m_FlgLockHeld = false;
    // PQreset reconnects with the same parameters. Its outcome is not tested here: the next write
    // finds it in CheckLockHeld, which reports the reason.
    PQreset(m_Connection);
}

bool PostgresLobbyStore::CheckLockHeld(std::string& error)
{
    // The flag saves a round trip for each write; RecoverConnection clears it when the session is
    // replaced.
    if (m_FlgLockHeld) return true;
    if (PQstatus(m_Connection) != CONNECTION_OK) {
        error = "cannot connect (" + FlattenMessage(PQerrorMessage(m_Connection)) + ")";
        return false;
    }
    bool locked = false;
    if (!TryAdvisoryLock(m_Connection, locked, error)) return false;
    // While this session was down, another service may have taken the lock and changed the rows.
    // Refusing the write keeps two services from writing to the same tables.
    if (!locked) {
        error = "another lobby service has taken the database";
        return false;
    }
    m_FlgLockHeld = true;
    return true;
}

bool PostgresLobbyStore::WriteAccount(const LobbyAccount& account, std::string& error)
{
    // The lock is checked before the statement is sent, and a false answer skips the statement. If
    // the server stored the row but its answer was lost, a second run meets the conflict and
    // writes the same values again.
    return CheckLockHeld(error) &&
           RunCommand(m_Connection,
                      "INSERT INTO lobby_accounts (number, salt, key_hash, persona_name)"
                      " VALUES ($1::bigint, $2::bytea, $3::bytea, $4) ON CONFLICT (number) DO UPDATE SET"
                      " salt = EXCLUDED.salt, key_hash = EXCLUDED.key_hash, persona_name = EXCLUDED.persona_name",
                      {Parameter::Number(account.m_AccountNumber), Parameter::Bytes(account.m_Salt),
                       Parameter::Bytes(account.m_KeyHash), Parameter::Text(account.m_PersonaName)},
                      error);
}

bool PostgresLobbyStore::WritePersonaName(std::uint32_t accountNumber, const std::string& personaName,
                                          std::string& error)
{
    // An UPDATE that matches no row still counts as success, so the account's row has to be
    // written before its name is changed.
    return CheckLockHeld(error) &&
           RunCommand(m_Connection, "UPDATE lobby_accounts SET persona_name = $2 WHERE number = $1::bigint",
                      {Parameter::Number(accountNumber), Parameter::Text(personaName)}, error);
}

bool PostgresLobbyStore::WriteFriendship(LobbyFriendship pair, bool present, std::string& error)
{
    // Both statements may be repeated: inserting a pair that exists and deleting one that is gone
    // both succeed. The pair goes in as given, first as low and second as high, so a swapped pair
    // would name a different row.
    const char* sql = present ? "INSERT INTO lobby_friendships (low, high) VALUES ($1::bigint, $2::bigint)"
                                " ON CONFLICT (low, high) DO NOTHING"
                              : "DELETE FROM lobby_friendships WHERE low = $1::bigint AND high = $2::bigint";
    return CheckLockHeld(error) &&
           RunCommand(m_Connection, sql, {Parameter::Number(pair.first), Parameter::Number(pair.second)}, error);
}

bool PostgresLobbyStore::WriteSequence(std::string_view name, std::uint64_t ceiling, std::string& error)
{
    // Shares its statement with PrepareContents, so a ceiling below the stored one leaves the row
    // unchanged and still answers true.
    return CheckLockHeld(error) &&
           RunCommand(m_Connection, kRaiseSequence, {Parameter::Text(name), Parameter::Number(ceiling)}, error);
}

} // namespace middleware::client::lobby
