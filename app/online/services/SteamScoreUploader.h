#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "app/core/RendererHook.h"

namespace middleware::client {
class Client;
template <class Record>
class ClientCallResult;
struct LeaderboardScoreUploaded_t;
} // namespace middleware::client

namespace application {

class GameProgress;
class SteamLeaderboardDetails;
class SteamReplayUploader;

// Uploads scores to the leaderboards, one at a time with a queue behind it.
// Every upload carries five detail words:
//   0  value: the uploader's online icon
//   1  kind: 3 ranked match, 1 time attack
//   2  rank tier (player boards) or the caller's first detail
//   3  kind 3: the caller's second detail, else -1
//   4  kind 3: the caller's third detail, else -1
// The player boards (0..2) replace the stored score; the others keep the
// better one.
//
// An upload that fails, or whose call cannot be issued, counts as done: its
// rank destination receives kRankOutsideTop and the next queued upload goes
// out, so IsBusy falls and the scripts that wait on it go on. An upload to
// the monthly board re-attaches the player's monthly replay to the new
// entry.
//
// Threads: uploads are asked for on the game thread; the results arrive on
// the thread that pumps the client, which also sends the next queued
// upload. The queue is kept under a mutex taken after the client's callback
// lock. The new ranks reach their destinations on the game thread, at the
// end of the frame (hook list 5), or through ApplyRanks.
class SteamScoreUploader final : public RendererHook {
public:
    static constexpr int kRankCount = 27;
    // Rank r is reached at RankPointThreshold[r] points and kept while the
    // points stay above RankKeepThreshold[r].
    static constexpr std::array<std::int32_t, kRankCount> RankPointThreshold = {
        0,     500,   1000,  2000,  3000,  5000,  7000,  10000, 13000, 16000, 19000,  22000,  26000, 30000,
        34000, 38000, 43000, 48000, 53000, 58000, 64000, 70000, 76000, 82000, 90000, 120000, 150000};
    static constexpr std::array<std::int32_t, kRankCount> RankKeepThreshold = {
        0,     0,     0,     0,     0,     0,     0,     9000,  12000, 15000, 18000,  21000,  25000, 29000,
        33000, 37000, 42000, 47000, 52000, 57000, 63000, 69000, 75000, 81000, 89000, 119000, 149000};

    static constexpr int kMethodKeepBest = 1;
    static constexpr int kMethodForceUpdate = 2;
    static constexpr std::int32_t kKindTimeAttack = 1;
    static constexpr std::int32_t kKindRanked = 3;
    static constexpr int kDetailCount = 5;
    // The rank a failed upload reports: outside the monthly top 100.
    static constexpr std::int32_t kRankOutsideTop = 101;

    using CallerDetails = std::array<std::int32_t, 3>;
    using Details = std::array<std::int32_t, kDetailCount>;

    // The program's uploader: the program's client, finder, replay uploader
    // and progress record; at the end of the program's frames.
    static SteamScoreUploader& GetInstance();

    // Joins the end-of-frame list of `renderer` when one is given.
    SteamScoreUploader(middleware::client::Client& client, SteamLeaderboardDetails& leaderboards,
                       SteamReplayUploader& replays, GameProgress& progress, Renderer* renderer);
    ~SteamScoreUploader() override;

    SteamScoreUploader(const SteamScoreUploader&) = delete;
    SteamScoreUploader& operator=(const SteamScoreUploader&) = delete;

    // The tier a player board shows for `points` when the player's rank is
    // `current`: the highest rank the points reach, raised to the current
    // rank while the points stay above its keep threshold. A current rank
    // outside 0..26 raises nothing, so the tier always indexes the rank
    // tables.
    static std::int32_t ComputeTier(std::int64_t points, std::int32_t current) noexcept;

    // Sends one upload, or queues it behind the outstanding one. `rank`
    // (may be null) receives the entry's new global rank on the game
    // thread; it must live until the upload is done.
    void UploadScore(std::uint64_t board, std::int32_t score, std::int32_t value, const CallerDetails& details,
                     std::int32_t kind, std::int32_t* rank);
    // Whether an upload is outstanding or queued.
    bool IsBusy() const;
    // Forgets a rank destination that goes away before its uploads are done
    // (their ranks are dropped).
    void ForgetRankDestination(const std::int32_t* rank);
    // The finder whose boards this uploader posts to.
    SteamLeaderboardDetails& GetLeaderboards() const noexcept { return m_Leaderboards; }

    // Writes the ranks that arrived into their destinations (game thread).
    void ApplyRanks();
    void OnRendererEvent(int code) override;

private:
    using UploadCall = middleware::client::ClientCallResult<middleware::client::LeaderboardScoreUploaded_t>;

    struct Request {
        std::uint64_t m_Board = 0;
        int m_Method = kMethodKeepBest;
        std::int32_t m_Score = 0;
        Details m_Details{};
        std::int32_t* m_Rank = nullptr;
    };

    Request ResolveRequest(std::uint64_t board, std::int32_t score, std::int32_t value,
                           const CallerDetails& details, std::int32_t kind) const;
    // Under both locks.
    void SendLocked(const Request& request);
    void FinishLocked(std::int32_t rank);
    void OnScoreUploaded(const middleware::client::LeaderboardScoreUploaded_t& result, bool ioFailure);

    middleware::client::Client& m_Client;
    SteamLeaderboardDetails& m_Leaderboards;
    SteamReplayUploader& m_Replays;
    GameProgress& m_Progress;

    mutable std::mutex m_Mutex;
    std::unique_ptr<UploadCall> m_Call;
    bool m_FlgOutstanding = false;
    std::int32_t* m_OutstandingRank = nullptr;
    std::deque<Request> m_Queue;
    // Ranks waiting for the game thread: destination and value.
    std::vector<std::pair<std::int32_t*, std::int32_t>> m_ArrivedRanks;
};

} // namespace application
