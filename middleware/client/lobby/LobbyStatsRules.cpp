/*
 * Decides what requests for statistics, leaderboards and shared files may do, and turns the
 * outcome into result codes. A request is checked first, then read from or written to m_Store,
 * whose calls return false when the store fails and leave an optional empty when nothing was
 * found. Ranks are not stored: RankOf counts the entries ahead of an entry's key each time. Files
 * and board entries are tied together by handle, so a new score or a new attachment also triggers
 * a cleanup of the file it replaced. Time and random handles come through m_Clock and m_Random,
 * which the caller can supply.
 */
#include "middleware/client/lobby/LobbyStatsRules.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <utility>

#include <sys/random.h>

namespace middleware::client::lobby {

namespace {

// Attempts at a fresh file handle before the share fails: with 2^64 values a
// second attempt is already a sign of a broken random source or store.
constexpr int kHandleAttempts = 4;

std::int64_t ReadSystemClock()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A failed or short read gives no value rather than a partly filled one; ShareFile counts that as
// one used attempt.
std::optional<std::uint64_t> ReadSystemRandom()
{
    std::uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) return std::nullopt;
    return value;
}

// Counts and ranks are kept in 64 bits and narrowed only here, so one beyond the 32-bit range
// shows as the largest number instead of wrapping negative. Only the upper end is bounded.
std::int32_t ClampRank(std::int64_t rank)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(rank, std::numeric_limits<std::int32_t>::max()));
}

// Whether `score` ranks before `present` on a board of that sort.
bool IsBetter(LobbyBoardSort sort, std::int32_t score, std::int32_t present)
{
    // Both comparisons are strict: an equal score is not better, so with KeepBest a tie keeps the
    // present entry and its older time.
    return sort == LobbyBoardSort::Ascending ? score < present : score > present;
}

// The key that places an entry on its board: score first, then update time, then user. The user id
// keeps the keys of two users apart when score and time are equal.
LobbyEntryKey KeyOf(LobbyBoardSort sort, const LobbyStoredEntry& entry)
{
    return {MakeOrderKey(sort, entry.m_Score), entry.m_UpdateTimeMs, entry.m_User};
}

} // namespace

const char* DescribeStatsResult(LobbyStatsResult result)
{
    switch (result) {
    case LobbyStatsResult::Ok: return "ok";
    case LobbyStatsResult::Fail: return "the store failed";
    case LobbyStatsResult::NoConnection: return "no connection";
    case LobbyStatsResult::InvalidParam: return "invalid parameter";
    case LobbyStatsResult::FileNotFound: return "not found";
    case LobbyStatsResult::AccessDenied: return "access denied";
    case LobbyStatsResult::Timeout: return "timed out";
    case LobbyStatsResult::LimitExceeded: return "limit exceeded";
    }
    return "unknown result";
}

// An empty clock or random source is replaced by the system's. The boards are created last because
// that step needs both the store and the schema; m_FlgReady stays false when one of them could not
// be created.
LobbyStatsRules::LobbyStatsRules(LobbyStatsStore& store, LobbyStatsSchema schema, Neighbours neighbours,
                                 WallClock clock, RandomSource random)
    : m_Store(store),
      m_Schema(std::move(schema)),
      m_Neighbours(std::move(neighbours)),
      m_Clock(clock ? std::move(clock) : WallClock(ReadSystemClock)),
      m_Random(random ? std::move(random) : RandomSource(ReadSystemRandom))
{
    m_FlgReady = CreateSchemaBoards();
}

// Stops at the first board the store fails on; those created before it stay.
bool LobbyStatsRules::CreateSchemaBoards()
{
    for (const LobbySchemaBoard& board : m_Schema.GetBoards()) {
        LobbyBoard stored;
        if (!m_Store.CreateBoard(board.m_Name, board.m_Sort, board.m_Display, stored)) return false;
    }
    return true;
}

std::int64_t LobbyStatsRules::Now() const { return m_Clock(); }

