/*
 * Keeps one character's points and action counters within their limits and converts between points
 * and levels. Both conversions use the same threshold formula, so a change to it moves them
 * together.
 */
#include "app/onlinebase/OnlinePlayAvatarPoint.h"

#include <algorithm>

namespace application {

std::int64_t OnlinePlayAvatarPoint::AddPoint(std::int64_t amount) noexcept
{
    if (amount == 0) return m_Point;
    const std::int64_t added = std::clamp<std::int64_t>(amount, 0, kMaxPoint);
    // A stored value above the range already saturates the sum; checking it
    // first keeps the addition from overflowing.
    m_Point = m_Point >= kMaxPoint ? kMaxPoint : std::clamp<std::int64_t>(m_Point + added, 0, kMaxPoint);
    return m_Point;
}

void OnlinePlayAvatarPoint::AddActionCounts(const std::array<std::uint32_t, kActionCountSize>& counts) noexcept
{
    for (std::size_t i = 0; i < m_ActionCount.size(); ++i) {
        // The sum is taken in 64 bits because two 32-bit counters could wrap before the limit is
        // applied.
        const std::uint64_t sum = std::uint64_t{m_ActionCount[i]} + counts[i];
        m_ActionCount[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, kMaxActionCount));
    }
}

std::int64_t OnlinePlayAvatarPoint::LevelThreshold(int k) noexcept
{
    const std::int64_t step = std::clamp(k, 0, kMaxLevel - 1);
    return 10'000 * (step + 1) * (step + 2) / 2;
}

int OnlinePlayAvatarPoint::GetLevel(std::int64_t points) noexcept
{
    // 30,000 points reach the thresholds 10,000 and 30,000 but not 60,000, which gives level 2.
    int level = 0;
    while (level < kMaxLevel && points >= LevelThreshold(level)) ++level;
    return level;
}

std::int64_t OnlinePlayAvatarPoint::PointsForLevel(int level) noexcept
{
    // Level 1 gives 30,000 - 1 = 29,999.
    return LevelThreshold(std::clamp(level, 0, kMaxLevel - 1)) - 1;
}

} // namespace application
