#pragma once

#include <array>
#include <cstdint>

#include "app/online/match/LobbyMatchList.h"
#include "app/online/match/OnlineMemberStatus.h"
#include "app/onlinebase/OnlineMatching.h"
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
    // A lobby match with a partner runs; the local player is its first
    // player (and hosts the peer connection); its stage: 2 while both
    // players are in, 1 after it ended.
    bool m_FlgLobbyMatchActive = false;
    bool m_FlgLocalPlayerFirst = false;
    std::int32_t m_LobbyMatchStage = 0;
    // The answer to the last matching offer: 0 none yet, 1 accepted, 2
    // declined, 3 busy.
    std::int32_t m_MatchingOfferAnswer = 0;
    bool m_FlgEndLobbyMatch = false;
    std::array<std::uint64_t, kSlotCount> m_OwnerMemberTable{};
    // The lobby's matches and detail, as the owner publishes them.
    LobbyMatchList m_MatchList;
    // What the lobby's events left: both players agreed to start, the local
    // player was expelled, a member left, the owner of a two-people lobby
    // left (the procedures read them for the room's end code and its
    // teardown); and when the members' pings were last refreshed (online
    // clock).
    bool m_StartAgreed = false;
    bool m_Kicked = false;
    bool m_MemberLost = false;
    bool m_OwnerLostInTwoPeople = false;
    std::int64_t m_PingTimerStartMs = 0;
    // The own ping location published when the room was created or
    // entered, kept for the members' ping estimates.
    middleware::client::PingLocation m_LocalPingLocation;
};

} // namespace application
