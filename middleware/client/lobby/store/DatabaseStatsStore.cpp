/*
 * Keeps each user's statistics, achievements, board entries and shared files in a database,
 * through one connection object that hides the dialect. Statements go through Run, which checks
 * names and logs faults; the rows it answers are decoded by the helpers at the top, which refuse a
 * column of the wrong type or a value out of range. WriteUserStats and WriteEntry group their
 * statements with InTransaction, so they take effect together or not at all. WriteEntry also keeps
 * two tables of counts, per order key and per block of keys, in step with the entries.
 * CountEntriesBefore, CountEntries and ListEntries rely on those counts to find places without
 * stepping over every entry.
 */
#include "middleware/client/lobby/store/DatabaseStatsStore.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "halde/HdDebuggerLog.h"
#include "middleware/client/lobby/store/LobbyNameRule.h"

namespace middleware::client::lobby {

using stats_detail::StatsCell;
using stats_detail::StatsParameter;
using stats_detail::StatsRow;

namespace stats_store_detail {

// A row's column as the type it must have; a column of another type reads
// as a fault (the database was written by something else).
bool ReadInteger(const StatsRow& row, std::size_t column, std::int64_t& value)
{
    // The size is checked first because indexing past the end of the row is undefined. On false,
    // value keeps what it held.
    if (column >= row.size() || !std::holds_alternative<std::int64_t>(row[column])) return false;
    value = std::get<std::int64_t>(row[column]);
    return true;
}

// Serves names and binary columns alike, since both arrive as std::string; a caller that needs
// valid text or a certain length checks that itself.
bool ReadBytes(const StatsRow& row, std::size_t column, std::string& bytes)
{
    if (column >= row.size() || !std::holds_alternative<std::string>(row[column])) return false;
    bytes = std::get<std::string>(row[column]);
    return true;
}

// Details are 4-byte little-endian words, at most kMaxEntryDetails.
std::vector<std::uint8_t> PackDetails(const std::vector<std::int32_t>& details)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(details.size() * 4);
    for (const std::int32_t detail : details) {
        // Shifting the unsigned form takes the bytes off lowest first whatever the sign: -2
        // becomes 0xFFFFFFFE and is stored as FE FF FF FF.
        const auto word = static_cast<std::uint32_t>(detail);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    return bytes;
}

// The reverse of PackDetails. An empty string is an entry without details and succeeds; a length
// that is not whole words, or too many words, fails before details is touched.
bool UnpackDetails(const std::string& bytes, std::vector<std::int32_t>& details)
{
    if (bytes.size() % 4 != 0 || bytes.size() / 4 > kMaxEntryDetails) return false;
    details.clear();
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        std::uint32_t word = 0;
        // Goes from the highest byte down, so FE FF FF FF gives 0xFFFFFFFE and then -2 again. The
        // cast to an unsigned byte matters: where char is signed, a byte such as FE would widen to
        // a negative number and overwrite the higher bits of the word.
        for (int i = 3; i >= 0; --i) word = (word << 8) | static_cast<std::uint8_t>(bytes[at + i]);
        details.push_back(static_cast<std::int32_t>(word));
    }
    return true;
}

// Reads user_id, score, update_ms, details, file.
bool ReadEntry(const StatsRow& row, LobbyStoredEntry& entry)
{
    std::int64_t user = 0;
    std::int64_t score = 0;
    std::int64_t file = 0;
    std::string details;
    // Columns are read by position, so every SELECT that ends here must list them in this order.
    // The score is compared while still 64 bits wide, because narrowing first would turn an
    // out-of-range value into a plausible one. On false the entry may be half filled and must be
    // dropped.
    if (!ReadInteger(row, 0, user) || !ReadInteger(row, 1, score) || !ReadInteger(row, 2, entry.m_UpdateTimeMs) ||
        !ReadBytes(row, 3, details) || !ReadInteger(row, 4, file) || score < INT32_MIN || score > INT32_MAX ||
        !UnpackDetails(details, entry.m_Details)) {
        return false;
    }
    // Ids come back as signed integers. The conversion works modulo 2^64, so an id in the upper
    // half, stored as a negative number, regains its value: -1 reads as 2^64 - 1.
    entry.m_User = static_cast<std::uint64_t>(user);
    entry.m_Score = static_cast<std::int32_t>(score);
    entry.m_File = static_cast<std::uint64_t>(file);
    return true;
}

// The block of an order key: keys floor-divided by the block width.
std::int64_t GetKeyBlock(std::int64_t key)
{
    // C++ division rounds toward zero, which would put small negative and small positive keys
    // together in block 0. The second branch rounds down instead. With a width of 100, key -1
    // gives -(100 / 100) = -1, key -100 gives -(199 / 100) = -1 and key -101 gives -(200 / 100) =
    // -2, so block b always covers b * width up to (b + 1) * width - 1.
    return key >= 0 ? key / DatabaseStatsStore::kKeyBlockWidth
                    : -((-key + DatabaseStatsStore::kKeyBlockWidth - 1) / DatabaseStatsStore::kKeyBlockWidth);
}

// Fixes the meaning of ?1 to ?4 in the statements that compare against a key. CountEntriesBefore
// and ListEntriesNear append their own parameters from ?5 on, so adding one here would shift
// theirs.
std::vector<StatsParameter> KeyParameters(std::uint64_t board, const LobbyEntryKey& key)
{
    return {StatsParameter::Id(board), StatsParameter::Integer(key.m_OrderKey),
            StatsParameter::Integer(key.m_UpdateTimeMs), StatsParameter::Id(key.m_User)};
}

} // namespace stats_store_detail

