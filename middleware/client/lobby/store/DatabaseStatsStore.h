#pragma once

#include "middleware/client/lobby/LobbyStatsStore.h"
#include "middleware/client/lobby/store/StatsConnection.h"

#include <memory>

namespace middleware::client::lobby {

// The statistics tables of both dialects: the same statements on a
// connection of either kind. Every request runs its statements at once and
// answers from their rows; nothing of a table stays in memory. A failed
// statement is logged ("> DatabaseStatsStore: database NAME: fault") and
// answers false; writes of several rows run in one transaction, so a
// failure leaves none of them.
//
// Ranks: counting the entries before one walks half a board on average, too
// slow for a million entries. So each write also keeps how many entries
// stand at each order key and in each block of kKeyBlockWidth keys; a rank
// sums the blocks below the entry's block, the keys below it within the
// block, and counts only the ties at its own key; a range deep in a board
// finds its first entry the same way.
class DatabaseStatsStore final : public LobbyStatsStore {
public:
    static constexpr std::int64_t kKeyBlockWidth = 4096;

    explicit DatabaseStatsStore(std::unique_ptr<stats_detail::StatsConnection> connection);

    bool ReadUserStats(std::uint64_t user, LobbyUserStats& stats) override;
    bool WriteUserStats(std::uint64_t user, const LobbyStatsChange& change, std::int64_t timeMs,
                        std::vector<std::string>& unlocked) override;

    bool FindBoard(std::string_view name, std::optional<LobbyBoard>& board) override;
    bool FindBoardByHandle(std::uint64_t handle, std::optional<LobbyBoard>& board) override;
    bool CreateBoard(std::string_view name, LobbyBoardSort sort, LobbyBoardDisplay display,
                     LobbyBoard& board) override;

    bool FindEntry(std::uint64_t board, std::uint64_t user, std::optional<LobbyStoredEntry>& entry) override;
    bool WriteEntry(std::uint64_t board, LobbyBoardSort sort, const LobbyStoredEntry& entry) override;
    bool CountEntriesBefore(std::uint64_t board, const LobbyEntryKey& key, std::int64_t& count) override;
    bool CountEntries(std::uint64_t board, std::int64_t& count) override;
    bool ListEntries(std::uint64_t board, std::int64_t offset, std::int64_t limit,
                     std::vector<LobbyStoredEntry>& entries) override;
    bool ListEntriesNear(std::uint64_t board, const LobbyEntryKey& key, bool before, std::int64_t limit,
                         std::vector<LobbyStoredEntry>& entries) override;
    bool SetEntryFile(std::uint64_t board, std::uint64_t user, std::uint64_t file) override;

    bool InsertFile(const LobbySharedFile& file, std::int64_t timeMs) override;
    bool ReadFile(std::uint64_t handle, bool withBytes, std::optional<LobbySharedFile>& file) override;
    bool DeleteStaleFiles(std::uint64_t owner, std::string_view name) override;

private:
    using Parameters = std::vector<stats_detail::StatsParameter>;

    bool Run(const char* sql, const Parameters& parameters, std::vector<stats_detail::StatsRow>* rows = nullptr);
    bool ReadBoards(const char* sql, const Parameters& parameters, std::optional<LobbyBoard>& board);
    bool ReadEntries(const char* sql, const Parameters& parameters, std::vector<LobbyStoredEntry>& entries);
    bool Count(const char* sql, const Parameters& parameters, std::int64_t& count);
    // Walks rows of (value, entries) in order to the one holding the entry
    // `skip` places in; `skip` becomes the place within it. No row: the
    // counts end first.
    bool FindCountedRow(const char* sql, const Parameters& parameters, std::int64_t& skip,
                        std::optional<std::int64_t>& found);
    // Adds change to the entries counted at the key and its block.
    bool AddToCounts(std::uint64_t board, std::int64_t key, std::int64_t change);
    // Runs `write` in a transaction: committed when it answers true, rolled
    // back otherwise.
    template <class Write>
    bool InTransaction(Write write);
    void LogFault(const std::string& fault) const;

    std::unique_ptr<stats_detail::StatsConnection> m_Connection;
};

} // namespace middleware::client::lobby
