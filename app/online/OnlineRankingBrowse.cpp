/*
 * Hands the menus a leaderboard browser: the override if one is set, otherwise a browser with
 * empty answers.
 */
#include "app/online/OnlineRankingBrowse.h"

namespace application {

namespace {

// The browser of a program without a leaderboard service.
class OfflineRankingBrowse final : public OnlineRankingBrowse {
public:
    RankingRow GetRow(int /*row*/) const override { return {}; }
    int GetDetailState() const override { return 0; }
    const RankingReplayDetail& GetReplayDetail() const override { return m_EmptyDetail; }

private:
    // Kept as a member because GetReplayDetail returns a reference, which must outlive the call.
    const RankingReplayDetail m_EmptyDetail{};
};

OnlineRankingBrowse* g_RankingBrowseOverride = nullptr;

} // namespace

OnlineRankingBrowse& OnlineRankingBrowse::GetInstance()
{
    static OfflineRankingBrowse offline;
    if (g_RankingBrowseOverride) return *g_RankingBrowseOverride;
    return offline;
}

// The previous override is saved before the body replaces it, so nested scopes must end in reverse
// order.
ScopedOnlineRankingBrowse::ScopedOnlineRankingBrowse(OnlineRankingBrowse& browse) : m_Previous(g_RankingBrowseOverride)
{
    g_RankingBrowseOverride = &browse;
}

ScopedOnlineRankingBrowse::~ScopedOnlineRankingBrowse() { g_RankingBrowseOverride = m_Previous; }

} // namespace application
