#pragma once

#include <array>
#include <cstdint>

namespace application {

// One character's online record: the point sum and the action counters
// (indexes 0 to 9 used).
struct OnlinePlayAvatarPoint {
    static constexpr std::int64_t kMaxPoint = 4'294'967'295;
    static constexpr int kActionCountSize = 10;

    // Adds an amount (negative takes points away); the sum stays within 0 to
    // 4,294,967,295.
    void AddPoint(std::int64_t amount) noexcept;

    std::int64_t m_Point = 0;
    std::array<std::uint32_t, kActionCountSize> m_ActionCount{};
};

} // namespace application
