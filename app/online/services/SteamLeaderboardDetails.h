#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/online/services/UserStatsRequester.h"

namespace middleware::client {
class Client;
template <class Record>
class ClientCallResult;
struct LeaderboardFindResult_t;
struct LeaderboardScoresDownloaded_t;
} // namespace middleware::client

namespace application {

// The one object that knows the game's 42 leaderboards: it resolves every
// board name to the service's board handle once per run, at most five finds
// in flight, builds the monthly board's name from the service's clock,
// remembers the replay attached to the player's own monthly entry, and asks
// for the user's statistics once every board is known. Score upload, the
// ranking browse and the play-record loader read handles by board index; a
// handle of 0 means the board was not found yet.
//
// A failed find gives its place in flight back and its board is asked for
// again by an Update no sooner than kFindRetryMs later, so a service that
// was unreachable at start-up does not leave the boards (and with them the
// statistics) missing for the whole run.
//
// Threads: Update runs on the game thread, the find and entry results on the
// thread that pumps the client, CheckMonth on the ranking browse's worker.
// The state is kept under one mutex taken after the client's callback lock:
// every entry point takes the callback lock first, so a find registered from
// the worker never waits for the pump while the pump waits for the mutex.
// Nothing blocks under either lock.
class SteamLeaderboardDetails {
public:
    static constexpr int kBoardCount = 42;
    static constexpr int kMaxFindsInFlight = 5;
    static constexpr std::int64_t kFindRetryMs = 10'000;

    // Board indices.
    static constexpr int kBoardPlayerRank = 0;
    static constexpr int kBoardTotalWins = 1;
    static constexpr int kBoardMonthlyWins = 2;
    static constexpr int kBoardTimeAttackGeneral = 3;
    // Board kBoardTimeAttackAvatar + c belongs to character c (0..37).
    static constexpr int kBoardTimeAttackAvatar = 4;
    static constexpr int kCharacterCount = kBoardCount - kBoardTimeAttackAvatar;

    // The boards' names in index order; the avatar boards carry the
    // character index as two upper-case hex digits. The monthly board's
    // name is this one's followed by the year and the month (from 0).
    static constexpr std::array<const char*, kBoardCount> kBoardNames = {
        "Player Rank", "Total Wins", "Total Monthly Wins",
        "Time Attack_General", "Time Attack_Avatar00", "Time Attack_Avatar01",
        "Time Attack_Avatar02", "Time Attack_Avatar03", "Time Attack_Avatar04",
        "Time Attack_Avatar05", "Time Attack_Avatar06", "Time Attack_Avatar07",
        "Time Attack_Avatar08", "Time Attack_Avatar09", "Time Attack_Avatar0A",
        "Time Attack_Avatar0B", "Time Attack_Avatar0C", "Time Attack_Avatar0D",
        "Time Attack_Avatar0E", "Time Attack_Avatar0F", "Time Attack_Avatar10",
        "Time Attack_Avatar11", "Time Attack_Avatar12", "Time Attack_Avatar13",
        "Time Attack_Avatar14", "Time Attack_Avatar15", "Time Attack_Avatar16",
        "Time Attack_Avatar17", "Time Attack_Avatar18", "Time Attack_Avatar19",
        "Time Attack_Avatar1A", "Time Attack_Avatar1B", "Time Attack_Avatar1C",
        "Time Attack_Avatar1D", "Time Attack_Avatar1E", "Time Attack_Avatar1F",
        "Time Attack_Avatar20", "Time Attack_Avatar21", "Time Attack_Avatar22",
        "Time Attack_Avatar23", "Time Attack_Avatar24", "Time Attack_Avatar25",
    };

    // The monthly board's sort (descending) and display (numeric).
    static constexpr int kMonthlySortMethod = 2;
    static constexpr int kMonthlyDisplayType = 1;
    // The size of the monthly name's buffer, its terminating zero included.
    static constexpr std::size_t kMonthlyNameSize = 100;
    // The monthly replay when none is attached.
    static constexpr std::uint64_t kNoUgc = ~std::uint64_t{0};

    // The program's finder, on the program's client; its statistics request
    // is the one SetStatsRequester gave (none: the step that asks for the
    // statistics does nothing).
    static SteamLeaderboardDetails& GetInstance();

