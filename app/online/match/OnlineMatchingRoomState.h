#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/onlinebase/RoomOption.h"
#include "app/onlinebase/RoomSearchResult.h"

namespace application {

// What the match layer keeps of the room it is in, asks for or searched:
// the requested and the current option, the busy state and last error, the
// lobby and its session value, and the search results.
struct OnlineMatchingRoomState {
    static constexpr std::size_t kSearchResultLimit = 10;
    static constexpr std::size_t kSearchResultReserve = 5;

    // Busy states.
    static constexpr std::int32_t kAsyncIdle = 0;
    static constexpr std::int32_t kAsyncRequested = 1;
    static constexpr std::int32_t kAsyncWaiting = 2;

    // The option a create or search asked for, and the current room's.
    RoomOption m_SearchOption;
    RoomOption m_RoomOption;
    std::int32_t m_AsyncState = kAsyncIdle;
    std::int32_t m_LastError = 0;

    std::uint64_t m_LobbyId = 0;
    // A lobby being joined, still to be left when the join is abandoned.
    std::uint64_t m_JoinLobbyId = 0;
    std::int32_t m_RoomMemberCount = 0;
    std::uint32_t m_LobbyNumber = 0;
    bool m_FlgCreatedHere = false;
    bool m_FlgRankedMatchStarted = false;
    bool m_FlgExcludedByCheck = false;
    bool m_FlgInGame = false;
    // The local player's side, fixed when a ranked game began (-1 outside
    // one): a ranked room's lobby passes to the guest when the owner leaves,
    // and the game that ends after that is still the guest's side 1.
    std::int32_t m_GameLocalSide = -1;
    std::int32_t m_LastGameResult = 0;
    bool m_SearchFriendsOnly = false;
    bool m_FlgAskOwnerDetail = false;

    std::vector<RoomSearchResult> m_SearchResults;
    // Delays measured by result index.
    std::array<std::int64_t, kSearchResultLimit> m_SearchDelays{};
    // The result to join; -1 the invited lobby.
    std::int32_t m_JoinIndex = -1;

    // The monthly upload's rank result that decides the replay upload wait
    // (the score uploader writes it; the booking of a ranked game sets it to
    // 0).
    std::int32_t m_ReplayUploadPermission = 0;
    // The scripts' permission to upload the last match's replay and its
    // file time (a field of its own, not the upload's rank result).
    std::int32_t m_ReplayUploadPermit = 0;
    std::uint64_t m_ReplayUploadPermitTime = 0;
};

} // namespace application
