#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "app/online/services/RankingRow.h"

namespace application {

// One leaderboard's view: the cached block of downloaded rows, the board's
// entry count, the visible window [window start, window end) in list
// positions (from 0) and where the local player's row is. A block stays
// usable for kFreshMs after its fill. Game thread only.
struct RankingView {
    static constexpr std::int64_t kFreshMs = 300'999;
    static constexpr std::int32_t kWindowRows = 10;

    std::vector<RankingRow> m_Rows;
    std::int32_t m_Total = 0;
    // The total for a normal view; the number of rows for a friends view.
    std::int32_t m_ScrollSize = 0;
    // List position of the first cached row (its rank - 1; 0 in a friends
    // view; the total when the block is empty).
    std::int32_t m_First = 0;
    std::int32_t m_WindowStart = 0;
    std::int32_t m_WindowEnd = 0;
    // Index in m_Rows of the first row of the local player, or -1.
    std::int32_t m_MyIndex = -1;
    // Online clock (milliseconds) of the last fill.
    std::int64_t m_FillTimeMs = 0;
    bool m_FlgFriends = false;
    bool m_FlgStale = true;

    std::int32_t GetRowCount() const noexcept { return static_cast<std::int32_t>(m_Rows.size()); }
    // One past the last cached list position.
    std::int32_t GetCachedEnd() const noexcept { return m_First + GetRowCount(); }

    // Whether the block covers the ten-row window ending at position + 10
    // (kept inside the list) and is younger than kFreshMs; when it is, the
    // window becomes that one. A block too old turns stale.
    bool IsFresh(std::int32_t position);
    // Stores a fill: the total, copies of the rows, the first position, the
    // old window clamped into the block, the local player's row and the
    // fill time.
    void SetRows(std::int32_t total, std::span<const RankingRow> rows);
    // Drops the block: no rows, zero numbers, no local row, stale; `friends`
    // is the kind of block asked for next.
    void Clear(bool friends);

    // The window end position + 10 wants, kept inside the list: 0 when that
    // sum overflows or is not positive, at most the scroll size.
    std::int32_t WantedWindowEnd(std::int32_t position) const noexcept;
};

} // namespace application
