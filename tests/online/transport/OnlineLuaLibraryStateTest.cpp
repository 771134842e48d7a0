/*
 * Checks the values OnlineLuaLibraryState keeps between script calls: their defaults, which member
 * numbers have an offer stamp, when the matching wait ends, and that numbers and texts come back
 * as set. Times are passed in by the caller, so the tests need no clock.
 */
#include "app/online/transport/OnlineLuaLibraryState.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(OnlineLuaLibraryStateTest, ANewStateHoldsTheValuesTheScriptsFindBeforeTheirFirstCalls)
{
    const OnlineLuaLibraryState state;
    EXPECT_FALSE(state.IsInvertedErrorDialog());
    // 0 and 10 lie outside the stored range and answer 0 as well.
    for (int memberNo = 0; memberNo <= 10; ++memberNo) EXPECT_EQ(state.GetMatchingOfferTime(memberNo), 0u);
    EXPECT_EQ(state.GetMatchingOfferCoolTime(), 120);
    EXPECT_EQ(state.GetSimpleSearchRoomNums(), (std::pair<std::int32_t, std::int32_t>{-1, -1}));
    EXPECT_EQ(state.GetSimpleSearchRoomNumTime(), 0u);
    EXPECT_EQ(state.GetMatchingWaitStart(), 0u);
    EXPECT_EQ(state.GetMatchingWaitLimit(), 180);
    EXPECT_EQ(state.GetErrMessage(), "");
    EXPECT_FALSE(state.IsErrMessageDisplayed());
}

TEST(OnlineLuaLibraryStateTest, MatchingOfferStampsExistForMemberNumbersOneToNineOnly)
{
    OnlineLuaLibraryState state;
    const std::pair<int, bool> members[] = {
        {std::numeric_limits<int>::min(), false}, {-1, false}, {0, false}, {1, true},
        {5, true}, {9, true}, {10, false}, {std::numeric_limits<int>::max(), false},
    };
    for (const auto& [memberNo, stored] : members) {
        // The mask keeps the stamp small and non-zero for extreme numbers too: -1 gives 1000 + 255
        // = 1255, and 5 gives 1005.
        const std::uint64_t stamp = 1000u + static_cast<std::uint64_t>(memberNo & 0xFF);
        EXPECT_EQ(state.SetMatchingOfferTime(memberNo, stamp), stored) << memberNo;
        EXPECT_EQ(state.GetMatchingOfferTime(memberNo), stored ? stamp : 0u) << memberNo;
    }
    // Each member has a stamp of its own.
    EXPECT_EQ(state.GetMatchingOfferTime(1), 1001u);
    EXPECT_EQ(state.GetMatchingOfferTime(9), 1009u);
    EXPECT_EQ(state.GetMatchingOfferTime(2), 0u);
}

TEST(OnlineLuaLibraryStateTest, MatchingWaitIsOverOnceTheUnsignedElapsedTimeReachesTheLimit)
{
    OnlineLuaLibraryState state;
    state.StartMatchingWait(1'000);
    // With the default limit of 180 the wait ends at 1,000 + 180 = 1,180, the limit itself
    // included. For 999 the unsigned difference is 2^64 - 1, far above the limit.
    const std::pair<std::uint64_t, bool> moments[] = {
        {1'000, false}, {1'179, false}, {1'180, true}, {5'000, true},
        // A clock behind the start wraps round to a huge elapsed time.
        {999, true},
    };
    for (const auto& [now, over] : moments) EXPECT_EQ(state.IsMatchingWaitingMax(now), over) << now;
}

TEST(OnlineLuaLibraryStateTest, QuickSearchNumbersAndTextsAreKeptAsSet)
{
    OnlineLuaLibraryState state;
    // 4,000,000,000 does not fit a signed 32-bit number, so a time kept as one would not come back
    // equal.
    state.SetSimpleSearchRoomNums(0, 3, 4'000'000'000u);
    EXPECT_EQ(state.GetSimpleSearchRoomNums(), (std::pair<std::int32_t, std::int32_t>{0, 3}));
    EXPECT_EQ(state.GetSimpleSearchRoomNumTime(), 4'000'000'000u);
    // The explicit length keeps the NUL inside the text; built from the literal alone, the view
    // would end after "a".
    state.SetErrMessage(std::string_view("a\0b", 3));
    EXPECT_EQ(state.GetErrMessage().size(), 3u);
    state.SetErrMessage("");
    EXPECT_EQ(state.GetErrMessage(), "");
}

} // namespace
} // namespace application