using namespace stats_store_detail;

// Takes ownership of the connection. It must not be null, since the methods below use it without
// asking.
DatabaseStatsStore::DatabaseStatsStore(std::unique_ptr<stats_detail::StatsConnection> connection)
    : m_Connection(std::move(connection))
{
}

void DatabaseStatsStore::LogFault(const std::string& fault) const
{
    halde::DebugLogPrintf("> DatabaseStatsStore: database %s: %s\n", m_Connection->GetLabel().c_str(),
                          fault.c_str());
}

// A refused name returns before the connection is used; inside a transaction that false makes
// InTransaction roll back the statements already run. Byte parameters are not checked. rows may be
// null when the caller needs no answer.
bool DatabaseStatsStore::Run(const char* sql, const Parameters& parameters, std::vector<StatsRow>* rows)
{
    // Text is only ever a name: one rule for both dialects, checked before
    // either sees it (PostgreSQL would refuse what SQLite keeps).
    for (const StatsParameter& parameter : parameters) {
        if (parameter.m_Kind == StatsParameter::Kind::Text && !IsValidLobbyName(parameter.m_Bytes)) {
            LogFault("a name that is not UTF-8 or holds NUL");
            return false;
        }
    }
    std::string error;
    if (m_Connection->Run(sql, parameters, rows, error)) return true;
    LogFault(error);
    return false;
}

// Runs write between Begin and Commit. write reports a failed step by returning false, and must
// set the caller's results only through locals, because what it did may still be undone after it
// returns true.
template <class Write>
bool DatabaseStatsStore::InTransaction(Write write)
{
    std::string error;
    if (!m_Connection->Begin(error)) {
        LogFault(error);
        return false;
    }
    // Commit is tried only when write succeeded. A statement that failed inside write was already
    // logged by Run, so the error logged here is the commit's. The rollback follows a failed
    // commit as well, so that the connection is not left inside the transaction.
    if (!write() || !m_Connection->Commit(error)) {
        if (!error.empty()) LogFault(error);
        m_Connection->Rollback();
        return false;
    }
    return true;
}

// For statements that answer one row with one integer. The sums passed in are wrapped in coalesce
// because SQL's sum over no rows is NULL, not 0.
bool DatabaseStatsStore::Count(const char* sql, const Parameters& parameters, std::int64_t& count)
{
    std::vector<StatsRow> rows;
    if (!Run(sql, parameters, &rows)) return false;
    if (rows.size() != 1 || !ReadInteger(rows[0], 0, count)) {
        LogFault("a count answered no number");
        return false;
    }
    return true;
}

// ----- Statistics and achievements -----

