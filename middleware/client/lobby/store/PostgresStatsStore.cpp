/*
 * Serves the statistics tables over one libpq connection: the open function checks the connection
 * string, connects, brings the schema up in one transaction and hands the connection to
 * DatabaseStatsStore. Requests then arrive as SQL with ?N placeholders; Run rewrites them to $N,
 * sends the values as parameters and turns the binary reply into typed cells. m_FlgInTransaction
 * ties Begin, Commit, Rollback and Run together: while it is set, Run does not replace a lost
 * connection, because a new session would lack the transaction's earlier statements.
 */
#include "middleware/client/lobby/store/PostgresStatsStore.h"

#include <map>
#include <utility>

#include <libpq-fe.h>

#include "middleware/client/lobby/store/DatabaseStatsStore.h"
#include "middleware/client/lobby/store/LobbyDatabaseAddress.h"
#include "middleware/client/lobby/store/PostgresLobbyStore.h"

namespace middleware::client::lobby {

namespace postgres_stats_detail {

using stats_detail::StatsCell;
using stats_detail::StatsParameter;
using stats_detail::StatsRow;

// Type numbers of the integer columns read back in binary form.
constexpr Oid kSmallintType = 21;
constexpr Oid kIntegerType = 23;
constexpr Oid kBigintType = 20;

constexpr int kTextFormat = 0;
constexpr int kBinaryFormat = 1;

// A result, cleared when the value goes.
class Result {
public:
    explicit Result(PGresult* result) : m_Result(result) {}
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result() { PQclear(m_Result); }
    PGresult* Get() const noexcept { return m_Result; }

private:
    PGresult* m_Result;
};

// Our statements spell their values ?1..?N; PostgreSQL spells them $1..$N.
std::string ToPostgresPlaceholders(const char* sql)
{
    // Each ? is replaced wherever it stands, so a statement must not carry one inside a quoted
    // text. The digits stay: ?12 becomes $12.
    std::string converted(sql);
    for (char& c : converted) {
        if (c == '?') c = '$';
    }
    return converted;
}

// NULL becomes monostate, the three integer types an int64, and other types their raw bytes as a
// string. That suits text and bytea, whose binary form is the bytes themselves; a numeric, such as
// PostgreSQL's sum over a bigint column, would arrive undecoded, so a query has to cast it to
// bigint.
StatsCell ReadCell(const PGresult* result, int row, int column)
{
    if (PQgetisnull(result, row, column)) return std::monostate{};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(PQgetvalue(result, row, column));
    const int length = PQgetlength(result, row, column);
    const Oid type = PQftype(result, column);
    const bool integer = (type == kBigintType && length == 8) || (type == kIntegerType && length == 4) ||
                         (type == kSmallintType && length == 2);
    if (!integer) return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    std::uint64_t raw = 0;
    // Integers come highest byte first. A smallint -2 arrives as FF FE and gives raw 65534; with
    // unused = 48 the left shift moves its sign bit to bit 63 and the signed right shift brings
    // back -2.
    for (int i = 0; i < length; ++i) raw = (raw << 8) | bytes[i];
    // Sign-extend from the column's width.
    const int unused = 64 - 8 * length;
    return static_cast<std::int64_t>(raw << unused) >> unused;
}

// A PostgreSQL connection of the statistics tables. Values go as
// parameters (numbers as decimal text, bytes in binary form); rows come back
// in binary form. A statement that fails because the connection went is
// sent once more on a new connection, outside a transaction only.
class PostgresStatsConnection final : public stats_detail::StatsConnection {
public:
    PostgresStatsConnection(PGconn* connection, std::string label)
        : m_Connection(connection), m_Label(std::move(label))
    {
    }
    ~PostgresStatsConnection() override { PQfinish(m_Connection); }
    PostgresStatsConnection(const PostgresStatsConnection&) = delete;
    PostgresStatsConnection& operator=(const PostgresStatsConnection&) = delete;

    bool Run(const char* sql, std::span<const StatsParameter> parameters, std::vector<StatsRow>* rows,
             std::string& error) override
    {
        if (RunOnce(sql, parameters, rows, error)) return true;
        // With the connection still up, the server refused the statement itself; inside a
        // transaction, a lost session took the transaction with it. Both go back to the caller
        // with the first error.
        if (m_FlgInTransaction || PQstatus(m_Connection) == CONNECTION_OK) return false;
        PQreset(m_Connection);
        return RunOnce(sql, parameters, rows, error);
    }

    bool Begin(std::string& error) override
    {
        // Nothing of the transaction has been sent yet, so a lost session can still be replaced
        // here.
        if (PQstatus(m_Connection) != CONNECTION_OK) PQreset(m_Connection);
        m_FlgInTransaction = RunCommand("BEGIN", error);
        return m_FlgInTransaction;
    }
    bool Commit(std::string& error) override
    {
        // COMMIT goes through RunCommand and not Run, so it is not repeated on a new session,
        // where it would find no transaction and succeed with a mere warning.
        m_FlgInTransaction = false;
        return RunCommand("COMMIT", error);
    }
    void Rollback() override
    {
        m_FlgInTransaction = false;
        std::string ignored;
        RunCommand("ROLLBACK", ignored);
    }
    const std::string& GetLabel() const override { return m_Label; }

