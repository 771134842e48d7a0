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

    // The lobby of an accepted invitation, set only when its lobby data
    // arrived (0 while there is none, as always offline). The play account
    // tests it; the command line's pending join is not an invitation.
    void SetInvitedLobbyId(std::uint64_t lobbyId) noexcept { m_InvitedLobbyId = lobbyId; }
    std::uint64_t GetInvitedLobbyId() const noexcept { return m_InvitedLobbyId; }

private:
    SteamFriendInvite() = default;

    bool m_FlgPendingJoin = false;
    std::uint64_t m_PendingLobbyId = 0;
    std::uint64_t m_InvitedLobbyId = 0;
};

} // namespace application
