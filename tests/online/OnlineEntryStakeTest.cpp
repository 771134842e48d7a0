/*
 * Checks the stake arithmetic on bare account data: splitting UTC seconds into calendar days,
 * handing points back to a pool, and keeping quit counters per weekday. The calls that depend on
 * time take it as an argument. The counters are indexed by the weekday numbers the first test pins
 * down, with Sunday as 0.
 */
#include "app/onlinebase/OnlineEntryStake.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace application {
namespace {

TEST(OnlineEntryStakeTest, WeekdaysAndDaysOfTheYearFollowTheUtcCalendar)
{
    struct Case {
        std::uint32_t m_Seconds;
        int m_Weekday;
        int m_DayOfYear;
    };
    const Case cases[] = {
        {0, 4, 0},                 // 1970-01-01 00:00, a Thursday
        {86'399, 4, 0},            // its last second
        {86'400, 5, 1},            // 1970-01-02
        {951'782'400, 2, 59},      // 2000-02-29 (a leap day)
        {951'868'800, 3, 60},      // 2000-03-01
        {1'735'603'200, 2, 365},   // 2024-12-31, day 366 of a leap year
        {1'735'689'600, 3, 0},     // 2025-01-01
        {1'773'100'799, 1, 67},    // 2026-03-09 23:59:59, a Monday
        {1'773'100'800, 2, 68},    // 2026-03-10 00:00:00
        {4'294'967'295, 0, 37},    // 2106-02-07 06:28:15, the last second held
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OnlineEntryStake::WeekdayOf(c.m_Seconds), c.m_Weekday) << c.m_Seconds;
        EXPECT_EQ(OnlineEntryStake::DayOfYearOf(c.m_Seconds), c.m_DayOfYear) << c.m_Seconds;
    }
}

TEST(OnlineEntryStakeTest, AReturnedStakeKeepsThePoolWithin32BitsAndTheCountAtZeroOrMore)
{
    OnlineAccountData data;
    data.m_PlayRecord.m_RankPoints = 4'294'967'000;
    data.m_QuitCount = 0;
    // With true the stake goes to the rank points. The sum would be 4,294,968,000, which is 705
    // above the 32-bit maximum, so the pool stops there instead of wrapping to a small value.
    OnlineEntryStake::ReturnStake(data, true, 1'000);
    EXPECT_EQ(data.m_PlayRecord.m_RankPoints, 4'294'967'295u);
    EXPECT_EQ(data.m_QuitCount, 0);
    data.m_PlayRecord.m_Points = 0x2'0000'0010;
    data.m_QuitCount = 3;
    // Only 0x10 of the stored value counts, and 0x10 + 5 gives 0x15.
    OnlineEntryStake::ReturnStake(data, false, 5);
    EXPECT_EQ(data.m_PlayRecord.m_Points, 0x15u) << "the pool is its low 32 bits";
    EXPECT_EQ(data.m_QuitCount, 2);
}

TEST(OnlineEntryStakeTest, CountersNeverGoBelowZeroAndNegativeOnesDoNotHideQuits)
{
    OnlineAccountData data;
    // Noon UTC on 2026-03-10, far enough from midnight that adding 60 or 120 seconds stays on
    // weekday 2.
    constexpr std::uint32_t kTuesday = 1'773'144'000;
    data.m_LastQuitCheck = kTuesday;
    EXPECT_EQ(OnlineEntryStake::UncountQuit(data, kTuesday + 60), 2);
    EXPECT_EQ(data.m_QuitCountByWeekday[2], 0);
    EXPECT_EQ(data.m_LastQuitCheck, kTuesday + 60);

    // The positive counters sum to 10, which restricts; the next set sums to 9 and does not.
    // Adding the -5 as well would give 5 here.
    data.m_QuitCountByWeekday = {-5, 4, 3, 3, 0, 0, 0};
    EXPECT_TRUE(OnlineEntryStake::IsRestricted(data));
    data.m_QuitCountByWeekday = {-5, 4, 3, 2, 0, 0, 0};
    EXPECT_FALSE(OnlineEntryStake::IsRestricted(data));
    // A counter read back below 0 counts from 0 on the same day.
    data.m_QuitCountByWeekday[2] = -3;
    EXPECT_EQ(OnlineEntryStake::CountQuit(data, kTuesday + 120), 2);
    EXPECT_EQ(data.m_QuitCountByWeekday[2], 1);
}

} // namespace
} // namespace application
