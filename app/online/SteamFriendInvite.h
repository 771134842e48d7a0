#pragma once

#include <cstdint>

namespace application {

// The lobby invitation: a lobby to join, given on the command line or by an
// accepted invitation. The join itself happens once the lobby's data arrive.
class SteamFriendInvite {
public:
    static SteamFriendInvite& GetInstance();

    SteamFriendInvite(const SteamFriendInvite&) = delete;
    SteamFriendInvite& operator=(const SteamFriendInvite&) = delete;

    void SetPendingJoin(std::uint64_t lobbyId) noexcept
    {
        m_FlgPendingJoin = true;
        m_PendingLobbyId = lobbyId;
    }
    bool HasPendingJoin() const noexcept { return m_FlgPendingJoin; }
    std::uint64_t GetPendingLobbyId() const noexcept { return m_PendingLobbyId; }

private:
    SteamFriendInvite() = default;

    bool m_FlgPendingJoin = false;
    std::uint64_t m_PendingLobbyId = 0;
};

} // namespace application
