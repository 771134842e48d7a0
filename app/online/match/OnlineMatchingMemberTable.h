#pragma once

#include <array>
#include <cstdint>

#include "app/online/OnlineMatching.h"
#include "app/online/match/OnlineMemberStatus.h"
#include "middleware/client/PingLocation.h"

namespace application {

// The nine member slots of a room (slot i is member number i + 1) and who
// the local player is among them.
struct OnlineMatchingMemberTable {
    static constexpr int kSlotCount = OnlineRoomConstants::kMemberSlotCount;

    std::array<OnlineMemberInfo, kSlotCount> m_MemberInfo{};
    std::array<std::uint64_t, kSlotCount> m_MemberIds{};
    std::array<OnlineMemberStatus, kSlotCount> m_MemberStatus{};
    // 1 to 9; 0 none.
    std::int32_t m_LocalMemberNo = 0;
    std::int32_t m_OwnerSlot = 0;
    // The own and the owner's member numbers as the lobby match reads them
    // (1 to 9; 0 none).
    std::int32_t m_OwnMemberNo = 0;
    std::int32_t m_OwnerMemberNo = 0;
    std::int32_t m_MemberLimit = 0;
    // The selected lobby member and the one the last matching offer went to
    // (member numbers, 0 none).
    std::int32_t m_selectMemberLobbyID = 0;
    std::int32_t m_matchingOffer_sendLobbyID = 0;
    std::uint64_t m_ExpulsionTargetId = 0;
    bool m_FlgLobbyMatchActive = false;
    bool m_FlgLocalPlayerFirst = false;
    bool m_FlgEndLobbyMatch = false;
    std::array<std::uint64_t, kSlotCount> m_OwnerMemberTable{};
    std::array<std::int32_t, 5 * 2> m_MatchIdList{};
    // The own ping location published when the room was created or
    // entered, kept for the members' ping estimates.
    middleware::client::PingLocation m_LocalPingLocation;
};

} // namespace application
