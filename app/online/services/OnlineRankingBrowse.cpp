/*
 * Holds the part of the ranking browse that needs no worker threads: choosing which browse callers
 * get, bounds-checked access to the views, and reading rows and positions of the selected one.
 * GetInstance prefers the override set by ScopedOnlineRankingBrowse and otherwise hands out the
 * program's browse. Reads go from m_SelectedView through GetView, which turns a bad or missing
 * selection into null.
 */
#include "app/online/services/OnlineRankingBrowse.h"

#include "app/online/services/OnlineRankingBrowseImpl.h"

namespace application {

namespace {

OnlineRankingBrowse* g_RankingBrowseOverride = nullptr;

} // namespace

OnlineRankingBrowse& OnlineRankingBrowse::GetInstance()
{
    // Tested first, so the program's browse is not built here while an override is set.
    if (g_RankingBrowseOverride) return *g_RankingBrowseOverride;
    return OnlineRankingBrowseImpl::GetProgramInstance();
}

OnlineRankingBrowse::OnlineRankingBrowse() = default;

OnlineRankingBrowse::~OnlineRankingBrowse() = default;

void OnlineRankingBrowse::OnRendererEvent(int /*code*/) { Update(); }

RankingRow OnlineRankingBrowse::GetRow(int n) const
{
    const RankingView* view = GetSelectedView();
    if (view == nullptr) return {};
    // Turns a window position into an index in the cached block: window start 25, block start 15
    // and n 3 give row 13.
    const std::int64_t index = std::int64_t{view->m_WindowStart} + n - view->m_First;
    if (index < 0 || index >= view->GetRowCount()) return {};
    return view->m_Rows[static_cast<std::size_t>(index)];
}

std::int32_t OnlineRankingBrowse::GetViewPosition() const
{
    const RankingView* view = GetSelectedView();
    if (view == nullptr) return 0;
    return m_PendingKind == kPendingRange ? m_PendingPosition : view->m_WindowStart;
}

const RankingView* OnlineRankingBrowse::GetView(int board) const
{
    // kNoView equals kViewCount, so this bound also covers having no selection.
    if (board < 0 || board >= kViewCount) return nullptr;
    return &m_Views[static_cast<std::size_t>(board)];
}

const RankingView* OnlineRankingBrowse::GetSelectedView() const { return GetView(m_SelectedView); }

RankingView* OnlineRankingBrowse::FindView(int board)
{
    if (board < 0 || board >= kViewCount) return nullptr;
    return &m_Views[static_cast<std::size_t>(board)];
}

void OnlineRankingBrowse::ClearPending()
{
    m_PendingKind = kPendingNone;
    m_PendingBoard = kNoView;
    m_PendingPosition = 0;
    m_PendingRows = 0;
    m_PendingDownloadStart = 0;
}

const RankingReplayDetail& OnlineRankingBrowse::GetReplayDetail() const
{
    static const RankingReplayDetail kEmpty{};
    return m_DetailState == kDetailLoaded && m_DetailData ? *m_DetailData : kEmpty;
}

ScopedOnlineRankingBrowse::ScopedOnlineRankingBrowse(OnlineRankingBrowse& browse) : m_Previous(g_RankingBrowseOverride)
{
    // The old pointer is already saved, so nested scopes work when they end in reverse order.
    g_RankingBrowseOverride = &browse;
}

ScopedOnlineRankingBrowse::~ScopedOnlineRankingBrowse() { g_RankingBrowseOverride = m_Previous; }

} // namespace application
