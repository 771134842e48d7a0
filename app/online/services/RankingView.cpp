/*
 * Keeps a block of downloaded leaderboard rows and tells whether it can serve the page being
 * scrolled to. SetRows fills the block, IsFresh tests it and moves the visible window, and Clear
 * leaves it stale, so that IsFresh fails until the next SetRows.
 */
#include "app/online/services/RankingView.h"

#include <algorithm>
#include <limits>

#include "app/onlinebase/OnlineClock.h"

namespace application {

std::int32_t RankingView::WantedWindowEnd(std::int32_t position) const noexcept
{
    std::int32_t end = 0;
    // The first test runs before the sum, so position + 10 cannot overflow.
    if (position <= std::numeric_limits<std::int32_t>::max() - kWindowRows && position + kWindowRows > 0) {
        end = position + kWindowRows;
    }
    return std::min(m_ScrollSize, end);
}

bool RankingView::IsFresh(std::int32_t position)
{
    if (m_FlgStale) return false;
    if (OnlineClock::NowMs() - m_FillTimeMs > kFreshMs) {
        m_FlgStale = true;
        return false;
    }
    const std::int32_t end = WantedWindowEnd(position);
    if (GetCachedEnd() < end) return false;
    // Counting back from the end keeps the last page full: position 95 of 100 wants [90, 100),
    // while a list of 4 wants [0, 4).
    const std::int32_t start = std::max(0, end - kWindowRows);
    if (start < m_First) return false;
    m_WindowStart = start;
    m_WindowEnd = end;
    return true;
}

void RankingView::SetRows(std::int32_t total, std::span<const RankingRow> rows)
{
    m_Total = total;
    m_Rows.assign(rows.begin(), rows.end());
    if (m_FlgFriends) {
        m_ScrollSize = GetRowCount();
        m_First = 0;
    } else {
        m_ScrollSize = total;
        // Ranks count from 1: a first row of rank 41 gives position 40.
        m_First = m_Rows.empty() ? total : m_Rows.front().m_Rank - 1;
    }
    const std::int32_t end = GetCachedEnd();
    m_WindowStart = std::clamp(m_WindowStart, m_First, end);
    m_WindowEnd = std::clamp(m_WindowEnd, m_First, end);
    m_MyIndex = -1;
    for (std::size_t i = 0; i < m_Rows.size(); ++i) {
        if (m_Rows[i].m_Flags & RankingRow::kFlagLocalPlayer) {
            m_MyIndex = static_cast<std::int32_t>(i);
            break;
        }
    }
    m_FillTimeMs = OnlineClock::NowMs();
    m_FlgStale = false;
}

void RankingView::Clear(bool friends)
{
    m_Rows.clear();
    m_Total = 0;
    m_ScrollSize = 0;
    m_First = 0;
    m_WindowStart = 0;
    m_WindowEnd = 0;
    m_MyIndex = -1;
    m_FillTimeMs = 0;
    m_FlgFriends = friends;
    m_FlgStale = true;
}

} // namespace application
