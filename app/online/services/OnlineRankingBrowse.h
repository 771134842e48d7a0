#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/core/RendererHook.h"
#include "app/online/services/RankingReplayDetail.h"
#include "app/online/services/RankingRow.h"
#include "app/online/services/RankingView.h"
#include "app/replay/ReplayUpload.h"

namespace application {

// The ranking screens' data: one view per leaderboard (42), the selected
// view, the request waiting for rows, the replay detail and the downloaded
// replay of a row. OnlineRankingBrowseImpl adds the worker threads and is
// the program's browse; tests may put another in its place
// (ScopedOnlineRankingBrowse). The browse runs its Update after every drawn
// frame. Views, the pending request, the replay and the detail fields are
// touched on the game thread only.
class OnlineRankingBrowse : public RendererHook {
public:
    static constexpr int kViewCount = 42;
    // The selected view and the pending board when there is none.
    static constexpr int kNoView = kViewCount;
    static constexpr std::int32_t kWindowRows = RankingView::kWindowRows;

    // The error of a failed read (an I/O failure).
    static constexpr std::int32_t kErrorIo = 5;

    enum PendingKind : std::int32_t {
        kPendingNone = 0,
        kPendingRange = 1,
        kPendingMyRecord = 2,
        kPendingFriends = 3,
    };

    enum ReplayState : std::int32_t {
        kReplayNone = 0, // none, or failed
        kReplayDownloading = 1,
        kReplayReady = 2,
    };

    // The detail state once a detail is loaded.
    static constexpr int kDetailLoaded = 2;

    // The browse the menus and scripts use: the program's, or the one a
    // test has put in its place. The program's is built on first use and
    // joins the Renderer's after-draw hook list then.
    static OnlineRankingBrowse& GetInstance();

    OnlineRankingBrowse();
    ~OnlineRankingBrowse() override;

    // Any hook code runs Update.
    void OnRendererEvent(int code) override;

    // Downloads ranks start + 1 to start + 1 + count (at most count + 1
    // rows) of a board; 0 when started or queued.
    virtual std::int32_t ReadRange(int board, std::int32_t start, std::int32_t count) = 0;
    // The local player's row and up to `count` rows after it.
    virtual std::int32_t ReadAroundUser(int board, std::int32_t count) = 0;
    // The rows of the local player's friends and the player.
    virtual std::int32_t ReadFriends(int board) = 0;
    // Drops the queued read and asks the running one to stop; its rows are
    // then dropped.
    virtual void CancelRead() = 0;
    virtual std::int32_t StartDetailDownload(int row) = 0;
    virtual void CancelDetailDownload() = 0;
    // Downloads the replay attached to window row `row`; 0 when started or
    // queued.
    virtual std::int32_t StartReplayDownload(int row) = 0;
    virtual void CancelReplayDownload() = 0;
    // Once per frame: takes finished reads and replay downloads.
    virtual void Update() = 0;

    // What the ranking script functions do with the selected view.
    // Selects a board's view and brings its window up to date; kNoView
    // releases the browse instead.
    virtual void SelectViewTable(int board) = 0;
    // Moves the window; answers the view position (0 with no view).
    virtual std::int32_t SetViewPosition(std::int32_t position) = 0;
    // Flips the friend filter when a view is selected and nothing is
    // pending; answers the filter.
    virtual bool ToggleFriendFilter() = 0;
    // Places the window on the local player's row.
    virtual void PlaceOnMyRecord() = 0;
    // Drops the replay, the detail and every view.
    virtual void Release() = 0;
    // With 0 <= row < window size: starts the download of the row's replay
    // or detail (see the program's browse); nothing for another row.
    virtual void BeginReplayDownload(int row) = 0;
    virtual void BeginDetailDownload(int row) = 0;
    // 0 with no view; the pending position while a range request is
    // pending; the window start otherwise.
    std::int32_t GetViewPosition() const;

    // A copy of the row at window position n (from the window start); the
    // default row when no view is selected or the position lies outside the
    // cached block.
    RankingRow GetRow(int n) const;

    const RankingView* GetView(int board) const;
    const RankingView* GetSelectedView() const;
    int GetSelectedBoard() const noexcept { return m_SelectedView; }
    std::int32_t GetLastError() const noexcept { return m_LastError; }
    bool IsFriendFilter() const noexcept { return m_FlgFriendFilter; }
    std::int32_t GetPendingKind() const noexcept { return m_PendingKind; }
    int GetPendingBoard() const noexcept { return m_PendingBoard; }
    std::int32_t GetPendingPosition() const noexcept { return m_PendingPosition; }
    std::int32_t GetPendingRows() const noexcept { return m_PendingRows; }
    std::int32_t GetPendingDownloadStart() const noexcept { return m_PendingDownloadStart; }

    // 0 while no detail was asked for; kDetailLoaded once it is loaded.
    int GetDetailState() const noexcept { return m_DetailState; }
    std::int32_t GetDetailError() const noexcept { return m_DetailError; }
    // The loaded detail; the empty detail unless the state is
    // kDetailLoaded.
    const RankingReplayDetail& GetReplayDetail() const;

    std::int32_t GetReplayState() const noexcept { return m_ReplayState; }
    std::int32_t GetReplayError() const noexcept { return m_ReplayError; }
    // The downloaded replay while the state is kReplayReady.
    const ReplayDownload* GetReplayData() const noexcept { return m_ReplayData.get(); }

protected:
    RankingView* FindView(int board);
    RankingView* FindSelectedView() { return FindView(m_SelectedView); }
    void ClearPending();

    std::array<RankingView, kViewCount> m_Views;
    std::int32_t m_LastError = 0;
    int m_SelectedView = kNoView;
    std::int32_t m_PendingKind = kPendingNone;
    int m_PendingBoard = kNoView;
    std::int32_t m_PendingPosition = 0;
    std::int32_t m_PendingRows = 0;
    std::int32_t m_PendingDownloadStart = 0;
    int m_DetailState = 0;
    std::int32_t m_DetailError = 0;
    std::unique_ptr<RankingReplayDetail> m_DetailData;
    std::int32_t m_ReplayState = kReplayNone;
    std::int32_t m_ReplayError = 0;
    std::unique_ptr<ReplayDownload> m_ReplayData;
    bool m_FlgFriendFilter = false;
};

// Puts another browse in place of the program's while it lives (tests);
// the one before it comes back afterwards.
class ScopedOnlineRankingBrowse {
public:
    explicit ScopedOnlineRankingBrowse(OnlineRankingBrowse& browse);
    ~ScopedOnlineRankingBrowse();
    ScopedOnlineRankingBrowse(const ScopedOnlineRankingBrowse&) = delete;
    ScopedOnlineRankingBrowse& operator=(const ScopedOnlineRankingBrowse&) = delete;

private:
    OnlineRankingBrowse* m_Previous;
};

} // namespace application