    // A finder on `client`, asking `stats` for the statistics (may be null).
    SteamLeaderboardDetails(middleware::client::Client& client, UserStatsRequester* stats);
    ~SteamLeaderboardDetails();

    SteamLeaderboardDetails(const SteamLeaderboardDetails&) = delete;
    SteamLeaderboardDetails& operator=(const SteamLeaderboardDetails&) = delete;

    // The statistics service the finder asks once all boards are known.
    void SetStatsRequester(UserStatsRequester* stats);

    // Issues further finds, or requests the statistics when all are found.
    // Called at start-up, by the play account while the user is signed in,
    // and after every find that found a board.
    void Update();
    // Follows the month: finds the monthly board when its name was never
    // built, or again when the service's month is no longer the one its name
    // was built from. The old handle stays in use until the new one arrives.
    void CheckMonth();

    // The handle of a board (0 while not found); 0 for an index outside
    // 0..41.
    std::uint64_t GetHandle(int index) const;
    // The board index of a handle, or -1 (also for handle 0).
    int FindBoardIndex(std::uint64_t handle) const;
    bool IsFinding() const noexcept { return m_FlgFinding.load(std::memory_order_acquire); }
    // Blocks while the finder is finding, until `stop` is set (checked again
    // after every WakeFindingWaiters) or `bound` has passed; true once the
    // finder has stopped finding. Called under neither the callback lock nor
    // the finder's mutex.
    bool WaitWhileFinding(const std::atomic<bool>& stop, std::chrono::milliseconds bound);
    // Wakes the waiters so that they check their stop flags.
    void WakeFindingWaiters();
    int GetFoundCount() const;
    int GetFindsInFlight() const;
    // The full name of the monthly board (empty before its first find).
    std::string GetMonthlyName() const;
    // The service's time the monthly name was built from; 0 before.
    std::uint32_t GetServerTime() const;

    // The replay attached to the player's own monthly entry (kNoUgc: none).
    std::uint64_t GetMonthlyReplayUgc() const noexcept { return m_MonthlyReplayUgc.load(std::memory_order_acquire); }
    void SetMonthlyReplayUgc(std::uint64_t ugc) noexcept { m_MonthlyReplayUgc.store(ugc, std::memory_order_release); }

    // "Total Monthly Wins_<year>_<month from 0>" of a time in seconds since
    // 1970 UTC.
    static std::string FormatMonthlyName(std::uint32_t serverTime);

private:
    using FindCall = middleware::client::ClientCallResult<middleware::client::LeaderboardFindResult_t>;
    using EntryCall = middleware::client::ClientCallResult<middleware::client::LeaderboardScoresDownloaded_t>;

    // One board's find: its outstanding call, when a failed one may be
    // retried, and whether a result was counted for it.
    struct BoardFind {
        std::unique_ptr<FindCall> m_Call;
        std::int64_t m_RetryAtMs = 0;
        bool m_FlgCounted = false;
    };

    // Under m_Mutex.
    int CountFoundLocked() const;
    int CountInFlightLocked() const;
    bool MayIssueLocked(int index, std::int64_t nowMs) const;
    void FindBoardLocked(int index);
    void ClearFindRequestsLocked();
    int MatchBoardNameLocked(const std::string& name) const;

    // In the pump.
    void OnFindResult(int index, const middleware::client::LeaderboardFindResult_t& result, bool ioFailure);
    void OnMonthlyEntry(const middleware::client::LeaderboardScoresDownloaded_t& result, bool ioFailure);

    void RequestStatsIfIdle();

    middleware::client::Client& m_Client;
    std::atomic<UserStatsRequester*> m_Stats;
    std::atomic<bool> m_FlgFinding{false};
    // The waiters for the finding flag; a lock of its own, taken under
    // neither of the others.
    std::mutex m_FindingMutex;
    std::condition_variable m_FindingChanged;
    std::atomic<std::uint64_t> m_MonthlyReplayUgc{kNoUgc};

    mutable std::mutex m_Mutex;
    std::uint32_t m_ServerTime = 0;
    std::string m_MonthlyName;
    std::array<std::uint64_t, kBoardCount> m_Handles{};
    std::array<BoardFind, kBoardCount> m_Finds;
    std::unique_ptr<EntryCall> m_MonthlyEntryCall;
};

} // namespace application
