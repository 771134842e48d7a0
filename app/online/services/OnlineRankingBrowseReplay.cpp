// The ranking browse's replay side: downloading the replay attached to a
// row on a worker thread and handing its result to the replay player, and
// the replay detail, which has no source on this platform.
#include "app/online/services/OnlineRankingBrowseImpl.h"

namespace application {

namespace {

constexpr int kDetailDownloading = 1;

// The window row `row` of the selected view, when the window and the cached
// block hold it.
const RankingRow* FindWindowRow(const RankingView* view, int row)
{
    if (view == nullptr || row < 0 || row >= view->m_WindowEnd - view->m_WindowStart) return nullptr;
    const std::int64_t index = std::int64_t{view->m_WindowStart} + row - view->m_First;
    if (index < 0 || index >= view->GetRowCount()) return nullptr;
    return &view->m_Rows[static_cast<std::size_t>(index)];
}

} // namespace

std::int32_t OnlineRankingBrowseImpl::StartReplayDownload(int row)
{
    const RankingRow* entry = FindWindowRow(GetSelectedView(), row);
    if (entry == nullptr) return RankingReplayReadThread::kErrorNotFound;
    auto thread = std::make_unique<RankingReplayReadThread>(entry->m_ReplayUgc, m_Replays);
    thread->SetWaitBound(m_ReplayWaitBound);
    if (m_CurrentReplay) {
        // The running download is left; its result is dropped.
        m_CurrentReplay->RequestStop();
        m_QueuedReplay = std::move(thread);
        return 0;
    }
    if (!thread->Start()) return RankingReplayReadThread::kErrorBadData;
    m_CurrentReplay = std::move(thread);
    return 0;
}

// A running download is never cut short: it ends by itself (at the latest
// at its wait bound) and Update takes its result.
void OnlineRankingBrowseImpl::CancelReplayDownload() {}

void OnlineRankingBrowseImpl::UpdateReplay()
{
    if (!m_CurrentReplay) return;
    if (m_CurrentReplay->IsStarted() && !m_CurrentReplay->IsFinished()) return;
    std::unique_ptr<RankingReplayReadThread> thread = std::move(m_CurrentReplay);
    if (!thread->IsCancelled()) {
        thread->Join();
        std::optional<ReplayDownload> result = thread->TakeResult();
        m_ReplayData = result ? std::make_unique<ReplayDownload>(std::move(*result)) : nullptr;
        m_ReplayError = thread->GetError();
        m_ReplayState = m_ReplayData ? kReplayReady : kReplayNone;
    }
    thread.reset();
    m_CurrentReplay = std::move(m_QueuedReplay);
    if (m_CurrentReplay && !m_CurrentReplay->Start()) m_CurrentReplay.reset();
}

std::unique_ptr<ReplayDownload> OnlineRankingBrowseImpl::TakeReplayData()
{
    if (m_ReplayState == kReplayDownloading) CancelReplayDownload();
    std::unique_ptr<ReplayDownload> data = std::move(m_ReplayData);
    m_ReplayState = kReplayNone;
    m_ReplayError = 0;
    return data;
}

void OnlineRankingBrowseImpl::BeginReplayDownload(int row)
{
    const RankingView* view = GetSelectedView();
    if (view == nullptr || row < 0 || row >= view->m_WindowEnd - view->m_WindowStart) return;
    m_ReplayError = StartReplayDownload(row);
    m_ReplayData.reset();
    m_ReplayState = m_ReplayError == 0 ? kReplayDownloading : kReplayNone;
}

// The detail has no source on this platform (StartDetailDownload starts
// nothing): a started download stays in state 1 until Release.
void OnlineRankingBrowseImpl::BeginDetailDownload(int row)
{
    const RankingView* view = GetSelectedView();
    if (view == nullptr || row < 0 || row >= view->m_WindowEnd - view->m_WindowStart) return;
    m_DetailError = StartDetailDownload(row);
    m_DetailData.reset();
    m_DetailState = m_DetailError == 0 ? kDetailDownloading : 0;
}

} // namespace application
