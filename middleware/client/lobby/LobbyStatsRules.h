#pragma once

#include "middleware/client/lobby/LobbyStatsRecords.h"
#include "middleware/client/lobby/LobbyStatsSchema.h"
#include "middleware/client/lobby/LobbyStatsStore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace middleware::client::lobby {

// The rules of statistics, achievements, leaderboards and shared files, one
// set for every transport: the in-process hub runs them on an in-memory
// SQLite store, the lobby service on its database. Beside LobbyDirectory,
// which knows who is signed in and who is whose friend.
//
// Every call that writes acts for `user`, the caller's signed-in account
// (the service takes it from the connection, never from a request). A
// refused request changes nothing and answers its result code. Tables stay
// in the store: each request queries it.
//
// Rank order on a board: the score by the board's sort, then the earlier
// update, then the lower user id. Ranks count from 1.
//
// Not thread-safe: the caller serialises every call, as for LobbyDirectory.
class LobbyStatsRules {
public:
    // UTC milliseconds: entries' update times and the service's clock.
    using WallClock = std::function<std::int64_t()>;
    // A random 64-bit value for file handles; empty when none could be had.
    using RandomSource = std::function<std::optional<std::uint64_t>()>;
    // A user's friends (without the user) and a user's persona name.
    using FriendsLookup = std::function<std::vector<std::uint64_t>(std::uint64_t user)>;
    using NameLookup = std::function<std::string(std::uint64_t user)>;

    struct Neighbours {
        FriendsLookup m_Friends;
        NameLookup m_Names;
    };

    // Creates the schema's boards the store lacks. The store outlives the
    // rules. A clock or random source left empty uses the system's.
    LobbyStatsRules(LobbyStatsStore& store, LobbyStatsSchema schema, Neighbours neighbours, WallClock clock = {},
                    RandomSource random = {});

    LobbyStatsRules(const LobbyStatsRules&) = delete;
    LobbyStatsRules& operator=(const LobbyStatsRules&) = delete;

    // False when the store could not create the schema's boards; the rules
    // then answer Fail for boards they could not find.
    bool IsReady() const noexcept { return m_FlgReady; }
    const LobbyStatsSchema& GetSchema() const noexcept { return m_Schema; }

    // The service's time, UTC seconds (the client's server time).
    std::uint32_t GetServerTime() const;

    // ----- Statistics and achievements -----
    LobbyStatsAnswer RequestStats(std::uint64_t user);
    // Every name must be the schema's (FileNotFound otherwise, nothing kept).
    LobbyStoreStatsAnswer StoreStats(std::uint64_t user, const LobbyStatsChange& change);

    // ----- Boards -----
    // A board the store holds (the schema's, or one created before).
    LobbyBoardAnswer FindBoard(std::string_view name);
    // The board, created with that sort and display when there is none (a
    // board that exists keeps its own). Only the schema's boards and its
    // monthly boards up to next year's (by the clock) may be found this way; another name answers FileNotFound, so that no client fills
    // the database with boards of its own.
    LobbyBoardAnswer FindOrCreateBoard(std::string_view name, LobbyBoardSort sort, LobbyBoardDisplay display);

    // Uploads the user's score with up to kMaxEntryDetails detail words.
    // KeepBest leaves a score that is not better alone (answered unchanged,
    // at its rank); otherwise the entry takes the score, the details and the
    // upload's time, and loses its attached file (the uploader attaches it
    // again when it belongs with the new score).
    LobbyUploadAnswer UploadScore(std::uint64_t user, std::uint64_t board, LobbyUploadMethod method,
                                  std::int32_t score, std::span<const std::int32_t> details);
    // Rows of the board, at most kMaxEntryRows (a longer range answers its
    // first rows). Global: ranks first..last inclusive, from 1. Around the
    // user: its rank + first .. its rank + last, within the board (no rows
    // without an own entry). Friends: the user and its friends with entries,
    // by global rank (first and last unused).
    LobbyEntriesAnswer DownloadEntries(std::uint64_t user, std::uint64_t board, LobbyEntryRange range,
                                       std::int32_t first, std::int32_t last);

    // ----- Shared files -----
    // Shares the bytes under the name (at most kMaxSharedFileBytes) with a
    // fresh handle. Older files of the user's of that name that no entry
    // holds are deleted.
    LobbyShareAnswer ShareFile(std::uint64_t user, std::string_view name, std::span<const std::uint8_t> bytes);
    // Attaches a file the user shared to the user's own entry on the board.
    LobbyStatsResult AttachFile(std::uint64_t user, std::uint64_t board, std::uint64_t file);
    // Any user's shared file, by handle.
    LobbyFileAnswer ReadFile(std::uint64_t handle);

private:
    bool CreateSchemaBoards();
    LobbyStatsResult CheckName(std::string_view name) const;
    bool FillEntry(const LobbyStoredEntry& stored, std::int32_t rank, LobbyEntry& entry) const;
    bool RankOf(std::uint64_t board, LobbyBoardSort sort, const LobbyStoredEntry& entry, std::int32_t& rank);
    LobbyEntriesAnswer DownloadGlobal(const LobbyBoard& board, std::int32_t first, std::int32_t last);
    LobbyEntriesAnswer DownloadAroundUser(std::uint64_t user, const LobbyBoard& board, std::int32_t first,
                                          std::int32_t last);
    LobbyEntriesAnswer DownloadFriends(std::uint64_t user, const LobbyBoard& board);
    // Deletes the owner's files of that file's name that are stale now.
    void DeleteIfStale(std::uint64_t owner, std::uint64_t file);
    std::int64_t Now() const;

    LobbyStatsStore& m_Store;
    LobbyStatsSchema m_Schema;
    Neighbours m_Neighbours;
    bool IsCreatableBoard(std::string_view name) const;

    WallClock m_Clock;
    RandomSource m_Random;
    bool m_FlgReady = false;
};

} // namespace middleware::client::lobby
