#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/online/services/RankingRow.h"
#include "halde/HdThread.h"

namespace middleware::client {
class Client;
template <class Record>
class ClientCallResult;
struct LeaderboardScoresDownloaded_t;
} // namespace middleware::client

namespace application {

class SteamLeaderboardDetails;

// Downloads rows of one leaderboard on a worker thread for the ranking
// browse. The worker issues the download and waits on a condition variable
// that the call result (in the client's pump) notifies; the monthly board
// first waits for the finder to stop finding. Both waits are bounded, and a
// stop request ends them at once.
//
// Threads: rows, total and error are written before the worker's wait ends
// and read by the game thread only once the thread has finished. The call
// result is cancelled before the worker ends, so a late answer never writes
// them afterwards.
class SteamRangeReadTask final : public halde::HdThread {
public:
    static constexpr std::size_t kStackSize = 16 * 1024;
    static constexpr std::size_t kReservedRows = 50;
    // The error of a failed read (also when a wait runs out).
    static constexpr std::int32_t kErrorIo = 5;

    // How long the worker waits for the answer and for the finder.
    struct WaitBounds {
        std::chrono::milliseconds m_Answer{10'000};
        std::chrono::milliseconds m_Finder{10'000};
    };

    // A read of `board` (0..41) of the given request kind (the client's
    // kLeaderboardRequest* values) asking for `start` to `start + count`.
    SteamRangeReadTask(middleware::client::Client& client, SteamLeaderboardDetails& boards, int board,
                       std::int32_t request, std::int32_t start, std::int32_t count, WaitBounds bounds);
    ~SteamRangeReadTask() override;

    int GetBoard() const noexcept { return m_Board; }
    std::int32_t GetRequest() const noexcept { return m_Request; }
    std::int32_t GetRangeStart() const noexcept { return m_RangeStart; }
    std::int32_t GetRangeCount() const noexcept { return m_RangeCount; }
    bool IsCancelled() const noexcept { return m_FlgCancelled.load(std::memory_order_acquire); }

    // Once finished.
    std::int32_t GetError() const noexcept { return m_Error; }
    std::int32_t GetTotal() const noexcept { return m_Total; }
    const std::vector<RankingRow>& GetRows() const noexcept { return m_Rows; }

protected:
    int Run() override;
    void Wake() override;

private:
    using EntriesCall = middleware::client::ClientCallResult<middleware::client::LeaderboardScoresDownloaded_t>;

    // True once the finder has stopped finding.
    bool WaitForFinder();
    // Issues the download; false when the call cannot be issued.
    bool IssueDownload();
    // True once the answer arrived (false: bound reached or stopped).
    bool WaitForAnswer();
    void OnDownloaded(const middleware::client::LeaderboardScoresDownloaded_t& result, bool ioFailure);
    // Builds the rows of an answer; false when the answer breaks what was
    // asked (too many rows, a rank below 1, ranks not ascending).
    bool ReadRows(const middleware::client::LeaderboardScoresDownloaded_t& result);
    std::int32_t GetMaxRows() const noexcept;

    middleware::client::Client& m_Client;
    SteamLeaderboardDetails& m_Boards;
    const int m_Board;
    const std::int32_t m_Request;
    const std::int32_t m_RangeStart;
    const std::int32_t m_RangeCount;
    const WaitBounds m_Bounds;
    std::atomic<bool> m_FlgCancelled{false};
    std::unique_ptr<EntriesCall> m_Call;

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_FlgWaiting = false; // under m_Mutex
    // Written by the answer (under m_Mutex) or the worker before it ends.
    std::int32_t m_Error = 0;
    std::int32_t m_Total = 0;
    std::vector<RankingRow> m_Rows;
};

} // namespace application