bool DatabaseStatsStore::ReadUserStats(std::uint64_t user, LobbyUserStats& stats)
{
    // A user without rows in either table gets two empty lists and true; false means a fault.
    std::vector<StatsRow> statRows;
    std::vector<StatsRow> achievementRows;
    if (!Run("SELECT name, value FROM lobby_stats WHERE user_id = ?1", {StatsParameter::Id(user)}, &statRows) ||
        !Run("SELECT name FROM lobby_achievements WHERE user_id = ?1", {StatsParameter::Id(user)},
             &achievementRows)) {
        return false;
    }
    LobbyUserStats read;
    for (const StatsRow& row : statRows) {
        LobbyStatValue& stat = read.m_Stats.emplace_back();
        std::int64_t value = 0;
        if (!ReadBytes(row, 0, stat.m_Name) || !ReadInteger(row, 1, value) || value < INT32_MIN ||
            value > INT32_MAX) {
            LogFault("lobby_stats holds a row of another form");
            return false;
        }
        stat.m_Value = static_cast<std::int32_t>(value);
    }
    for (const StatsRow& row : achievementRows) {
        if (!ReadBytes(row, 0, read.m_Achievements.emplace_back())) {
            LogFault("lobby_achievements holds a row of another form");
            return false;
        }
    }
    // Byte order, whatever the database's collation.
    std::sort(read.m_Stats.begin(), read.m_Stats.end(),
              [](const LobbyStatValue& a, const LobbyStatValue& b) { return a.m_Name < b.m_Name; });
    std::sort(read.m_Achievements.begin(), read.m_Achievements.end());
    // stats is replaced only here, so a failed read leaves the caller's copy as it was.
    stats = std::move(read);
    return true;
}

// Stores the new values and reports in unlocked just the achievements this call added. A statistic
// is overwritten with the given value, not added to the old one. When anything fails, nothing is
// stored and unlocked stays as it was.
bool DatabaseStatsStore::WriteUserStats(std::uint64_t user, const LobbyStatsChange& change, std::int64_t timeMs,
                                        std::vector<std::string>& unlocked)
{
    // Collected apart from unlocked, since names gathered before a later failure belong to rows
    // that are rolled back.
    std::vector<std::string> fresh;
    const bool written = InTransaction([&] {
        for (const LobbyStatValue& stat : change.m_Stats) {
            if (!Run("INSERT INTO lobby_stats (user_id, name, value) VALUES (?1, ?2, ?3)"
                     " ON CONFLICT (user_id, name) DO UPDATE SET value = excluded.value",
                     {StatsParameter::Id(user), StatsParameter::Text(stat.m_Name),
                      StatsParameter::Integer(stat.m_Value)})) {
                return false;
            }
        }
        for (const std::string& achievement : change.m_Achievements) {
            std::vector<StatsRow> rows;
            // With DO NOTHING, RETURNING answers a row only when one was really inserted. An
            // achievement the user already has gives no row and keeps its first unlock time: with
            // A held and A and B in the change, only B reaches fresh.
            if (!Run("INSERT INTO lobby_achievements (user_id, name, unlocked_ms) VALUES (?1, ?2, ?3)"
                     " ON CONFLICT (user_id, name) DO NOTHING RETURNING name",
                     {StatsParameter::Id(user), StatsParameter::Text(achievement), StatsParameter::Integer(timeMs)},
                     &rows)) {
                return false;
            }
            if (!rows.empty()) fresh.push_back(achievement);
        }
        return true;
    });
    if (!written) return false;
    // std::unique removes only neighbouring duplicates, so the sort has to come first; it also
    // gives the caller the names in byte order.
    std::sort(fresh.begin(), fresh.end());
    fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
    unlocked = std::move(fresh);
    return true;
}

// ----- Boards -----

bool DatabaseStatsStore::ReadBoards(const char* sql, const Parameters& parameters, std::optional<LobbyBoard>& board)
{
    // Tells a missing board from a fault: no row answers true with board empty, a row of another
    // form answers false. When the query itself fails, board is not touched. Both callers select
    // handle, name, sort and display in this order.
    std::vector<StatsRow> rows;
    if (!Run(sql, parameters, &rows)) return false;
    board.reset();
    if (rows.empty()) return true;
    LobbyBoard read;
    std::int64_t handle = 0;
    std::int64_t sort = 0;
    std::int64_t display = 0;
    if (!ReadInteger(rows[0], 0, handle) || !ReadBytes(rows[0], 1, read.m_Name) || !ReadInteger(rows[0], 2, sort) ||
        !ReadInteger(rows[0], 3, display) || handle <= 0 || !IsLobbyBoardSort(static_cast<std::int32_t>(sort)) ||
        !IsLobbyBoardDisplay(static_cast<std::int32_t>(display))) {
        LogFault("lobby_boards holds a row of another form");
        return false;
    }
    read.m_Handle = static_cast<std::uint64_t>(handle);
    read.m_Sort = static_cast<LobbyBoardSort>(sort);
    read.m_Display = static_cast<LobbyBoardDisplay>(display);
    board = std::move(read);
    return true;
}

