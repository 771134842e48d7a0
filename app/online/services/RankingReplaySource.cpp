/*
 * Hands the ranking browse's downloaded replay to the replay store by value, turning a null
 * pointer into an empty optional.
 */
#include "app/online/services/RankingReplaySource.h"

#include <memory>

#include "app/online/services/OnlineRankingBrowseImpl.h"

namespace application {

RankingReplaySource& RankingReplaySource::GetInstance()
{
    static RankingReplaySource source(OnlineRankingBrowseImpl::GetProgramInstance());
    return source;
}

std::optional<ReplayDownload> RankingReplaySource::TakeDownload()
{
    std::unique_ptr<ReplayDownload> data = m_Browse.TakeReplayData();
    if (!data) return std::nullopt;
    // Moves the contents out; the emptied heap object is freed on return.
    return std::move(*data);
}

} // namespace application
