// The statistics rules on a board of 1,000,000 entries, as the lobby service
// runs them for one request, on each database:
//
// - KeepBestUpload/sqlite and /postgres: a KeepBest upload that betters a
//   middle-ranked entry (the entry is read and ranked, written, and ranked
//   again), answered with its new and previous rank.
// - AroundUser31/sqlite and /postgres: the download of the own entry and the
//   30 after it (GlobalAroundUser 0..30) for a middle-ranked user.
// - GlobalMiddle100/sqlite and /postgres: global ranks 500,001..500,100, as a
//   ranking browse deep in the board reads them.
//
// PostgreSQL runs on a fresh database of the server TARN_TEST_POSTGRES names
// (scripts/postgres-test), skipped without it. The board is filled directly
// in one transaction before the timing starts, once per database.
//
// Counter "ratio_to_frame": the mean time of one request divided by the
// 16.67 ms of a frame at 60 Hz.

#include <benchmark/benchmark.h>

#include "middleware/client/lobby/LobbyStatsRules.h"
#include "middleware/client/lobby/store/DatabaseStatsStore.h"
#include "middleware/client/lobby/store/PostgresStatsStore.h"
#include "middleware/client/lobby/store/SqliteStatsStore.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace middleware::client::lobby;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kEntries = 1'000'000;
constexpr double kFrameMs = 16.67;
constexpr std::uint64_t kUserBase = 0x0110000100000000ull;
constexpr const char* kBoard = "Player Rank";
// Scores 0..99,999 repeat ten times, so every rank has ties.
constexpr std::int64_t kScoreSpread = 100'000;

std::filesystem::path MakeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

// The middle user, index 50,000 (score 50,000): near rank 500,000. Its
// uploads raise it by one a time, so it stays in the middle.
constexpr std::int64_t kMiddleIndex = kScoreSpread / 2;

// The per-key and per-block counts the store keeps beside the entries, made
// from the filled entries (blocks: keys floor-divided by the block width).
std::string MakeCountsSql()
{
    const std::string width = std::to_string(DatabaseStatsStore::kKeyBlockWidth);
    return "INSERT INTO lobby_key_counts (board, order_key, entries) SELECT board, order_key, count(*)"
           " FROM lobby_entries GROUP BY board, order_key;"
           "INSERT INTO lobby_block_counts (board, block, entries) SELECT board, CASE WHEN order_key >= 0 THEN"
           " order_key / " + width + " ELSE -((-order_key + " + width + " - 1) / " + width + ") END AS b, count(*)"
           " FROM lobby_entries GROUP BY board, b;";
}

LobbyStatsSchema MakeSchema()
{
    std::string error;
    return *LobbyStatsSchema::Parse(std::string("board ") + kBoard + " descending numeric\n", "bench", error);
}

