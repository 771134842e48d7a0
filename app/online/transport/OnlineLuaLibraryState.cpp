/*
 * Implements the accessors of the scripts' online state that need a range check or a stamp written
 * together with its values.
 */
#include "app/online/transport/OnlineLuaLibraryState.h"

namespace application {

namespace {

// Members count from 1 but the array from 0, so member 9 sits in slot 8; both accessors check here
// before subtracting.
bool IsMatchingOfferMember(int memberNo) noexcept
{
    return memberNo >= 1 && memberNo <= OnlineLuaLibraryState::kMatchingOfferMemberCount;
}

} // namespace

std::uint64_t OnlineLuaLibraryState::GetMatchingOfferTime(int memberNo) const noexcept
{
    if (!IsMatchingOfferMember(memberNo)) return 0;
    return m_MatchingOfferTimes[static_cast<std::size_t>(memberNo - 1)];
}

bool OnlineLuaLibraryState::SetMatchingOfferTime(int memberNo, std::uint64_t seconds) noexcept
{
    if (!IsMatchingOfferMember(memberNo)) return false;
    m_MatchingOfferTimes[static_cast<std::size_t>(memberNo - 1)] = seconds;
    return true;
}

void OnlineLuaLibraryState::SetSimpleSearchRoomNums(std::int32_t first, std::int32_t second,
                                                    std::uint32_t nowMs) noexcept
{
    m_SimpleSearchRoomNums = {first, second};
    m_SimpleSearchRoomNumTime = nowMs;
}

// With a limit of 180, a wait started at 100 is over at 280 but not at 279.
bool OnlineLuaLibraryState::IsMatchingWaitingMax(std::uint64_t nowSeconds) const noexcept
{
    // The limit is compared as the unsigned width of the difference.
    return nowSeconds - m_MatchingWaitStart >= static_cast<std::uint64_t>(m_MatchingWaitLimit);
}

} // namespace application