bool DatabaseStatsStore::FindBoard(std::string_view name, std::optional<LobbyBoard>& board)
{
    return ReadBoards("SELECT handle, name, sort, display FROM lobby_boards WHERE name = ?1",
                      {StatsParameter::Text(name)}, board);
}

bool DatabaseStatsStore::FindBoardByHandle(std::uint64_t handle, std::optional<LobbyBoard>& board)
{
    return ReadBoards("SELECT handle, name, sort, display FROM lobby_boards WHERE handle = ?1",
                      {StatsParameter::Id(handle)}, board);
}

// Creates the board or finds the one that already has the name. An existing board keeps its own
// sort and display, whatever was asked for, so the caller must go by the board it gets back.
bool DatabaseStatsStore::CreateBoard(std::string_view name, LobbyBoardSort sort, LobbyBoardDisplay display,
                                     LobbyBoard& board)
{
    std::optional<LobbyBoard> found;
    // The insert leaves the handle to the database and says nothing about a conflict, so the row
    // is read back by name in both cases.
    if (!Run("INSERT INTO lobby_boards (name, sort, display) VALUES (?1, ?2, ?3) ON CONFLICT (name) DO NOTHING",
             {StatsParameter::Text(name), StatsParameter::Integer(static_cast<std::int32_t>(sort)),
              StatsParameter::Integer(static_cast<std::int32_t>(display))}) ||
        !FindBoard(name, found)) {
        return false;
    }
    if (!found) {
        LogFault("a board created was not found");
        return false;
    }
    board = std::move(*found);
    return true;
}

// ----- Entries -----

bool DatabaseStatsStore::ReadEntries(const char* sql, const Parameters& parameters,
                                     std::vector<LobbyStoredEntry>& entries)
{
    std::vector<StatsRow> rows;
    if (!Run(sql, parameters, &rows)) return false;
    // Decoded into a local list, so one bad row fails the whole read and leaves entries unchanged.
    std::vector<LobbyStoredEntry> read(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!ReadEntry(rows[i], read[i])) {
            LogFault("lobby_entries holds a row of another form");
            return false;
        }
    }
    entries = std::move(read);
    return true;
}

// A board holds at most one entry per user, the pair WriteEntry's upsert conflicts on, so the
// first row is the only one. No entry is a success with entry empty.
bool DatabaseStatsStore::FindEntry(std::uint64_t board, std::uint64_t user, std::optional<LobbyStoredEntry>& entry)
{
    std::vector<LobbyStoredEntry> entries;
    if (!ReadEntries("SELECT user_id, score, update_ms, details, file FROM lobby_entries"
                     " WHERE board = ?1 AND user_id = ?2",
                     {StatsParameter::Id(board), StatsParameter::Id(user)}, entries)) {
        return false;
    }
    entry.reset();
    if (!entries.empty()) entry = std::move(entries.front());
    return true;
}

// Inserts or replaces the user's entry and moves its count from the old key to the new one. It
// replaces without comparing scores; whether the new score should win is decided before the call.
bool DatabaseStatsStore::WriteEntry(std::uint64_t board, LobbyBoardSort sort, const LobbyStoredEntry& entry)
{
    // Listings run by ascending order key, so sort must be the board's own. Another value would
    // place this entry by a different rule from its neighbours.
    const std::int64_t key = MakeOrderKey(sort, entry.m_Score);
    return InTransaction([&] {
        std::vector<StatsRow> present;
        // The old key has to be read before the upsert overwrites it, or nothing would tell which
        // count to lower.
        if (!Run("SELECT order_key FROM lobby_entries WHERE board = ?1 AND user_id = ?2",
                 {StatsParameter::Id(board), StatsParameter::Id(entry.m_User)}, &present) ||
            !Run("INSERT INTO lobby_entries (board, user_id, score, order_key, update_ms, details, file)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (board, user_id) DO UPDATE SET"
                 " score = excluded.score, order_key = excluded.order_key, update_ms = excluded.update_ms,"
                 " details = excluded.details, file = excluded.file",
                 {StatsParameter::Id(board), StatsParameter::Id(entry.m_User), StatsParameter::Integer(entry.m_Score),
                  StatsParameter::Integer(key), StatsParameter::Integer(entry.m_UpdateTimeMs),
                  StatsParameter::Bytes(PackDetails(entry.m_Details)), StatsParameter::Id(entry.m_File)})) {
            return false;
        }
        std::int64_t oldKey = 0;
        // A first entry has no old key and only adds 1. Going from key 5 to key 9 takes 1 from key
        // 5 and adds 1 to key 9; with an unchanged key the two steps cancel out.
        if (!present.empty() && (!ReadInteger(present[0], 0, oldKey) || !AddToCounts(board, oldKey, -1))) {
            return false;
        }
        return AddToCounts(board, key, 1);
    });
}

