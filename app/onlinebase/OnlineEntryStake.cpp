/*
 * Moves points between a play record's pool and a game's stake, and keeps two separate tallies of
 * quits. TakeStake and ReturnStake work on the total quit count, which sets the size of the next
 * stake; CountQuit and UncountQuit work on the weekday counters, which alone decide IsRestricted.
 * The caller has to hold on to the stake TakeStake answers, since it is not stored in the account
 * data.
 */
#include "app/onlinebase/OnlineEntryStake.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace application {

namespace {

// The pool's points as they take part: the low 32 bits.
std::int64_t ReadPool(const OnlineAccountData& data, bool ranked) noexcept
{
    return ranked ? std::int64_t{data.m_PlayRecord.m_RankPoints}
                  : static_cast<std::int64_t>(static_cast<std::uint32_t>(data.m_PlayRecord.m_Points));
}

// Clamps before narrowing, so a sum beyond 32 bits stays at the maximum instead of wrapping round
// to a small number.
void StorePool(OnlineAccountData& data, bool ranked, std::int64_t points) noexcept
{
    const auto kept = static_cast<std::uint32_t>(std::clamp<std::int64_t>(points, 0, OnlineEntryStake::kMaxPool));
    if (ranked) {
        data.m_PlayRecord.m_RankPoints = kept;
    } else {
        data.m_PlayRecord.m_Points = kept;
    }
}

std::int32_t& CounterOf(OnlineAccountData& data, int weekday) noexcept
{
    return data.m_QuitCountByWeekday[static_cast<std::size_t>(weekday)];
}

std::chrono::sys_days DaysOf(std::uint32_t seconds) noexcept
{
    return std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
}

} // namespace

std::int64_t OnlineEntryStake::TakeStake(OnlineAccountData& data, bool ranked) noexcept
{
    // With 3 quits counted and 1200 rank points, 3 * 500 = 1500 is cut to the 1200 held: the pool
    // drops to 0 and the count rises to 4. With no quits counted the stake is 0.
    const std::int64_t pool = ReadPool(data, ranked);
    const std::int64_t multiplier = ranked ? kMultiplierRanked : kMultiplierPlayerMatch;
    // A quit count read back below 0 takes nothing.
    const std::int64_t stake = std::clamp<std::int64_t>(std::int64_t{data.m_QuitCount} * multiplier, 0, pool);
    StorePool(data, ranked, pool - stake);
    if (data.m_QuitCount < std::numeric_limits<std::int32_t>::max()) ++data.m_QuitCount;
    return stake;
}

void OnlineEntryStake::ReturnStake(OnlineAccountData& data, bool ranked, std::int64_t stake) noexcept
{
    const std::int64_t pool = ReadPool(data, ranked);
    StorePool(data, ranked, pool + std::clamp<std::int64_t>(stake, 0, kMaxPool));
    data.m_QuitCount = std::max(data.m_QuitCount - 1, 0);
}

int OnlineEntryStake::CountQuit(OnlineAccountData& data, std::uint32_t now) noexcept
{
    const int weekday = WeekdayOf(now);
    std::int32_t& counter = CounterOf(data, weekday);
    // Compares with the previous check, so it has to run before m_LastQuitCheck is overwritten. On
    // a new day the counter still holds an earlier week's quits, which the restart at 1 drops.
    if (DayOfYearOf(now) == DayOfYearOf(data.m_LastQuitCheck)) {
        if (counter < std::numeric_limits<std::int32_t>::max()) counter = std::max(counter, 0) + 1;
    } else {
        counter = 1;
    }
    data.m_LastQuitCheck = now;
    return weekday;
}

int OnlineEntryStake::UncountQuit(OnlineAccountData& data, std::uint32_t now) noexcept
{
    // The quit was booked under the last check's weekday, not today's: a game counted on Monday
    // and finished on Tuesday lowers Monday's counter.
    const int weekday = WeekdayOf(data.m_LastQuitCheck);
    std::int32_t& counter = CounterOf(data, weekday);
    counter = std::max(counter - 1, 0);
    data.m_LastQuitCheck = now;
    return weekday;
}

bool OnlineEntryStake::IsRestricted(const OnlineAccountData& data) noexcept
{
    std::int64_t sum = 0;
    // Negative counters count as 0, so they cannot offset other days; the 64-bit sum cannot
    // overflow.
    for (const std::int32_t count : data.m_QuitCountByWeekday) sum += std::max(count, 0);
    return sum >= kRestrictingQuits;
}

int OnlineEntryStake::WeekdayOf(std::uint32_t seconds) noexcept
{
    return static_cast<int>(std::chrono::weekday(DaysOf(seconds)).c_encoding());
}

int OnlineEntryStake::DayOfYearOf(std::uint32_t seconds) noexcept
{
    const std::chrono::sys_days days = DaysOf(seconds);
    const std::chrono::year_month_day date(days);
    // Counts days from 1 January of the same year: that day gives 0, 1 February gives 31.
    return static_cast<int>((days - std::chrono::sys_days(date.year() / std::chrono::January / 1)).count());
}

} // namespace application
