#pragma once

#include <array>
#include <cstdint>

namespace application {

// One character's online record: the point sum and the action counters
// (indexes 0 to 9 used; counter 0 is the character's online use count).
// The battle keeps one per character and side for the battle's points; the
// account keeps one per character for all its games.
struct OnlinePlayAvatarPoint {
    static constexpr std::int64_t kMaxPoint = 4'294'967'295;
    static constexpr std::uint32_t kMaxActionCount = 99'999'999;
    static constexpr int kActionCountSize = 10;
    // Levels run from 0 to kMaxLevel: a point value's level is the number of
    // the kMaxLevel thresholds 10,000 x (k+1)(k+2)/2 (k = 0 to 97) it reaches.
    static constexpr int kMaxLevel = 98;

    // Adds an amount limited to 0 to 4,294,967,295 first (a negative amount
    // adds nothing); the sum stays within 0 to 4,294,967,295. An amount of 0
    // changes nothing. Answers the new points.
    std::int64_t AddPoint(std::int64_t amount) noexcept;
    // Adds each of another record's counters; each sum stays at most
    // kMaxActionCount.
    void AddActionCounts(const std::array<std::uint32_t, kActionCountSize>& counts) noexcept;

    // The threshold k (0 to 97) of the level rule.
    static std::int64_t LevelThreshold(int k) noexcept;
    static int GetLevel(std::int64_t points) noexcept;
    int GetLevel() const noexcept { return GetLevel(m_Point); }
    // The highest point value of a level: the next threshold minus 1. Level
    // 98 (the highest) and above give level 97's value, as there is no
    // threshold above it; levels below 0 give level 0's.
    static std::int64_t PointsForLevel(int level) noexcept;

    std::int64_t m_Point = 0;
    std::array<std::uint32_t, kActionCountSize> m_ActionCount{};
};

} // namespace application