// Applies the same change to the key's count and to the count of its block. It must run inside the
// transaction that changes the entry, or a failure halfway would leave the two tables and the
// entries apart.
bool DatabaseStatsStore::AddToCounts(std::uint64_t board, std::int64_t key, std::int64_t change)
{
    const Parameters keyRow = {StatsParameter::Id(board), StatsParameter::Integer(key), StatsParameter::Integer(change)};
    const Parameters blockRow = {StatsParameter::Id(board), StatsParameter::Integer(GetKeyBlock(key)),
                                 StatsParameter::Integer(change)};
    // Each upsert is followed by a delete of rows that reached zero. A key counted 1 goes to 0
    // with change -1 and its row disappears; one counted 3 stays with 2. This keeps the scans in
    // FindCountedRow to keys and blocks in use.
    return Run("INSERT INTO lobby_key_counts (board, order_key, entries) VALUES (?1, ?2, ?3) ON CONFLICT"
               " (board, order_key) DO UPDATE SET entries = lobby_key_counts.entries + excluded.entries",
               keyRow) &&
           Run("DELETE FROM lobby_key_counts WHERE board = ?1 AND order_key = ?2 AND entries <= 0",
               {keyRow[0], keyRow[1]}) &&
           Run("INSERT INTO lobby_block_counts (board, block, entries) VALUES (?1, ?2, ?3) ON CONFLICT"
               " (board, block) DO UPDATE SET entries = lobby_block_counts.entries + excluded.entries",
               blockRow) &&
           Run("DELETE FROM lobby_block_counts WHERE board = ?1 AND block = ?2 AND entries <= 0",
               {blockRow[0], blockRow[1]});
}

// Before (key, time, user): every entry of the blocks below the key's, of
// the keys below it in its block, and of its own key that updated earlier
// (or at once with a lower user id).
bool DatabaseStatsStore::CountEntriesBefore(std::uint64_t board, const LobbyEntryKey& key, std::int64_t& count)
{
    // The result is the number of entries ahead, so the first place gets 0. With a width of 100,
    // key 250 lies in block 2: the blocks below 2 are summed, then keys 200 to 249, then the ties
    // at 250. For key -30 the block is -1, starting at -100, and the keys summed are -100 to -31.
    const std::int64_t block = GetKeyBlock(key.m_OrderKey);
    Parameters parameters = KeyParameters(board, key);
    parameters.push_back(StatsParameter::Integer(block));
    parameters.push_back(StatsParameter::Integer(block * kKeyBlockWidth));
    // The row comparison goes left to right: user_id decides only where update_ms is equal. This
    // matches the order in which the entries are listed.
    return Count("SELECT (SELECT coalesce(sum(entries), 0) FROM lobby_block_counts WHERE board = ?1 AND block < ?5)"
                 " + (SELECT coalesce(sum(entries), 0) FROM lobby_key_counts"
                 " WHERE board = ?1 AND order_key >= ?6 AND order_key < ?2)"
                 " + (SELECT count(*) FROM lobby_entries"
                 " WHERE board = ?1 AND order_key = ?2 AND (update_ms, user_id) < (?3, ?4))",
                 parameters, count);
}

// Adds up the blocks, so the work grows with the blocks in use, not with the entries. A board
// without entries counts 0.
bool DatabaseStatsStore::CountEntries(std::uint64_t board, std::int64_t& count)
{
    return Count("SELECT coalesce(sum(entries), 0) FROM lobby_block_counts WHERE board = ?1",
                 {StatsParameter::Id(board)}, count);
}

