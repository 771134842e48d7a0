#pragma once

#include "middleware/client/lobby/LobbyStatsRecords.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace middleware::client::lobby {

// An entry as a store keeps it. The order key is the score for ascending
// boards and its negation for descending ones, so that every board ranks by
// (key, update time, user) ascending, the order of the store's index.
struct LobbyStoredEntry {
    std::uint64_t m_User = 0;
    std::int32_t m_Score = 0;
    std::int64_t m_UpdateTimeMs = 0; // UTC milliseconds
    std::vector<std::int32_t> m_Details;
    std::uint64_t m_File = kNoSharedFile;

    friend bool operator==(const LobbyStoredEntry&, const LobbyStoredEntry&) = default;
};

// Where an entry stands in its board's order.
struct LobbyEntryKey {
    std::int64_t m_OrderKey = 0;
    std::int64_t m_UpdateTimeMs = 0;
    std::uint64_t m_User = 0;
};

// The order key of a score on a board of that sort.
constexpr std::int64_t MakeOrderKey(LobbyBoardSort sort, std::int32_t score) noexcept
{
    return sort == LobbyBoardSort::Ascending ? std::int64_t{score} : -std::int64_t{score};
}

// The tables of statistics, achievements, boards, entries and shared files.
// Unlike LobbyStore these stay in the database: each call queries it and
// answers when it is done, so a store never holds a board in memory. Every
// call answers false (or empty) when the database failed, with nothing
// changed; `absent` outputs tell a missing row from a failure.
//
// Called from one thread at a time (the rules' caller serialises them).
class LobbyStatsStore {
public:
    virtual ~LobbyStatsStore() = default;

    // ----- Statistics and achievements -----
    virtual bool ReadUserStats(std::uint64_t user, LobbyUserStats& stats) = 0;
    // Sets the statistics and unlocks the achievements in one transaction;
    // `unlocked` receives the achievements that were not unlocked before.
    virtual bool WriteUserStats(std::uint64_t user, const LobbyStatsChange& change, std::int64_t timeMs,
                                std::vector<std::string>& unlocked) = 0;

    // ----- Boards -----
    // The board of that name; nullopt in `board` when there is none.
    virtual bool FindBoard(std::string_view name, std::optional<LobbyBoard>& board) = 0;
    virtual bool FindBoardByHandle(std::uint64_t handle, std::optional<LobbyBoard>& board) = 0;
    // Creates the board unless one of that name exists; answers the board
    // that stands afterwards.
    virtual bool CreateBoard(std::string_view name, LobbyBoardSort sort, LobbyBoardDisplay display,
                             LobbyBoard& board) = 0;

    // ----- Entries -----
    virtual bool FindEntry(std::uint64_t board, std::uint64_t user, std::optional<LobbyStoredEntry>& entry) = 0;
    // Inserts or replaces the user's entry on the board.
    virtual bool WriteEntry(std::uint64_t board, LobbyBoardSort sort, const LobbyStoredEntry& entry) = 0;
    // How many entries stand before the key on the board (a rank minus 1).
    virtual bool CountEntriesBefore(std::uint64_t board, const LobbyEntryKey& key, std::int64_t& count) = 0;
    virtual bool CountEntries(std::uint64_t board, std::int64_t& count) = 0;
    // Up to `limit` entries in rank order, starting `offset` entries in.
    virtual bool ListEntries(std::uint64_t board, std::int64_t offset, std::int64_t limit,
                             std::vector<LobbyStoredEntry>& entries) = 0;
    // Up to `limit` entries after the key in rank order (the key's own entry
    // not among them), or before it when `before` is set, nearest first.
    virtual bool ListEntriesNear(std::uint64_t board, const LobbyEntryKey& key, bool before, std::int64_t limit,
                                 std::vector<LobbyStoredEntry>& entries) = 0;
    // Sets the file of the user's entry; false also when it has none.
    virtual bool SetEntryFile(std::uint64_t board, std::uint64_t user, std::uint64_t file) = 0;

    // ----- Shared files -----
    // Stores a new file; false also when the handle is taken.
    virtual bool InsertFile(const LobbySharedFile& file, std::int64_t timeMs) = 0;
    // The file without its bytes when `withBytes` is false.
    virtual bool ReadFile(std::uint64_t handle, bool withBytes, std::optional<LobbySharedFile>& file) = 0;
    // Deletes the owner's files of that name that are neither the newest
    // of the name nor attached to an entry.
    virtual bool DeleteStaleFiles(std::uint64_t owner, std::string_view name) = 0;
};

} // namespace middleware::client::lobby
