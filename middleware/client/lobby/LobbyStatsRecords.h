#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace middleware::client::lobby {

// The limits of statistics, leaderboards and shared files; the client checks
// them too, so that a call the service would refuse fails at once.
inline constexpr std::size_t kMaxStatsNameBytes = 128;      // statistic, achievement, board and file names
inline constexpr std::size_t kMaxEntryDetails = 64;         // detail words of one entry
inline constexpr std::size_t kMaxEntryRows = 100;           // rows of one download
inline constexpr std::size_t kMaxSharedFileBytes = 1 << 20; // one shared file
inline constexpr std::size_t kMaxSchemaStats = 200;         // so that one frame carries them all
inline constexpr std::size_t kMaxSchemaAchievements = 200;
inline constexpr std::size_t kMaxSchemaBoards = 200;

// What a statistics, board or file request ends in. The numbers are the
// client's result codes (EResult), so both ends pass them through.
enum class LobbyStatsResult : std::int32_t {
    Ok = 1,
    Fail = 2,           // the store failed
    NoConnection = 3,   // the client's: no service
    InvalidParam = 8,   // a name too long, too many details, a bad sort or range
    FileNotFound = 9,   // an unknown board, entry or file; a name outside the schema
    AccessDenied = 15,  // a file of another user, an attach without an own entry
    Timeout = 16,       // the client's: no answer came
    LimitExceeded = 25, // a file above kMaxSharedFileBytes
};

// The result's name for log lines.
const char* DescribeStatsResult(LobbyStatsResult result);

// A board's sort and display, numbered as the client names them.
enum class LobbyBoardSort : std::int32_t {
    Ascending = 1,  // the lowest score first (times: the shortest is best)
    Descending = 2, // the highest score first
};
enum class LobbyBoardDisplay : std::int32_t {
    Numeric = 1,
    TimeSeconds = 2,
    TimeMilliSeconds = 3,
};

constexpr bool IsLobbyBoardSort(std::int32_t sort) noexcept { return sort == 1 || sort == 2; }
constexpr bool IsLobbyBoardDisplay(std::int32_t display) noexcept { return display >= 1 && display <= 3; }

// How an upload treats the user's present score.
enum class LobbyUploadMethod : std::int32_t {
    KeepBest = 1,    // the better of the two stays
    ForceUpdate = 2, // the new score replaces it, better or not
};

// Which rows a download asks for.
enum class LobbyEntryRange : std::int32_t {
    Global = 0,           // ranks first..last, inclusive, from 1
    GlobalAroundUser = 1, // ranks own + first .. own + last (first usually <= 0)
    Friends = 2,          // the user and its friends, by global rank
};

constexpr bool IsLobbyEntryRange(std::int32_t range) noexcept { return range >= 0 && range <= 2; }

// A shared file handle: random, never 0 and never all bits set (which the
// client reads as "no file").
inline constexpr std::uint64_t kNoSharedFile = ~std::uint64_t{0};

constexpr bool IsSharedFileHandle(std::uint64_t handle) noexcept { return handle != 0 && handle != kNoSharedFile; }

struct LobbyStatValue {
    std::string m_Name;
    std::int32_t m_Value = 0;

    friend bool operator==(const LobbyStatValue&, const LobbyStatValue&) = default;
};

// A user's statistics and unlocked achievements, names in byte order.
// Statistics never set are absent (the client reads them as 0).
struct LobbyUserStats {
    std::vector<LobbyStatValue> m_Stats;
    std::vector<std::string> m_Achievements;
};

struct LobbyStatsAnswer {
    LobbyStatsResult m_Result = LobbyStatsResult::Fail;
    LobbyUserStats m_Stats;
};

// What a store request changes: statistics set and achievements unlocked
// (unlocking one that is unlocked changes nothing).
struct LobbyStatsChange {
    std::vector<LobbyStatValue> m_Stats;
    std::vector<std::string> m_Achievements;
};

struct LobbyStoreStatsAnswer {
    LobbyStatsResult m_Result = LobbyStatsResult::Fail;
    // The achievements this request unlocked, in byte order.
    std::vector<std::string> m_NewAchievements;
};

struct LobbyBoard {
    std::uint64_t m_Handle = 0; // never 0
    std::string m_Name;
    LobbyBoardSort m_Sort = LobbyBoardSort::Descending;
    LobbyBoardDisplay m_Display = LobbyBoardDisplay::Numeric;
    std::int32_t m_EntryCount = 0;

    friend bool operator==(const LobbyBoard&, const LobbyBoard&) = default;
};

struct LobbyBoardAnswer {
    LobbyStatsResult m_Result = LobbyStatsResult::Fail;
    LobbyBoard m_Board; // valid with Ok
};

struct LobbyUploadAnswer {
    LobbyStatsResult m_Result = LobbyStatsResult::Fail;
    std::int32_t m_Score = 0;          // the score uploaded
    bool m_FlgChanged = false;         // the stored entry changed
    std::int32_t m_NewRank = 0;        // the entry's global rank now (from 1)
    std::int32_t m_PreviousRank = 0;   // before the upload; 0: no entry before
};

// One row of a download.
struct LobbyEntry {
    std::uint64_t m_User = 0;
    std::int32_t m_GlobalRank = 0; // from 1
    std::int32_t m_Score = 0;
    std::vector<std::int32_t> m_Details;
    std::uint64_t m_File = kNoSharedFile; // the attached shared file
    std::string m_PersonaName;

    friend bool operator==(const LobbyEntry&, const LobbyEntry&) = default;
};

struct LobbyEntriesAnswer {
    LobbyStatsResult m_Result = LobbyStatsResult::Fail;
    std::uint64_t m_Board = 0;
    std::int32_t m_EntryCount = 0; // the board's entries
    std::vector<LobbyEntry> m_Entries;
};

struct LobbyShareAnswer {
    LobbyStatsResult m_Result = LobbyStatsResult::Fail;
    std::uint64_t m_File = kNoSharedFile;
};

struct LobbySharedFile {
    std::uint64_t m_Handle = kNoSharedFile;
    std::uint64_t m_Owner = 0;
    std::string m_Name;
    std::vector<std::uint8_t> m_Bytes;
};

struct LobbyFileAnswer {
    LobbyStatsResult m_Result = LobbyStatsResult::Fail;
    LobbySharedFile m_File;
};

} // namespace middleware::client::lobby
