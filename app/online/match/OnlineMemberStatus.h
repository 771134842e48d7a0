#pragma once

#include <cstdint>

namespace application {

// A room slot's status entry as every member keeps it from the lobby's
// events: whether it is the local player or the owner, its lobby state,
// its opponent and match in a lobby match.
struct OnlineMemberStatus {
    // Lobby states.
    static constexpr std::int32_t kStateEmpty = 0;
    static constexpr std::int32_t kStateWatching = 1;
    static constexpr std::int32_t kStateInLobbyMatch = 2;
    static constexpr std::int32_t kStatePresent = 3;

    std::uint8_t m_FlgSelf = 0;
    std::uint8_t m_FlgOwner = 0;
    std::int32_t m_LobbyState = kStateEmpty;
    std::int32_t m_OpponentMemberNo = 0;
    std::int32_t m_MatchNo = 0;
};

} // namespace application
