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
class DatabaseStatsStore final : public LobbyStatsStore {
public:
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
    // Runs `write` in a transaction: committed when it answers true, rolled
    // back otherwise.
    template <class Write>
    bool InTransaction(Write write);
    void LogFault(const std::string& fault) const;

    std::unique_ptr<stats_detail::StatsConnection> m_Connection;
};

} // namespace middleware::client::lobby