    PGconn* Get() const noexcept { return m_Connection; }

    bool RunCommand(const char* sql, std::string& error)
    {
        const Result result(PQexec(m_Connection, sql));
        return Check(result.Get(), error);
    }

private:
    bool Check(const PGresult* result, std::string& error) const
    {
        // libpq gives a null result when it runs out of memory or cannot send; the message is then
        // on the connection instead.
        const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
        FlattenPostgresMessage(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(m_Connection),
                               error);
        return false;
    }

    const std::string& Converted(const char* sql)
    {
        // The key is the pointer, not the text: a statement must stay unchanged at its address as
        // long as this connection lives, as a string literal does. The returned reference stays
        // valid while the map grows.
        const auto found = m_Sql.find(sql);
        if (found != m_Sql.end()) return found->second;
        return m_Sql.emplace(sql, ToPostgresPlaceholders(sql)).first->second;
    }

    bool RunOnce(const char* sql, std::span<const StatsParameter> parameters, std::vector<StatsRow>* rows,
                 std::string& error)
    {
        // Owns the bytes that values points into until PQexecParams returns; sized at once so that
        // no growth moves the strings.
        std::vector<std::string> texts(parameters.size());
        std::vector<const char*> values(parameters.size());
        std::vector<int> lengths(parameters.size());
        std::vector<int> formats(parameters.size());
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const StatsParameter& parameter = parameters[i];
            texts[i] = parameter.m_Kind == StatsParameter::Kind::Integer ? std::to_string(parameter.m_Integer)
                                                                         : parameter.m_Bytes;
            values[i] = texts[i].data();
            lengths[i] = static_cast<int>(texts[i].size());
            // For text parameters libpq ignores the length and reads up to the terminating zero;
            // binary ones may contain zeros.
            formats[i] = parameter.m_Kind == StatsParameter::Kind::Bytes ? kBinaryFormat : kTextFormat;
        }
        // No parameter types are given, so the server infers each from its place in the statement.
        // The last argument asks for the binary rows that ReadCell expects.
        const Result result(PQexecParams(m_Connection, Converted(sql).c_str(), static_cast<int>(parameters.size()),
                                         nullptr, values.data(), lengths.data(), formats.data(), kBinaryFormat));
        if (!Check(result.Get(), error)) return false;
        if (rows == nullptr) return true;
        rows->clear();
        const int count = PQntuples(result.Get());
        const int columns = PQnfields(result.Get());
        rows->reserve(static_cast<std::size_t>(count));
        for (int row = 0; row < count; ++row) {
            StatsRow& cells = rows->emplace_back();
            for (int column = 0; column < columns; ++column) cells.push_back(ReadCell(result.Get(), row, column));
        }
        return true;
    }

    PGconn* m_Connection;
    std::string m_Label;
    std::map<const char*, std::string> m_Sql;
    bool m_FlgInTransaction = false;
};

} // namespace postgres_stats_detail

std::unique_ptr<LobbyStatsStore> OpenPostgresStatsStore(const std::string& connection, std::string& error)
{
    using postgres_stats_detail::PostgresStatsConnection;
    const std::string label = MaskDatabasePassword(connection);
    char* parseError = nullptr;
    // Parsed only to refuse a malformed string before connecting; the parser's own message is
    // freed unused.
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &parseError);
    PQfreemem(parseError);
    if (options == nullptr) {
        error = "database " + label + ": not a valid PostgreSQL connection string";
        return nullptr;
    }
    PQconninfoFree(options);
    PGconn* pg = ConnectToPostgres(connection);
    if (pg == nullptr) {
        error = "database " + label + ": cannot connect (out of memory)";
        return nullptr;
    }
    // stats owns pg from here, so each return below closes the connection too.
    auto stats = std::make_unique<PostgresStatsConnection>(pg, label);
    std::string fault;
    if (PQstatus(pg) != CONNECTION_OK) {
        FlattenPostgresMessage(PQerrorMessage(pg), fault);
        error = "database " + label + ": cannot connect (" + fault + ")";
        return nullptr;
    }
    // The schema step uses pg inside the transaction begun through stats, which is the same
    // session. The chain stops at the first failure, so fault keeps that reason, and Rollback
    // undoes a half-made schema.
    if (!stats->Begin(fault) || !EnsurePostgresLobbySchema(pg, fault) || !stats->Commit(fault)) {
        stats->Rollback();
        error = "database " + label + ": " + fault;
        return nullptr;
    }
    return std::make_unique<DatabaseStatsStore>(std::move(stats));
}

} // namespace middleware::client::lobby