bool FillSqlite(const std::string& path, std::uint64_t board)
{
    sqlite3* database = nullptr;
    if (sqlite3_open(path.c_str(), &database) != SQLITE_OK) return false;
    sqlite3_stmt* insert = nullptr;
    bool filled = sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(database,
                                     "INSERT INTO lobby_entries (board, user_id, score, order_key, update_ms, details,"
                                     " file) VALUES (?1, ?2, ?3, ?4, ?5, ?6, -1)",
                                     -1, &insert, nullptr) == SQLITE_OK;
    const unsigned char details[20] = {};
    for (std::int64_t i = 0; filled && i < kEntries; ++i) {
        const std::int64_t score = i % kScoreSpread;
        sqlite3_bind_int64(insert, 1, static_cast<std::int64_t>(board));
        sqlite3_bind_int64(insert, 2, static_cast<std::int64_t>(kUserBase + 1 + i));
        sqlite3_bind_int64(insert, 3, score);
        sqlite3_bind_int64(insert, 4, -score);
        sqlite3_bind_int64(insert, 5, 1000 + i);
        sqlite3_bind_blob(insert, 6, details, sizeof details, SQLITE_STATIC);
        filled = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    filled = filled && sqlite3_exec(database, MakeCountsSql().c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_exec(database, "COMMIT; ANALYZE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(database);
    return filled;
}

bool RunPostgres(PGconn* connection, const std::string& sql)
{
    PGresult* result = PQexec(connection, sql.c_str());
    const bool done = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
    return done;
}

bool FillPostgres(const std::string& connection, std::uint64_t board)
{
    PGconn* pg = PQconnectdb(connection.c_str());
    const std::string insert =
        "INSERT INTO lobby_entries (board, user_id, score, order_key, update_ms, details, file) SELECT " +
        std::to_string(board) + ", " + std::to_string(kUserBase + 1) + " + g, g % " + std::to_string(kScoreSpread) +
        ", -(g % " + std::to_string(kScoreSpread) + "), 1000 + g, '\\x" + std::string(40, '0') +
        "'::bytea, -1 FROM generate_series(0, " + std::to_string(kEntries - 1) + ") g";
    const bool filled = PQstatus(pg) == CONNECTION_OK && RunPostgres(pg, insert) && RunPostgres(pg, MakeCountsSql()) &&
                        RunPostgres(pg, "ANALYZE");
    PQfinish(pg);
    return filled;
}

// A fresh database on the test server; dropped when the value goes.
class PostgresDatabase {
public:
    PostgresDatabase()
    {
        const char* server = std::getenv("TARN_TEST_POSTGRES");
        if (server == nullptr || *server == '\0') return;
        m_Server = server;
        m_Name = "tarn_bench_" + std::to_string(::getpid());
        PGconn* pg = PQconnectdb(m_Server.c_str());
        const bool created = PQstatus(pg) == CONNECTION_OK && RunPostgres(pg, "CREATE DATABASE " + m_Name);
        PQfinish(pg);
        if (!created) return;
        // The server's connection string with the database replaced.
        PQconninfoOption* options = PQconninfoParse(m_Server.c_str(), nullptr);
        for (PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr; ++option) {
            if (option->val == nullptr || std::string(option->keyword) == "dbname") continue;
            m_Connection += std::string(option->keyword) + "='" + option->val + "' ";
        }
        PQconninfoFree(options);
        m_Connection += "dbname=" + m_Name;
    }
    ~PostgresDatabase()
    {
        if (m_Connection.empty()) return;
        PGconn* pg = PQconnectdb(m_Server.c_str());
        RunPostgres(pg, "DROP DATABASE IF EXISTS " + m_Name + " WITH (FORCE)");
        PQfinish(pg);
    }
    const std::string& Connection() const { return m_Connection; }

private:
    std::string m_Server;
    std::string m_Name;
    std::string m_Connection;
};

// The store, the rules and a filled board on one database.
struct FilledBoard {
    std::filesystem::path m_Folder;
    std::unique_ptr<PostgresDatabase> m_Postgres;
    std::unique_ptr<LobbyStatsStore> m_Store;
    std::unique_ptr<LobbyStatsRules> m_Rules;
    std::uint64_t m_Board = 0;
    std::string m_Fault;

    explicit FilledBoard(bool postgres)
    {
        std::string error;
        std::string address;
        if (postgres) {
            m_Postgres = std::make_unique<PostgresDatabase>();
            if (m_Postgres->Connection().empty()) {
                m_Fault = "TARN_TEST_POSTGRES is not set (run under scripts/postgres-test)";
                return;
            }
            m_Store = OpenPostgresStatsStore(m_Postgres->Connection(), error);
        } else {
            m_Folder = MakeFolder();
            address = (m_Folder / "stats.sqlite3").string();
            m_Store = OpenSqliteStatsStore(address, error);
        }
        if (!m_Store) {
            m_Fault = error;
            return;
        }
        m_Rules = std::make_unique<LobbyStatsRules>(*m_Store, MakeSchema(), LobbyStatsRules::Neighbours{});
        m_Board = m_Rules->FindBoard(kBoard).m_Board.m_Handle;
        const bool filled = postgres ? FillPostgres(m_Postgres->Connection(), m_Board) : FillSqlite(address, m_Board);
        if (!filled) m_Fault = "the board could not be filled";
    }
    ~FilledBoard()
    {
        m_Rules.reset();
        m_Store.reset();
        std::error_code ignored;
        if (!m_Folder.empty()) std::filesystem::remove_all(m_Folder, ignored);
    }
};

// One filled board per database for the whole run: the filling takes far
// longer than the requests measured. Freed by main before exit, while libpq
// and its TLS library are still whole.
std::unique_ptr<FilledBoard> g_Boards[2];

FilledBoard& GetFilledBoard(bool postgres)
{
    std::unique_ptr<FilledBoard>& board = g_Boards[postgres ? 1 : 0];
    if (!board) board = std::make_unique<FilledBoard>(postgres);
    return *board;
}

void ReportRatio(benchmark::State& state, Clock::time_point start)
{
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                      static_cast<double>(state.iterations());
    state.counters["ratio_to_frame"] = ms / kFrameMs;
}

void KeepBestUpload(benchmark::State& state, bool postgres)
{
    FilledBoard& filled = GetFilledBoard(postgres);
    if (!filled.m_Fault.empty()) {
        state.SkipWithError(filled.m_Fault.c_str());
        return;
    }
    const std::uint64_t user = kUserBase + 1 + kMiddleIndex;
    static std::int32_t score = static_cast<std::int32_t>(kMiddleIndex);
    const std::int32_t details[5] = {1, 2, 3, -1, -1};
    std::int32_t rank = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // One better each time: every upload is written and ranked.
        const LobbyUploadAnswer answer =
            filled.m_Rules->UploadScore(user, filled.m_Board, LobbyUploadMethod::KeepBest, ++score, details);
        rank = answer.m_NewRank;
        benchmark::DoNotOptimize(answer);
    }
    ReportRatio(state, start);
    state.counters["rank"] = rank;
}

void AroundUser31(benchmark::State& state, bool postgres)
{
    FilledBoard& filled = GetFilledBoard(postgres);
    if (!filled.m_Fault.empty()) {
        state.SkipWithError(filled.m_Fault.c_str());
        return;
    }
    const std::uint64_t user = kUserBase + 1 + kMiddleIndex;
    std::size_t rows = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        const LobbyEntriesAnswer answer =
            filled.m_Rules->DownloadEntries(user, filled.m_Board, LobbyEntryRange::GlobalAroundUser, 0, 30);
        rows = answer.m_Entries.size();
        benchmark::DoNotOptimize(answer);
    }
    ReportRatio(state, start);
    state.counters["rows"] = static_cast<double>(rows);
}

void GlobalMiddle100(benchmark::State& state, bool postgres)
{
    FilledBoard& filled = GetFilledBoard(postgres);
    if (!filled.m_Fault.empty()) {
        state.SkipWithError(filled.m_Fault.c_str());
        return;
    }
    std::size_t rows = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        const LobbyEntriesAnswer answer =
            filled.m_Rules->DownloadEntries(kUserBase + 1, filled.m_Board, LobbyEntryRange::Global, 500'001, 500'100);
        rows = answer.m_Entries.size();
        benchmark::DoNotOptimize(answer);
    }
    ReportRatio(state, start);
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK_CAPTURE(KeepBestUpload, sqlite, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(KeepBestUpload, postgres, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(AroundUser31, sqlite, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(AroundUser31, postgres, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GlobalMiddle100, sqlite, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GlobalMiddle100, postgres, true)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (std::unique_ptr<FilledBoard>& board : g_Boards) board.reset();
    return 0;
}
