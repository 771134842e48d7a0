/*
 * Pins down the limits of the avatar point record: its running total, the level derived from a
 * total, and the per-action counters. The cases write the public fields directly, so they can also
 * start from values outside the range that adding points or counts keeps to. The level functions
 * are static and work on plain numbers without a record.
 */
#include "app/onlinebase/OnlinePlayAvatarPoint.h"

#include <array>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(OnlinePlayAvatarPointTest, PointsStayWithinTheUnsigned32BitRange)
{
    struct Case {
        std::int64_t m_Start;
        std::int64_t m_Amount;
        std::int64_t m_Point;
    };
    // The amount is limited first, then the sum. In the last row a plain signed addition of 1 to
    // the largest 64-bit value would overflow, yet the total must come out as the cap.
    const Case cases[] = {
        {0, 100, 100},
        // A negative amount adds nothing.
        {500, -100, 500},
        {50, -100, 50},
        {4'294'967'200, 500, 4'294'967'295},
        {4'294'967'295, 1, 4'294'967'295},
        {0, std::numeric_limits<std::int64_t>::max(), 4'294'967'295},
        {4'294'967'295, std::numeric_limits<std::int64_t>::min(), 4'294'967'295},
        // 2^32 is limited to 4,294,967,295 before it is added.
        {0, std::int64_t{1} << 32, 4'294'967'295},
        {1, std::int64_t{1} << 32, 4'294'967'295},
        // A sum restored out of range is brought back into it.
        {-20, 10, 0},
        {std::numeric_limits<std::int64_t>::max(), 1, 4'294'967'295},
    };
    for (const Case& c : cases) {
        OnlinePlayAvatarPoint record;
        record.m_Point = c.m_Start;
        EXPECT_EQ(record.AddPoint(c.m_Amount), c.m_Point) << c.m_Start << " + " << c.m_Amount;
        EXPECT_EQ(record.m_Point, c.m_Point) << c.m_Start << " + " << c.m_Amount;
    }
}

TEST(OnlinePlayAvatarPointTest, AnAmountOfZeroChangesNothing)
{
    OnlinePlayAvatarPoint record;
    // Zero skips the range correction: -20 stays as it is here, while adding 10 to the same total
    // gives 0.
    record.m_Point = -20;
    EXPECT_EQ(record.AddPoint(0), -20);
    EXPECT_EQ(record.m_Point, -20);
}

TEST(OnlinePlayAvatarPointTest, LevelsCountTheThresholdsReached)
{
    struct Case {
        std::int64_t m_Points;
        int m_Level;
    };
    // Level n starts at 10,000 * n * (n + 1) / 2, so level 3 starts at 60,000 and level 98 at
    // 48,510,000.
    const Case cases[] = {
        {-1, 0}, {0, 0}, {9'999, 0}, {10'000, 1}, {29'999, 1}, {30'000, 2}, {60'000, 3},
        {48'509'999, 97}, {48'510'000, 98}, {4'294'967'295, 98},
    };
    for (const Case& c : cases) EXPECT_EQ(OnlinePlayAvatarPoint::GetLevel(c.m_Points), c.m_Level) << c.m_Points;
}

TEST(OnlinePlayAvatarPointTest, PointsForLevelIsTheHighestValueOfTheLevel)
{
    struct Case {
        int m_Level;
        std::int64_t m_Points;
    };
    // Levels out of range are limited, -1 to 0 and 200 to the highest. Level 98 has no next
    // threshold and answers like 97, so the loop below leaves it out.
    const Case cases[] = {
        {-1, 9'999}, {0, 9'999}, {1, 29'999}, {96, 48'509'999 - 98 * 10'000}, {97, 48'509'999}, {98, 48'509'999},
        {200, 48'509'999},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OnlinePlayAvatarPoint::PointsForLevel(c.m_Level), c.m_Points) << c.m_Level;
    }
    // Every level but the highest maps back to itself.
    for (int level = 0; level < OnlinePlayAvatarPoint::kMaxLevel; ++level) {
        EXPECT_EQ(OnlinePlayAvatarPoint::GetLevel(OnlinePlayAvatarPoint::PointsForLevel(level)), level);
    }
}

TEST(OnlinePlayAvatarPointTest, ActionCountsAddUpToTheCap)
{
    OnlinePlayAvatarPoint record;
    record.m_ActionCount[0] = 99'999'990;
    // Nothing is added to this slot, yet a stored count above the cap is still cut to it.
    record.m_ActionCount[9] = 4'000'000'000u;
    std::array<std::uint32_t, OnlinePlayAvatarPoint::kActionCountSize> add{};
    add[0] = 20;
    add[1] = 4'000'000'000u;
    add[2] = 7;
    record.AddActionCounts(add);
    EXPECT_EQ(record.m_ActionCount[0], 99'999'999u);
    EXPECT_EQ(record.m_ActionCount[1], 99'999'999u);
    EXPECT_EQ(record.m_ActionCount[2], 7u);
    EXPECT_EQ(record.m_ActionCount[9], 99'999'999u);
}

} // namespace
} // namespace application
