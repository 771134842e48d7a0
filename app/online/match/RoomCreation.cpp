/*
 * Turns an option that may hold "any" values into one for a new room, and swaps the current room
 * for that room; a refused request leaves the current room too.
 */
#include "app/online/match/RoomCreation.h"

#include "app/onlinebase/OnlineMatching.h"

namespace application {

RoomOption AdjustOptionForCreation(const RoomOption& option)
{
    constexpr std::int32_t kCreatedRoundTime = 1;
    constexpr std::int32_t kCreatedRegion = 1;
    constexpr std::int32_t kCreatedVsMode = 0;
    RoomOption created;
    created.CopyFrom(option);
    if (created.m_RoundTime == RoomOption::kRoundTimeAny) created.m_RoundTime = kCreatedRoundTime;
    created.m_Region = kCreatedRegion;
    // One "any" among the three is enough: a definite versus mode with any room size still becomes
    // 0, and the size itself is not changed here.
    if (created.m_VsMode == RoomOption::kVsModeAny || created.m_CharacterMode == RoomOption::kCharacterModeAny ||
        created.m_PeopleCapacity == RoomOption::kPeopleAny) {
        created.m_VsMode = kCreatedVsMode;
    }
    return created;
}

int CreateRoomFromOption(OnlineMatching& matching, const RoomOption& option)
{
    if (matching.IsBusy() || option.m_MatchingType == RoomOption::kMatchingTypeNone) {
        matching.DoLeaveRoom();
        return kRoomRequestRefused;
    }
    matching.DoLeaveRoom();
    matching.DoCreateRoom(AdjustOptionForCreation(option));
    return kRoomRequestAccepted;
}

} // namespace application
