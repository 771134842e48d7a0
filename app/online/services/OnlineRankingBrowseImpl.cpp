/*
 * Reads leaderboard rows and replays on worker threads and places a ten-row window over the rows
 * that come back. A request method or PlaceOnMyRecord notes what is wanted in the m_Pending fields
 * and starts a SteamRangeReadTask. Update, run on the game thread after each drawn frame, takes
 * the finished task, and OnReadFinished fills the view and places the window according to the
 * pending kind. One read runs at a time, with at most one more waiting behind it. A failed read
 * clears every view and the selection.
 */
#include "app/online/services/OnlineRankingBrowseImpl.h"

#include <algorithm>

#include "app/online/services/RankingReplayReadThread.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/onlinebase/OnlineClock.h"
#include "middleware/client/Client.h"

namespace application {

namespace {

namespace client = middleware::client;

// Rows asked for around the wanted position and around the local player.
constexpr std::int32_t kBlockRows = 30;
// Rows of an around-user block shown above the player when the block holds
// them.
constexpr std::int32_t kRowsAbovePlayer = 4;
// The window placed on the player reaches this many rows past the player.
constexpr std::int32_t kRowsFromPlayer = 6;

} // namespace

OnlineRankingBrowseImpl& OnlineRankingBrowseImpl::GetProgramInstance()
{
    // The initializer runs once, on the first call, so the browse joins the hook list a single
    // time.
    static OnlineRankingBrowseImpl* const instance = [] {
        // The Renderer is made first so that it outlives the browse, which
        // leaves its list when it goes.
        Renderer& renderer = Renderer::GetInstance();
        static OnlineRankingBrowseImpl browse(client::Client::GetInstance(), SteamLeaderboardDetails::GetInstance());
        browse.JoinRendererList(renderer, Renderer::kHookAfterDraw);
        return &browse;
    }();
    return *instance;
}

OnlineRankingBrowseImpl::OnlineRankingBrowseImpl(client::Client& client, SteamLeaderboardDetails& boards,
                                                 SteamReplayDownloader* replays)
    : m_Client(client), m_Boards(boards), m_Replays(replays)
{
}

OnlineRankingBrowseImpl::~OnlineRankingBrowseImpl()
{
    // Leaves the hook lists first, so that no frame event can call Update while the workers are
    // being dropped.
    LeaveRendererLists();
    if (m_CurrentRead) m_CurrentRead->RequestStop();
    m_QueuedRead.reset();
    m_CurrentRead.reset();
    m_QueuedReplay.reset();
    m_CurrentReplay.reset();
}

// ---------------------------------------------------------------------------
// Workers

namespace {

// A newer worker waits behind the running one, which is asked to stop; it
// replaces any worker that waited before it. Without a running worker it
// starts at once. False when the system could not start it.
template <class Worker>
bool StartWorker(std::unique_ptr<Worker>& current, std::unique_ptr<Worker>& queued, std::unique_ptr<Worker> worker)
{
    // A finished worker still counts as current until Update takes it. With A running, asking for
    // B and then C destroys B unstarted; only C follows A.
    if (current) {
        current->RequestStop();
        queued = std::move(worker);
        return true;
    }
    if (!worker->Start()) return false;
    current = std::move(worker);
    return true;
}

// The queued worker becomes the current one and starts.
template <class Worker>
void StartQueued(std::unique_ptr<Worker>& current, std::unique_ptr<Worker>& queued)
{
    // An empty queue leaves current null, which lets the next StartWorker start its worker at
    // once.
    current = std::move(queued);
    if (current && !current->Start()) current.reset();
}

} // namespace

std::int32_t OnlineRankingBrowseImpl::StartRead(int board, std::int32_t request, std::int32_t start,
                                                std::int32_t count)
{
    if (FindView(board) == nullptr) return kErrorIo;
    auto task = std::make_unique<SteamRangeReadTask>(m_Client, m_Boards, board, request, start, count, m_WaitBounds);
    return StartWorker(m_CurrentRead, m_QueuedRead, std::move(task)) ? 0 : kErrorIo;
}

std::int32_t OnlineRankingBrowseImpl::ReadRange(int board, std::int32_t start, std::int32_t count)
{
    // Positions count from 0, ranks from 1.
    return StartRead(board, client::kLeaderboardRequestGlobal, start + 1, count);
}

std::int32_t OnlineRankingBrowseImpl::ReadAroundUser(int board, std::int32_t count)
{
    return StartRead(board, client::kLeaderboardRequestGlobalAroundUser, 0, count);
}

std::int32_t OnlineRankingBrowseImpl::ReadFriends(int board)
{
    return StartRead(board, client::kLeaderboardRequestFriends, 0, 0);
}

void OnlineRankingBrowseImpl::CancelRead()
{
    m_QueuedRead.reset();
    if (m_CurrentRead) m_CurrentRead->RequestStop();
}

// The detail has no source on this platform.
std::int32_t OnlineRankingBrowseImpl::StartDetailDownload(int /*row*/) { return 0; }

void OnlineRankingBrowseImpl::CancelDetailDownload() {}

void OnlineRankingBrowseImpl::Update()
{
    UpdateRead();
    UpdateReplay();
}

void OnlineRankingBrowseImpl::UpdateRead()
{
    if (!m_CurrentRead || !m_CurrentRead->IsStarted() || !m_CurrentRead->IsFinished()) return;
    // Moved out before its result is handled: on an error ResetViews calls CancelRead, which then
    // finds no current read and only drops the queued one.
    std::unique_ptr<SteamRangeReadTask> task = std::move(m_CurrentRead);
    if (!task->IsCancelled()) {
        OnReadFinished(task->GetBoard(), task->GetError(), task->GetTotal(), task->GetRows());
    }
    task.reset();
    StartQueued(m_CurrentRead, m_QueuedRead);
}

// ---------------------------------------------------------------------------
// Filling views

void OnlineRankingBrowseImpl::OnReadFinished(int board, std::int32_t error, std::int32_t total,
                                             std::span<const RankingRow> rows)
{
    // An error resets all the views, whichever board the read was for.
    if (error != 0) {
        ResetViews(error);
        return;
    }
    m_LastError = 0;
    // Rows for a board other than the pending one are dropped, as are rows that arrive with no
    // pending kind.
    RankingView* view = board == m_PendingBoard ? FindView(board) : nullptr;
    if (view != nullptr) {
        switch (m_PendingKind) {
        case kPendingRange:
            view->SetRows(total, rows);
            PlaceRange(*view);
            break;
        case kPendingMyRecord:
            if (rows.empty()) {
                PlaceMyRecord(*view, 0);
            } else {
                view->SetRows(total, rows);
                PlaceMyRecord(*view, view->GetRowCount());
            }
            break;
        case kPendingFriends:
            view->SetRows(total, rows);
            PlaceFriends(*view);
            break;
        default:
            break;
        }
    }
    m_PendingKind = kPendingNone;
}

// The window ends ten rows after the wanted position, inside the block.
void OnlineRankingBrowseImpl::PlaceRange(RankingView& view)
{
    const std::int32_t first = view.m_First;
    const std::int32_t end = view.GetCachedEnd();
    // Wanted position 25 in a block from 15 to 45 gives the window 25 to 35. If the block ends at
    // 32, the end is cut to 32 and the start moves back to 22, which keeps ten rows.
    view.m_WindowEnd = std::min(std::max(first, m_PendingPosition + kWindowRows), end);
    view.m_WindowStart = std::min(end, std::max(first, view.m_WindowEnd - kWindowRows));
}

// The around-user block starts at the player: the window shows the player
// first, or fifth when the block holds four rows above.
void OnlineRankingBrowseImpl::PlaceMyRecord(RankingView& view, std::int32_t count)
{
    const std::int32_t first = view.m_First;
    if (count == 0) {
        // Nothing came back: the old block stays, under an empty window.
        view.m_WindowStart = std::clamp(view.m_WindowStart, first, view.GetCachedEnd());
        view.m_WindowEnd = view.m_WindowStart;
        return;
    }
    std::int32_t end = view.GetCachedEnd();
    if (view.m_MyIndex >= 0) {
        // m_MyIndex counts from the block's start. With the block at 100, the player at index 4
        // and a pending position of 4, the end is 110 and the window 100 to 110, the player fifth.
        // At index 0 the end is 106 and the window holds six rows, the player first.
        end = std::min(end, std::max(first, view.m_MyIndex + first + kWindowRows - m_PendingPosition));
    }
    view.m_WindowEnd = end;
    view.m_WindowStart = std::max(first, end - kWindowRows);
}

void OnlineRankingBrowseImpl::PlaceFriends(RankingView& view)
{
    const std::int32_t first = view.m_First;
    const std::int32_t end = view.GetCachedEnd();
    // Shows the top of the list: in a block starting at 0, 25 rows give the window 0 to 10 and 7
    // rows give 0 to 7.
    view.m_WindowEnd = std::min(std::max(first, kWindowRows), end);
    view.m_WindowStart = std::min(end, std::max(first, view.m_WindowEnd - kWindowRows));
}

// ---------------------------------------------------------------------------
// Requests

void OnlineRankingBrowseImpl::RequestRange(std::int32_t position)
{
    const RankingView* view = FindSelectedView();
    if (view == nullptr) return;
    // The wanted window start keeps a ten-row window inside the list.
    const std::int32_t start = std::max(0, view->WantedWindowEnd(position) - kWindowRows);
    // A wanted start of 25 downloads from 15, and that block reaches 45. Moving to 35 still fits,
    // since the window also ends at 45, and only the pending position changes; 36 needs a new
    // read.
    if (m_PendingKind == kPendingRange && m_PendingBoard == m_SelectedView && m_PendingDownloadStart <= start &&
        m_PendingDownloadStart + kBlockRows >= start + kWindowRows) {
        // The block on its way holds the window.
        m_PendingPosition = start;
        m_PendingRows = kWindowRows;
        return;
    }
    m_PendingKind = kPendingRange;
    m_PendingBoard = m_SelectedView;
    m_PendingPosition = start;
    m_PendingRows = kWindowRows;
    m_PendingDownloadStart = std::max(0, start - kWindowRows);
    m_LastError = ReadRange(m_SelectedView, m_PendingDownloadStart, kBlockRows);
    // A read that did not start never reaches OnReadFinished, so the pending request has to be
    // dropped here.
    if (m_LastError != 0) ClearPending();
}

void OnlineRankingBrowseImpl::RequestFriends()
{
    if (FindSelectedView() == nullptr) return;
    m_PendingKind = kPendingFriends;
    m_PendingBoard = m_SelectedView;
    m_PendingPosition = 0;
    m_PendingRows = kWindowRows;
    m_LastError = ReadFriends(m_SelectedView);
    if (m_LastError != 0) ClearPending();
}

void OnlineRankingBrowseImpl::PlaceOnMyRecord()
{
    RankingView* view = FindSelectedView();
    if (view == nullptr) return;
    // Rows older than kFreshMs are marked stale, which leads to the request below even when the
    // player's row is cached.
    if (!view->m_FlgStale && OnlineClock::NowMs() - view->m_FillTimeMs > RankingView::kFreshMs) {
        view->m_FlgStale = true;
    }
    if (!view->m_FlgStale && view->m_MyIndex >= 0) {
        // With the block at 100 and m_MyIndex 10, the player is at 110 and the window is 106 to
        // 116: four rows above, as after a read. It is used only when the cached block holds all
        // of it.
        const std::int32_t end = std::min(view->m_ScrollSize, view->m_MyIndex + view->m_First + kRowsFromPlayer);
        const std::int32_t start = std::max(0, end - kWindowRows);
        if (view->GetCachedEnd() >= end && start >= view->m_First) {
            view->m_WindowStart = start;
            view->m_WindowEnd = end;
            return;
        }
    }
    m_PendingKind = kPendingMyRecord;
    m_PendingBoard = m_SelectedView;
    m_PendingPosition = kRowsAbovePlayer;
    m_PendingRows = kWindowRows;
    m_PendingDownloadStart = 0;
    m_LastError = ReadAroundUser(m_SelectedView, kBlockRows);
    if (m_LastError != 0) ClearPending();
}

void OnlineRankingBrowseImpl::ResetViews(std::int32_t error)
{
    // Stops the reads first, so that rows asked for before the reset are not put into the cleared
    // views.
    CancelRead();
    for (RankingView& view : m_Views) view.Clear(false);
    m_LastError = error;
    m_SelectedView = kNoView;
    ClearPending();
    m_FlgFriendFilter = false;
}

void OnlineRankingBrowseImpl::Release()
{
    CancelReplayDownload();
    m_ReplayData.reset();
    m_ReplayState = kReplayNone;
    m_ReplayError = 0;
    CancelDetailDownload();
    m_DetailData.reset();
    m_DetailState = 0;
    m_DetailError = 0;
    // With error 0 this also clears the last error, and it drops the selection, the pending
    // request and the friend filter.
    ResetViews(0);
}

// ---------------------------------------------------------------------------
// The ranking script functions' operations

void OnlineRankingBrowseImpl::MatchFriendFilter(RankingView& view)
{
    // ToggleFriendFilter clears only the selected view, so other views may still hold rows of the
    // other filter until they are selected.
    if (view.m_FlgFriends != m_FlgFriendFilter) view.Clear(m_FlgFriendFilter);
}

void OnlineRankingBrowseImpl::SelectViewTable(int board)
{
    if (board == kNoView) {
        Release();
        return;
    }
    RankingView* view = FindView(board);
    if (view == nullptr) return;
    m_SelectedView = board;
    // Must come before the freshness test, or rows cached under the other filter could count as
    // fresh.
    MatchFriendFilter(*view);
    if (view->IsFresh(view->m_WindowStart)) return;
    if (m_FlgFriendFilter) {
        RequestFriends();
    } else {
        RequestRange(view->m_WindowStart);
    }
}

std::int32_t OnlineRankingBrowseImpl::SetViewPosition(std::int32_t position)
{
    RankingView* view = FindSelectedView();
    if (view == nullptr) return 0;
    MatchFriendFilter(*view);
    // While a request is pending, even a fresh position is asked for again, so the newest position
    // wins; RequestRange may serve it from the block on its way.
    if (m_PendingKind != kPendingNone || !view->IsFresh(position)) {
        if (m_FlgFriendFilter) {
            RequestFriends();
        } else {
            RequestRange(position);
        }
    }
    return GetViewPosition();
}

bool OnlineRankingBrowseImpl::ToggleFriendFilter()
{
    RankingView* view = FindSelectedView();
    // Refused while a request is pending, since its rows would arrive in a view cleared for the
    // other filter.
    if (view == nullptr || m_PendingKind != kPendingNone) return m_FlgFriendFilter;
    m_FlgFriendFilter = !m_FlgFriendFilter;
    view->Clear(m_FlgFriendFilter);
    if (m_FlgFriendFilter) {
        RequestFriends();
    } else {
        RequestRange(0);
    }
    return m_FlgFriendFilter;
}

} // namespace application