bool DatabaseStatsStore::ListEntries(std::uint64_t board, std::int64_t offset, std::int64_t limit,
                                     std::vector<LobbyStoredEntry>& entries)
{
    // A negative offset reads from the top, like 0.
    if (offset <= 0) {
        return ReadEntries("SELECT user_id, score, update_ms, details, file FROM lobby_entries WHERE board = ?1"
                           " ORDER BY order_key, update_ms, user_id LIMIT ?2",
                           {StatsParameter::Id(board), StatsParameter::Integer(limit)}, entries);
    }
    // A deep range starts at the entry `offset` places in, found through the
    // counts (the block, then the key within it, then the tie), and reads on
    // along the index from there, instead of stepping over every entry
    // before it.
    std::int64_t skip = offset;
    // skip is lowered by each search and carried into the next. Offset 55 over blocks of 40 and 60
    // entries passes the first and leaves 15; in the second block, keys counted 10 and 8 leave 5
    // at the second key. OFFSET 5 then picks the sixth entry with that key.
    std::optional<std::int64_t> block;
    std::optional<std::int64_t> key;
    if (!FindCountedRow("SELECT block, entries FROM lobby_block_counts WHERE board = ?1 ORDER BY block",
                        {StatsParameter::Id(board)}, skip, block)) {
        return false;
    }
    // The key range is the block turned back into keys, the inverse of GetKeyBlock. No block means
    // the offset lies past the end, and key stays empty too.
    if (block && !FindCountedRow("SELECT order_key, entries FROM lobby_key_counts WHERE board = ?1"
                                 " AND order_key >= ?2 AND order_key < ?3 ORDER BY order_key",
                                 {StatsParameter::Id(board), StatsParameter::Integer(*block * kKeyBlockWidth),
                                  StatsParameter::Integer((*block + 1) * kKeyBlockWidth)},
                                 skip, key)) {
        return false;
    }
    entries.clear();
    if (!key) return true; // the board ends before
    std::vector<LobbyStoredEntry> first;
    if (!ReadEntries("SELECT user_id, score, update_ms, details, file FROM lobby_entries"
                     " WHERE board = ?1 AND order_key = ?2 ORDER BY update_ms, user_id LIMIT 1 OFFSET ?3",
                     {StatsParameter::Id(board), StatsParameter::Integer(*key), StatsParameter::Integer(skip)},
                     first)) {
        return false;
    }
    // The counts promised more than skip entries at this key, so finding none is a fault and not
    // the end of the board.
    if (first.empty()) {
        LogFault("the entry counts of a board disagree with its entries");
        return false;
    }
    std::vector<LobbyStoredEntry> rest;
    // ListEntriesNear leaves out the key it is given, so the first entry is not repeated and one
    // less is asked for: a limit of 10 is this entry and up to 9 after it.
    const LobbyEntryKey from{*key, first[0].m_UpdateTimeMs, first[0].m_User};
    if (limit > 1 && !ListEntriesNear(board, from, false, limit - 1, rest)) return false;
    entries = std::move(first);
    entries.insert(entries.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return true;
}

// Finds the row that holds the place skip steps in, and lowers skip to the place within it. The
// rows must come in listing order. Running out of rows is a success with found empty; after a
// fault skip may already be lowered.
bool DatabaseStatsStore::FindCountedRow(const char* sql, const Parameters& parameters, std::int64_t& skip,
                                        std::optional<std::int64_t>& found)
{
    std::vector<StatsRow> rows;
    if (!Run(sql, parameters, &rows)) return false;
    found.reset();
    for (const StatsRow& row : rows) {
        std::int64_t value = 0;
        std::int64_t count = 0;
        if (!ReadInteger(row, 0, value) || !ReadInteger(row, 1, count)) {
            LogFault("an entry count of another form");
            return false;
        }
        // Strictly less, because places count from 0: a row of 40 holds places 0 to 39, and skip
        // 40 moves on to the next row as 0.
        if (skip < count) {
            found = value;
            return true;
        }
        skip -= count;
    }
    return true;
}

// Lists the neighbours on one side of a key, nearest first, without the key itself. With the key
// at place 6 and limit 2, before gives places 5 and 4, and after gives 7 and 8. A caller that
// wants rank order must reverse the first kind. The descending order is needed for LIMIT to keep
// the nearest entries instead of the top of the board.
bool DatabaseStatsStore::ListEntriesNear(std::uint64_t board, const LobbyEntryKey& key, bool before,
                                         std::int64_t limit, std::vector<LobbyStoredEntry>& entries)
{
    Parameters parameters = KeyParameters(board, key);
    parameters.push_back(StatsParameter::Integer(limit));
    return ReadEntries(before ? "SELECT user_id, score, update_ms, details, file FROM lobby_entries"
                                " WHERE board = ?1 AND (order_key, update_ms, user_id) < (?2, ?3, ?4)"
                                " ORDER BY order_key DESC, update_ms DESC, user_id DESC LIMIT ?5"
                              : "SELECT user_id, score, update_ms, details, file FROM lobby_entries"
                                " WHERE board = ?1 AND (order_key, update_ms, user_id) > (?2, ?3, ?4)"
                                " ORDER BY order_key, update_ms, user_id LIMIT ?5",
                       parameters, entries);
}

bool DatabaseStatsStore::SetEntryFile(std::uint64_t board, std::uint64_t user, std::uint64_t file)
{
    // The update answers a row only if the entry exists, so false also means the user has no entry
    // there, and that case is not logged. The order key does not change, so the counts need no
    // update.
    std::vector<StatsRow> rows;
    return Run("UPDATE lobby_entries SET file = ?3 WHERE board = ?1 AND user_id = ?2 RETURNING user_id",
               {StatsParameter::Id(board), StatsParameter::Id(user), StatsParameter::Id(file)}, &rows) &&
           rows.size() == 1;
}

// ----- Shared files -----

bool DatabaseStatsStore::InsertFile(const LobbySharedFile& file, std::int64_t timeMs)
{
    // A plain insert: a file of the same owner and name is added beside the earlier ones, not
    // written over them. DeleteStaleFiles removes the older ones afterwards.
    return Run("INSERT INTO lobby_files (handle, owner, name, created_ms, bytes) VALUES (?1, ?2, ?3, ?4, ?5)",
               {StatsParameter::Id(file.m_Handle), StatsParameter::Id(file.m_Owner), StatsParameter::Text(file.m_Name),
                StatsParameter::Integer(timeMs), StatsParameter::Bytes(file.m_Bytes)});
}

// Without withBytes the content is not fetched and m_Bytes stays empty, which must not be taken
// for an empty file. An unknown handle is a success with file empty.
bool DatabaseStatsStore::ReadFile(std::uint64_t handle, bool withBytes, std::optional<LobbySharedFile>& file)
{
    std::vector<StatsRow> rows;
    if (!Run(withBytes ? "SELECT owner, name, bytes FROM lobby_files WHERE handle = ?1"
                       : "SELECT owner, name FROM lobby_files WHERE handle = ?1",
             {StatsParameter::Id(handle)}, &rows)) {
        return false;
    }
    file.reset();
    if (rows.empty()) return true;
    LobbySharedFile read;
    read.m_Handle = handle;
    std::int64_t owner = 0;
    std::string bytes;
    // Column 2 exists only in the longer SELECT, so it is read only when withBytes is set.
    if (!ReadInteger(rows[0], 0, owner) || !ReadBytes(rows[0], 1, read.m_Name) ||
        (withBytes && (!ReadBytes(rows[0], 2, bytes) || bytes.size() > kMaxSharedFileBytes))) {
        LogFault("lobby_files holds a row of another form");
        return false;
    }
    read.m_Owner = static_cast<std::uint64_t>(owner);
    read.m_Bytes.assign(bytes.begin(), bytes.end());
    file = std::move(read);
    return true;
}

bool DatabaseStatsStore::DeleteStaleFiles(std::uint64_t owner, std::string_view name)
{
    // A file goes only if a newer one has the same owner and name and no board entry refers to it.
    // Of serials 3, 5 and 8 with 5 attached to an entry, only 3 is deleted. Attach a file with
    // SetEntryFile before a newer one is stored and this runs, or it counts as stale. Having
    // nothing to delete is a success.
    return Run("DELETE FROM lobby_files WHERE owner = ?1 AND name = ?2"
               " AND serial < (SELECT max(serial) FROM lobby_files WHERE owner = ?1 AND name = ?2)"
               " AND NOT EXISTS (SELECT 1 FROM lobby_entries WHERE lobby_entries.file = lobby_files.handle)",
               {StatsParameter::Id(owner), StatsParameter::Text(name)});
}

} // namespace middleware::client::lobby