std::uint32_t LobbyStatsRules::GetServerTime() const
{
    const std::int64_t seconds = Now() / 1000;
    // A clock before 1970 reads as 0, and one past the unsigned 32-bit range stays at its maximum
    // instead of wrapping.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Length is counted in bytes, not characters: 128 pass, 129 or none give InvalidParam. Whether the
// name is known to the schema is a separate check.
LobbyStatsResult LobbyStatsRules::CheckName(std::string_view name) const
{
    return name.empty() || name.size() > kMaxStatsNameBytes ? LobbyStatsResult::InvalidParam : LobbyStatsResult::Ok;
}

// ----- Statistics and achievements -----

LobbyStatsAnswer LobbyStatsRules::RequestStats(std::uint64_t user)
{
    LobbyStatsAnswer answer;
    // The answer starts as Fail, so a failed read needs no branch of its own.
    if (m_Store.ReadUserStats(user, answer.m_Stats)) answer.m_Result = LobbyStatsResult::Ok;
    return answer;
}

LobbyStoreStatsAnswer LobbyStatsRules::StoreStats(std::uint64_t user, const LobbyStatsChange& change)
{
    LobbyStoreStatsAnswer answer;
    if (change.m_Stats.size() > kMaxSchemaStats || change.m_Achievements.size() > kMaxSchemaAchievements) {
        answer.m_Result = LobbyStatsResult::InvalidParam;
        return answer;
    }
    // Every name is checked before anything is written.
    for (const LobbyStatValue& stat : change.m_Stats) {
        answer.m_Result = CheckName(stat.m_Name);
        if (answer.m_Result != LobbyStatsResult::Ok) return answer;
        // One name outside the schema refuses the whole change, including the valid names before
        // it.
        if (!m_Schema.HasStat(stat.m_Name)) {
            answer.m_Result = LobbyStatsResult::FileNotFound;
            return answer;
        }
    }
    for (const std::string& achievement : change.m_Achievements) {
        answer.m_Result = CheckName(achievement);
        if (answer.m_Result != LobbyStatsResult::Ok) return answer;
        if (!m_Schema.HasAchievement(achievement)) {
            answer.m_Result = LobbyStatsResult::FileNotFound;
            return answer;
        }
    }
    answer.m_Result = m_Store.WriteUserStats(user, change, Now(), answer.m_NewAchievements) ? LobbyStatsResult::Ok
                                                                                             : LobbyStatsResult::Fail;
    // The store fills the list while it writes, so a failed write could otherwise report
    // achievements that were not stored.
    if (answer.m_Result != LobbyStatsResult::Ok) answer.m_NewAchievements.clear();
    return answer;
}

// ----- Boards -----

LobbyBoardAnswer LobbyStatsRules::FindBoard(std::string_view name)
{
    LobbyBoardAnswer answer;
    answer.m_Result = CheckName(name);
    if (answer.m_Result != LobbyStatsResult::Ok) return answer;
    std::optional<LobbyBoard> board;
    std::int64_t count = 0;
    // The count is asked for only when a board was found, since it needs the handle. Store
    // failures are sorted out first, so an empty board in the next branch means that no such board
    // exists.
    if (!m_Store.FindBoard(name, board) || (board && !m_Store.CountEntries(board->m_Handle, count))) {
        answer.m_Result = LobbyStatsResult::Fail;
    } else if (!board) {
        answer.m_Result = LobbyStatsResult::FileNotFound;
    } else {
        answer.m_Board = *board;
        answer.m_Board.m_EntryCount = ClampRank(count);
    }
    return answer;
}

LobbyBoardAnswer LobbyStatsRules::FindOrCreateBoard(std::string_view name, LobbyBoardSort sort,
                                                    LobbyBoardDisplay display)
{
    LobbyBoardAnswer answer;
    answer.m_Result = CheckName(name);
    if (answer.m_Result != LobbyStatsResult::Ok) return answer;
    // An enum can hold any number cast into it, so both values are checked before they reach the
    // store.
    if (!IsLobbyBoardSort(static_cast<std::int32_t>(sort)) ||
        !IsLobbyBoardDisplay(static_cast<std::int32_t>(display))) {
        answer.m_Result = LobbyStatsResult::InvalidParam;
        return answer;
    }
    // Only schema boards and monthly boards get as far as CreateBoard; other names are answered as
    // not found, so a client cannot create boards at will.
    if (!IsCreatableBoard(name)) {
        answer.m_Result = LobbyStatsResult::FileNotFound;
        return answer;
    }
    std::int64_t count = 0;
    if (!m_Store.CreateBoard(name, sort, display, answer.m_Board) ||
        !m_Store.CountEntries(answer.m_Board.m_Handle, count)) {
        // CreateBoard may have filled m_Board before the count failed; the reset keeps a failed
        // answer from carrying a board.
        answer = {};
        answer.m_Result = LobbyStatsResult::Fail;
        return answer;
    }
    answer.m_Board.m_EntryCount = ClampRank(count);
    return answer;
}

bool LobbyStatsRules::IsCreatableBoard(std::string_view name) const
{
    if (m_Schema.FindBoard(name)) return true;
    // Months up to the next year's, for a game whose clock runs ahead.
    const std::time_t now = static_cast<std::time_t>(m_Clock() / 1000);
    std::tm utc{};
    // tm_year counts from 1900, so in 2030 it is 130 and the last year allowed is 130 + 1900 + 1 =
    // 2031. If the time can't be converted, the name is not creatable.
    return ::gmtime_r(&now, &utc) && m_Schema.IsMonthlyBoard(name, utc.tm_year + 1900 + 1);
}

// Gives the 1-based rank as the number of entries ahead plus one: with 4 entries before the key,
// the rank is 5. The sort has to be the board's own, or the key won't match the stored order.
// Returns false only when the store fails, and then leaves rank untouched.
bool LobbyStatsRules::RankOf(std::uint64_t board, LobbyBoardSort sort, const LobbyStoredEntry& entry,
                             std::int32_t& rank)
{
    std::int64_t before = 0;
    if (!m_Store.CountEntriesBefore(board, KeyOf(sort, entry), before)) return false;
    rank = ClampRank(before + 1);
    return true;
}

// Reads the present entry and its rank, decides by method whether the new score replaces it, and
// only then writes. The answer carries the ranks from before and after, and m_FlgChanged tells
// whether an entry was written.
LobbyUploadAnswer LobbyStatsRules::UploadScore(std::uint64_t user, std::uint64_t board, LobbyUploadMethod method,
                                               std::int32_t score, std::span<const std::int32_t> details)
{
    LobbyUploadAnswer answer;
    answer.m_Score = score;
    if (details.size() > kMaxEntryDetails ||
        (method != LobbyUploadMethod::KeepBest && method != LobbyUploadMethod::ForceUpdate)) {
        answer.m_Result = LobbyStatsResult::InvalidParam;
        return answer;
    }
    std::optional<LobbyBoard> found;
    std::optional<LobbyStoredEntry> present;
    if (!m_Store.FindBoardByHandle(board, found) || (found && !m_Store.FindEntry(board, user, present))) {
        answer.m_Result = LobbyStatsResult::Fail;
        return answer;
    }
    if (!found) {
        answer.m_Result = LobbyStatsResult::FileNotFound;
        return answer;
    }
    const LobbyBoardSort sort = found->m_Sort;
    // The old rank has to be read before the write, which replaces the entry it is counted from.
    // Without a present entry it stays 0.
    if (present && !RankOf(board, sort, *present, answer.m_PreviousRank)) {
        answer.m_Result = LobbyStatsResult::Fail;
        return answer;
    }
    // On an ascending board with 90 stored, an upload of 95 ends here: the result is Ok, nothing
    // is written, the new details are dropped and both ranks are the same.
    if (present && method == LobbyUploadMethod::KeepBest && !IsBetter(sort, score, present->m_Score)) {
        answer.m_NewRank = answer.m_PreviousRank;
        answer.m_Result = LobbyStatsResult::Ok;
        return answer;
    }
    // A new score starts without a file: the uploader attaches one again
    // when the file belongs with the new score.
    LobbyStoredEntry entry{user, score, Now(), std::vector<std::int32_t>(details.begin(), details.end()),
                           kNoSharedFile};
    // The rank is counted from the same entry object that was written, so its key has the stored
    // update time; a second clock reading could give another key.
    if (!m_Store.WriteEntry(board, sort, entry) || !RankOf(board, sort, entry, answer.m_NewRank)) {
        answer.m_Result = LobbyStatsResult::Fail;
        return answer;
    }
    answer.m_FlgChanged = true;
    answer.m_Result = LobbyStatsResult::Ok;
    // Runs after the write, when the user's entry no longer points at the old file. Its outcome
    // doesn't alter the answer.
    if (present && IsSharedFileHandle(present->m_File)) DeleteIfStale(user, present->m_File);
    return answer;
}

// ----- Downloads -----

bool LobbyStatsRules::FillEntry(const LobbyStoredEntry& stored, std::int32_t rank, LobbyEntry& entry) const
{
    entry.m_User = stored.m_User;
    entry.m_GlobalRank = rank;
    entry.m_Score = stored.m_Score;
    entry.m_Details = stored.m_Details;
    entry.m_File = stored.m_File;
    // Without a name source the row goes out with an empty persona name.
    entry.m_PersonaName = m_Neighbours.m_Names ? m_Neighbours.m_Names(stored.m_User) : std::string();
    return true;
}

// Checks the range kind and the board, then hands over to one of three readers, which fill only
// the result and the rows. The board handle and total count are added afterwards, whichever reader
// ran.
LobbyEntriesAnswer LobbyStatsRules::DownloadEntries(std::uint64_t user, std::uint64_t board, LobbyEntryRange range,
                                                    std::int32_t first, std::int32_t last)
{
    LobbyEntriesAnswer answer;
    answer.m_Board = board;
    if (!IsLobbyEntryRange(static_cast<std::int32_t>(range))) {
        answer.m_Result = LobbyStatsResult::InvalidParam;
        return answer;
    }
    std::optional<LobbyBoard> found;
    std::int64_t count = 0;
    if (!m_Store.FindBoardByHandle(board, found) || (found && !m_Store.CountEntries(board, count))) {
        answer.m_Result = LobbyStatsResult::Fail;
        return answer;
    }
    if (!found) {
        answer.m_Result = LobbyStatsResult::FileNotFound;
        return answer;
    }
    switch (range) {
    case LobbyEntryRange::Global: answer = DownloadGlobal(*found, first, last); break;
    case LobbyEntryRange::GlobalAroundUser: answer = DownloadAroundUser(user, *found, first, last); break;
    case LobbyEntryRange::Friends: answer = DownloadFriends(user, *found); break;
    }
    // The readers' answers replaced the whole struct, so the handle set at the top has to be set
    // again.
    answer.m_Board = board;
    answer.m_EntryCount = ClampRank(count);
    // A reader can fail after it has added rows; a failed answer carries none.
    if (answer.m_Result != LobbyStatsResult::Ok) answer.m_Entries.clear();
    return answer;
}

// Reads ranks first to last, at most kMaxEntryRows of them. Asking for -5 to 250 gives from = 1
// and to = 100; a reversed range such as 10 to 5 gives an Ok answer without rows.
LobbyEntriesAnswer LobbyStatsRules::DownloadGlobal(const LobbyBoard& board, std::int32_t first, std::int32_t last)
{
    LobbyEntriesAnswer answer;
    const std::int64_t from = std::max<std::int64_t>(first, 1);
    const std::int64_t to = std::min<std::int64_t>(last, from + static_cast<std::int64_t>(kMaxEntryRows) - 1);
    answer.m_Result = LobbyStatsResult::Ok;
    if (to < from) return answer;
    std::vector<LobbyStoredEntry> rows;
    // Ranks start at 1 and the store's offset at 0: ranks 101 to 150 become offset 100 and 50
    // rows.
    if (!m_Store.ListEntries(board.m_Handle, from - 1, to - from + 1, rows)) {
        answer.m_Result = LobbyStatsResult::Fail;
        return answer;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The rank follows from the row's position, so the store has to return the rows in board
        // order without gaps.
        FillEntry(rows[i], ClampRank(from + static_cast<std::int64_t>(i)), answer.m_Entries.emplace_back());
    }
    return answer;
}

LobbyEntriesAnswer LobbyStatsRules::DownloadAroundUser(std::uint64_t user, const LobbyBoard& board,
                                                       std::int32_t first, std::int32_t last)
{
    LobbyEntriesAnswer answer;
    std::optional<LobbyStoredEntry> own;
    std::int32_t rank = 0;
    if (!m_Store.FindEntry(board.m_Handle, user, own) || (own && !RankOf(board.m_Handle, board.m_Sort, *own, rank))) {
        answer.m_Result = LobbyStatsResult::Fail;
        return answer;
    }
    answer.m_Result = LobbyStatsResult::Ok;
    // A user without an entry has no rank to centre on, which is an empty answer and not an error.
    if (!own || first > last) return answer;
    // The sums are made in 64 bits because rank plus a client's offset can leave the 32-bit range.
    // Rank 3 with offsets -5 to 5 gives -2, raised to 1, up to 8.
    const std::int64_t from = std::max<std::int64_t>(std::int64_t{rank} + first, 1);
    // The row limit is counted from the top of the window. Rank 500 with offsets -200 to 200 gives
    // 300 to 399, which leaves out the own entry and so takes the global path below.
    const std::int64_t to =
        std::min<std::int64_t>(std::int64_t{rank} + last, from + static_cast<std::int64_t>(kMaxEntryRows) - 1);
    if (to < from) return answer;
    // A window without the own entry is a global range.
    if (to < rank || from > rank) {
        return DownloadGlobal(board, ClampRank(from), ClampRank(to));
    }
    // Otherwise it is read outwards from the own entry along the index.
    const LobbyEntryKey key = KeyOf(board.m_Sort, *own);
    std::vector<LobbyStoredEntry> before;
    std::vector<LobbyStoredEntry> after;
    // Each side is read only when the window reaches past the own rank, with the distance to the
    // window's edge as its row limit.
    if ((from < rank && !m_Store.ListEntriesNear(board.m_Handle, key, true, rank - from, before)) ||
        (to > rank && !m_Store.ListEntriesNear(board.m_Handle, key, false, to - rank, after))) {
        answer.m_Result = LobbyStatsResult::Fail;
        return answer;
    }
    // Counting back from the rows actually returned keeps the own entry at its rank: rank 10 with
    // 3 rows before it numbers them 7, 8 and 9, even if more were asked for.
    std::int64_t at = rank - static_cast<std::int64_t>(before.size());
    // The rows before were read outwards, nearest first, so they are walked backwards to come out
    // in rank order.
    for (auto row = before.rbegin(); row != before.rend(); ++row) {
        FillEntry(*row, ClampRank(at++), answer.m_Entries.emplace_back());
    }
    FillEntry(*own, ClampRank(at++), answer.m_Entries.emplace_back());
    for (const LobbyStoredEntry& row : after) FillEntry(row, ClampRank(at++), answer.m_Entries.emplace_back());
    return answer;
}

// Looks up the user and each friend one by one, each with its own rank count, then sorts by global
// rank. Members without an entry are left out, and one store failure fails the whole download.
LobbyEntriesAnswer LobbyStatsRules::DownloadFriends(std::uint64_t user, const LobbyBoard& board)
{
    LobbyEntriesAnswer answer;
    std::vector<std::uint64_t> users = m_Neighbours.m_Friends ? m_Neighbours.m_Friends(user)
                                                              : std::vector<std::uint64_t>{};
    users.push_back(user);
    // unique drops only neighbouring duplicates, so the ids are sorted first. This also covers a
    // friend list that already names the user.
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    std::vector<std::pair<std::int32_t, LobbyStoredEntry>> ranked;
    for (const std::uint64_t member : users) {
        std::optional<LobbyStoredEntry> entry;
        std::int32_t rank = 0;
        if (!m_Store.FindEntry(board.m_Handle, member, entry) ||
            (entry && !RankOf(board.m_Handle, board.m_Sort, *entry, rank))) {
            answer.m_Result = LobbyStatsResult::Fail;
            return answer;
        }
        if (entry) ranked.emplace_back(rank, std::move(*entry));
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Cut after sorting, so that the best ranks stay; the user's own row can fall away too.
    if (ranked.size() > kMaxEntryRows) ranked.resize(kMaxEntryRows);
    for (const auto& [rank, entry] : ranked) FillEntry(entry, rank, answer.m_Entries.emplace_back());
    answer.m_Result = LobbyStatsResult::Ok;
    return answer;
}

// ----- Shared files -----

LobbyShareAnswer LobbyStatsRules::ShareFile(std::uint64_t user, std::string_view name,
                                            std::span<const std::uint8_t> bytes)
{
    LobbyShareAnswer answer;
    answer.m_Result = CheckName(name);
    if (answer.m_Result != LobbyStatsResult::Ok) return answer;
    if (bytes.size() > kMaxSharedFileBytes) {
        answer.m_Result = LobbyStatsResult::LimitExceeded;
        return answer;
    }
    LobbySharedFile file{kNoSharedFile, user, std::string(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    answer.m_Result = LobbyStatsResult::Fail;
    for (int attempt = 0; attempt < kHandleAttempts; ++attempt) {
        // A missing random value or a reserved handle uses up an attempt, so a random source that
        // keeps failing ends the loop after kHandleAttempts.
        const std::optional<std::uint64_t> handle = m_Random();
        if (!handle || !IsSharedFileHandle(*handle)) continue;
        std::optional<LobbySharedFile> taken;
        // A store failure ends the share at once with the Fail set above; only a handle already in
        // use leads to another attempt.
        if (!m_Store.ReadFile(*handle, false, taken)) return answer;
        if (taken) continue;
        file.m_Handle = *handle;
        if (!m_Store.InsertFile(file, Now())) return answer;
        answer.m_Result = LobbyStatsResult::Ok;
        answer.m_File = *handle;
        // The share is done; a cleanup that fails leaves a file for the next.
        m_Store.DeleteStaleFiles(user, name);
        return answer;
    }
    return answer;
}

LobbyStatsResult LobbyStatsRules::AttachFile(std::uint64_t user, std::uint64_t board, std::uint64_t file)
{
    if (!IsSharedFileHandle(file)) return LobbyStatsResult::FileNotFound;
    std::optional<LobbyBoard> found;
    std::optional<LobbySharedFile> shared;
    std::optional<LobbyStoredEntry> own;
    // All lookups are made before any is judged, so an empty optional further down means absent
    // and not a failed read.
    if (!m_Store.FindBoardByHandle(board, found) || !m_Store.ReadFile(file, false, shared) ||
        (found && !m_Store.FindEntry(board, user, own))) {
        return LobbyStatsResult::Fail;
    }
    if (!found || !shared) return LobbyStatsResult::FileNotFound;
    // A file can be attached only by its owner, and only to an entry the user already has on that
    // board.
    if (shared->m_Owner != user || !own) return LobbyStatsResult::AccessDenied;
    if (!m_Store.SetEntryFile(board, user, file)) return LobbyStatsResult::Fail;
    // Attaching the same file again must not clean it up, so only a different earlier file is
    // considered, and only once the entry points at the new one.
    if (IsSharedFileHandle(own->m_File) && own->m_File != file) DeleteIfStale(user, own->m_File);
    return LobbyStatsResult::Ok;
}

// Takes no user: whoever has a handle, for example from a downloaded row, can read the file.
// Reserved handles are answered as not found without asking the store.
LobbyFileAnswer LobbyStatsRules::ReadFile(std::uint64_t handle)
{
    LobbyFileAnswer answer;
    if (!IsSharedFileHandle(handle)) {
        answer.m_Result = LobbyStatsResult::FileNotFound;
        return answer;
    }
    std::optional<LobbySharedFile> file;
    if (!m_Store.ReadFile(handle, true, file)) {
        answer.m_Result = LobbyStatsResult::Fail;
    } else if (!file) {
        answer.m_Result = LobbyStatsResult::FileNotFound;
    } else {
        answer.m_Result = LobbyStatsResult::Ok;
        answer.m_File = std::move(*file);
    }
    return answer;
}

// DeleteStaleFiles works by owner and name while the callers hold only a handle, so the file is
// read first to learn its name. A file that is gone, can't be read or belongs to another user is
// left alone, and no failure is reported.
void LobbyStatsRules::DeleteIfStale(std::uint64_t owner, std::uint64_t file)
{
    std::optional<LobbySharedFile> shared;
    if (m_Store.ReadFile(file, false, shared) && shared && shared->m_Owner == owner) {
        m_Store.DeleteStaleFiles(owner, shared->m_Name);
    }
}

} // namespace middleware::client::lobby
