#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "app/online/services/OnlineRankingBrowse.h"
#include "app/online/services/RankingReplayReadThread.h"
#include "app/online/services/SteamRangeReadTask.h"

namespace middleware::client {
class Client;
} // namespace middleware::client

namespace application {

class SteamLeaderboardDetails;
class SteamReplayDownloader;

// The program's ranking browse: reads and replay downloads run on worker
// threads, one current and one queued of each kind; a newer one replaces
// the queued one and asks the current one to stop. Update takes what has
// finished, on the game thread. The operations below are what the ranking
// script functions combine; a board index outside 0..41 reaches no view.
class OnlineRankingBrowseImpl final : public OnlineRankingBrowse {
public:
    // The program's browse (the one GetInstance answers unless a test put
    // another in place).
    static OnlineRankingBrowseImpl& GetProgramInstance();

    // A browse reading through `client` with the boards of `boards`;
    // replays come through `replays` (the program's downloader when null).
    OnlineRankingBrowseImpl(middleware::client::Client& client, SteamLeaderboardDetails& boards,
                            SteamReplayDownloader* replays = nullptr);
    ~OnlineRankingBrowseImpl() override;

    std::int32_t ReadRange(int board, std::int32_t start, std::int32_t count) override;
    std::int32_t ReadAroundUser(int board, std::int32_t count) override;
    std::int32_t ReadFriends(int board) override;
    void CancelRead() override;
    std::int32_t StartDetailDownload(int row) override;
    void CancelDetailDownload() override;
    std::int32_t StartReplayDownload(int row) override;
    void CancelReplayDownload() override;
    void Update() override;

    // A finished read: stores its rows in the pending view and places the
    // window, or empties every view when it failed.
    void OnReadFinished(int board, std::int32_t error, std::int32_t total, std::span<const RankingRow> rows);
    // Asks for the block around `position` of the selected view, unless the
    // pending range request's block holds the wanted window already.
    void RequestRange(std::int32_t position);
    void RequestFriends();
    // Places the window on the local player's row, from the cached block
    // when it holds the player and the rows above, else by an around-user
    // read.
    void PlaceOnMyRecord() override;
    // Empties every view, drops the selection and the pending request, and
    // keeps `error` as the last error.
    void ResetViews(std::int32_t error);
    // Drops the replay, the detail and every view.
    void Release() override;

    // What the ranking script functions do with the selected view.
    // Selects a board's view and brings its window up to date; kNoView
    // releases the browse instead.
    void SelectViewTable(int board) override;
    // Moves the window; answers the view position (0 with no view).
    std::int32_t SetViewPosition(std::int32_t position) override;
    // Flips the friend filter when a view is selected and nothing is
    // pending; answers the filter.
    bool ToggleFriendFilter() override;
    // Taking the downloaded replay: a download still running is cancelled
    // first; the data leaves the browse, whose replay state and error
    // become 0.
    std::unique_ptr<ReplayDownload> TakeReplayData();

    // --- A row's replay and detail (what their script functions do) ------
    // With 0 <= row < window size: starts the download of the row's replay;
    // the replay error becomes the start's error, the old replay goes, and
    // the state becomes 1 (downloading) when it started, else 0. Nothing
    // for another row.
    void BeginReplayDownload(int row) override;
    // With 0 <= row < window size: detail error 0 and state 1. No detail
    // arrives on this platform: the state stays 1 until Release.
    void BeginDetailDownload(int row) override;
    // How long replay downloads started from now on may wait for their
    // data (tests shorten it).
    void SetReplayWaitBound(std::chrono::milliseconds bound) noexcept { m_ReplayWaitBound = bound; }

    // The wait bounds of reads started from now on (tests shorten them).
    void SetWaitBounds(SteamRangeReadTask::WaitBounds bounds) noexcept { m_WaitBounds = bounds; }
    SteamRangeReadTask::WaitBounds GetWaitBounds() const noexcept { return m_WaitBounds; }

    // For tests: whether a read is running or queued.
    bool HasCurrentRead() const noexcept { return m_CurrentRead != nullptr; }
    bool HasQueuedRead() const noexcept { return m_QueuedRead != nullptr; }
    bool HasCurrentReplayThread() const noexcept { return m_CurrentReplay != nullptr; }

private:
    std::int32_t StartRead(int board, std::int32_t request, std::int32_t start, std::int32_t count);
    void UpdateRead();
    // The replay side of Update: takes a finished replay thread.
    void UpdateReplay();
    // Brings the view's friends flag in line with the filter, emptying it
    // when they differ.
    void MatchFriendFilter(RankingView& view);
    void PlaceRange(RankingView& view);
    void PlaceMyRecord(RankingView& view, std::int32_t count);
    void PlaceFriends(RankingView& view);

    middleware::client::Client& m_Client;
    SteamLeaderboardDetails& m_Boards;
    SteamReplayDownloader* m_Replays;
    SteamRangeReadTask::WaitBounds m_WaitBounds;
    std::unique_ptr<SteamRangeReadTask> m_CurrentRead;
    std::unique_ptr<SteamRangeReadTask> m_QueuedRead;
    std::unique_ptr<RankingReplayReadThread> m_CurrentReplay;
    std::unique_ptr<RankingReplayReadThread> m_QueuedReplay;
    std::chrono::milliseconds m_ReplayWaitBound = RankingReplayReadThread::kDefaultWaitBound;
};

} // namespace application
