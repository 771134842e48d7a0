#pragma once

#include <cstdint>

namespace middleware::client {

// The callbacks of invitations between friends.

// The player accepted an invitation to a lobby (from a friend, or a join
// through the friends list).
struct GameLobbyJoinRequested_t {
    std::uint64_t m_steamIDLobby = 0;
    std::uint64_t m_steamIDFriend = 0;
};

} // namespace middleware::client
