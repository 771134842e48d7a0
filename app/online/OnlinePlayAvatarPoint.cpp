#include "app/online/OnlinePlayAvatarPoint.h"

#include <algorithm>

namespace application {

void OnlinePlayAvatarPoint::AddPoint(std::int64_t amount) noexcept
{
    // Clamping both terms first keeps the addition far from overflow for any
    // amount.
    const std::int64_t clampedAmount = std::clamp<std::int64_t>(amount, -kMaxPoint, kMaxPoint);
    const std::int64_t sum = std::clamp<std::int64_t>(m_Point, 0, kMaxPoint) + clampedAmount;
    m_Point = std::clamp<std::int64_t>(sum, 0, kMaxPoint);
}

} // namespace application
