#pragma once

#include <cstdint>

namespace middleware::client {

// The callbacks and call results of the lobbies service.

// Lobby data (m_ulSteamIDMember is the lobby's id) or a member's data changed,
// or the answer to RequestLobbyData (m_bSuccess false: no such lobby).
struct LobbyDataUpdate_t {
    std::uint64_t m_ulSteamIDLobby = 0;
    std::uint64_t m_ulSteamIDMember = 0;
    std::uint8_t m_bSuccess = 0;
};

// A member entered (0x1), left (0x2) or lost its connection (0x4).
struct LobbyChatUpdate_t {
    std::uint64_t m_ulSteamIDLobby = 0;
    std::uint64_t m_ulSteamIDUserChanged = 0;
    std::uint64_t m_ulSteamIDMakingChange = 0;
    std::uint32_t m_rgfChatMemberStateChange = 0;
};

// A chat entry arrived; GetLobbyChatEntry reads it by m_iChatID.
struct LobbyChatMsg_t {
    std::uint64_t m_ulSteamIDLobby = 0;
    std::uint64_t m_ulSteamIDUser = 0;
    std::uint8_t m_eChatEntryType = 1; // a chat message
    std::uint32_t m_iChatID = 0;
};

// The call result of CreateLobby.
struct LobbyCreated_t {
    std::int32_t m_eResult = 0;
    std::uint64_t m_ulSteamIDLobby = 0;
};

// The call result of JoinLobby.
struct LobbyEnter_t {
    std::uint64_t m_ulSteamIDLobby = 0;
    std::uint32_t m_rgfChatPermissions = 0;
    bool m_bLocked = false;
    std::uint32_t m_EChatRoomEnterResponse = 0;
};

// The call result of RequestLobbyList.
struct LobbyMatchList_t {
    std::uint32_t m_nLobbiesMatching = 0;
};

// The verdict on a ticket given to BeginAuthSession.
struct ValidateAuthTicketResponse_t {
    std::uint64_t m_SteamID = 0;
    std::int32_t m_eAuthSessionResponse = 0;
    std::uint64_t m_OwnerSteamID = 0;
};

} // namespace middleware::client
