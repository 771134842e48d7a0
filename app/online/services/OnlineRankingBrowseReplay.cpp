// The ranking browse's replay side: downloading the replay attached to a
// row on a worker thread and handing its result to the replay player.
#include "app/online/services/OnlineRankingBrowseImpl.h"

#include "app/online/services/RankingReplayReadThread.h"

namespace application {

std::int32_t OnlineRankingBrowseImpl::StartReplayDownload(int row)
{
    const RankingRow entry = GetRow(row);
    auto thread = std::make_unique<RankingReplayReadThread>(entry.m_ReplayUgc, m_Replays);
    if (m_CurrentReplay) {
        m_CurrentReplay->RequestStop();
        m_QueuedReplay = std::move(thread);
        return 0;
    }
    if (!thread->Start()) return RankingReplayReadThread::kErrorBadData;
    m_CurrentReplay = std::move(thread);
    return 0;
}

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

} // namespace application
