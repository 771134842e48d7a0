#pragma once

#include <cstdint>

#include "app/onlinebase/OnlineAccountData.h"

namespace application {

// The entry stake and the counted quits of the account's online data.
//
// Every online game counts a quit in advance and takes a stake from one of
// the play record's point pools: the rank points in a ranked room, the
// points otherwise, only their low 32 bits taking part. The stake grows
// with the quits already counted; the end of the game takes the counted
// quit back, and a restore also gives the stake back. The quits are also
// counted per weekday of the UTC calendar, and ten of them in those seven
// counters keep the player out of rooms.
struct OnlineEntryStake {
    static constexpr std::int64_t kMultiplierRanked = 500;
    static constexpr std::int64_t kMultiplierPlayerMatch = 10'000;
    static constexpr std::int64_t kMaxPool = 4'294'967'295;
    static constexpr std::int64_t kRestrictingQuits = 10;

    // Takes quit count x multiplier from the pool, at most what the pool
    // holds, and counts one more quit; answers the stake taken.
    static std::int64_t TakeStake(OnlineAccountData& data, bool ranked) noexcept;
    // Gives `stake` back to the pool (kept within 32 bits) and takes one
    // counted quit back (not below 0).
    static void ReturnStake(OnlineAccountData& data, bool ranked, std::int64_t stake) noexcept;

    // Counts a quit on the weekday of `now` (server seconds since 1970):
    // added to that weekday's counter when the last quit check fell on the
    // same day of the year (of any year), else the counter restarts at 1.
    // The last check becomes `now`; answers now's weekday.
    static int CountQuit(OnlineAccountData& data, std::uint32_t now) noexcept;
    // Takes one quit back from the counter of the last check's weekday (not
    // below 0: a counter never goes negative and so never hides quits
    // counted later); the last check becomes `now`. Answers that weekday.
    static int UncountQuit(OnlineAccountData& data, std::uint32_t now) noexcept;

    // The seven weekday counters add up to the restriction or more.
    static bool IsRestricted(const OnlineAccountData& data) noexcept;

    // On the UTC calendar: the weekday (0 Sunday to 6) and the day of the
    // year (0 to 365) of a time in seconds since 1970.
    static int WeekdayOf(std::uint32_t seconds) noexcept;
    static int DayOfYearOf(std::uint32_t seconds) noexcept;
};

} // namespace application
