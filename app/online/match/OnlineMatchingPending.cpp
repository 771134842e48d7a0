// What the match layer's messages, lobby connection, membership, lobby chat,
// housekeeping and watch game will do, with the bodies they have while that
// work is not built: each serves nothing (no message is sent or dispatched,
// a teardown finishes at once, the procedures of a connection hold their
// place) and is traced by name for the tests.

#include "app/online/match/OnlineMatchingImpl.h"

#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;

// ----- Procedures ------------------------------------------------------------------------------

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcSessionConnect()
{
    Trace("ProcSessionConnect");
    return Procedure::SessionConnect;
}

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcSessionAccept()
{
    Trace("ProcSessionAccept");
    return IsBusy() ? Procedure::SessionAccept : Procedure::Idle;
}

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcInRoom()
{
    Trace("ProcInRoom");
    return Procedure::InRoom;
}

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcInGame()
{
    Trace("ProcInGame");
    return Procedure::InGame;
}

// The end of a room's game: here only the reset of the room session with
// the code it ended with.
OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcGameEnding()
{
    Trace("ProcGameEnding");
    ClearRoomSessionInternal(m_Room.m_LastError);
    return Procedure::Idle;
}

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcLobbyConnect()
{
    Trace("ProcLobbyConnect");
    return IsBusy() ? Procedure::LobbyConnect : Procedure::Idle;
}

// ----- Messages ---------------------------------------------------------------------------------

void OnlineMatchingImpl::SendQueuedData() { Trace("SendQueuedData"); }

void OnlineMatchingImpl::SendPeerMessage(std::uint8_t type, std::span<const std::uint8_t> /*payload*/,
                                         std::uint64_t /*target*/)
{
    const std::string name = "SendPeerMessage " + std::to_string(type);
    Trace(name.c_str());
}

void OnlineMatchingImpl::SendSessionReady() { Trace("SendSessionReady"); }

void OnlineMatchingImpl::SendLobbyChatMessage(std::uint8_t type, std::span<const std::uint8_t> /*payload*/,
                                              std::uint64_t /*target*/)
{
    const std::string name = "SendLobbyChatMessage " + std::to_string(type);
    Trace(name.c_str());
}

void OnlineMatchingImpl::FlushLobbyChatSendQueue() { Trace("FlushLobbyChatSendQueue"); }

void OnlineMatchingImpl::DispatchLobbyChat(OnlineLobbyChatRecord& /*record*/) { Trace("DispatchLobbyChat"); }

void OnlineMatchingImpl::OnOskMatchRecvData(const std::uint8_t* /*data*/, std::int32_t length)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    halde::DebugLogPrintf("> OnlineMatchingImpl: OnOskMatchRecvData: %d bytes not dispatched\n", length);
    Trace("OnOskMatchRecvData");
}

// ----- Membership and housekeeping -----------------------------------------------------------------

void OnlineMatchingImpl::RefreshLobbyMembers(
    const std::array<std::uint64_t, OnlineRoomConstants::kMemberSlotCount>& /*memberIds*/)
{
    Trace("RefreshLobbyMembers");
}

bool OnlineMatchingImpl::StepRoomSessionTeardown()
{
    Trace("StepRoomSessionTeardown");
    return true;
}

bool OnlineMatchingImpl::StepSessionCloseTeardown()
{
    Trace("StepSessionCloseTeardown");
    return true;
}

void OnlineMatchingImpl::ResetPeerSessionState()
{
    Trace("ResetPeerSessionState");
    m_Peer.m_FlgConnectRequested = false;
    m_Peer.m_FlgPeerTicketReceived = false;
    m_Peer.m_FlgPeerAuthenticated = false;
    m_Peer.m_SessionPeerId = 0;
}

void OnlineMatchingImpl::StopWatchGameThread(int slot)
{
    Trace("StopWatchGameThread");
    if (slot < 0 || slot >= OnlineWatchGameSlots::kSlotCount) return;
    m_Watch.m_Slots[static_cast<std::size_t>(slot)].m_FlgThreadRunning = false;
}

void OnlineMatchingImpl::SetLobbyDetailMember(int /*slot*/) { Trace("SetLobbyDetailMember"); }

void OnlineMatchingImpl::ReadLobbyDetailFromOwner() { Trace("ReadLobbyDetailFromOwner"); }

void OnlineMatchingImpl::RefreshMemberPings() { Trace("RefreshMemberPings"); }

void OnlineMatchingImpl::SyncMemberOrderFromOwner() { Trace("SyncMemberOrderFromOwner"); }

// The quit restriction of room entry is the lobby chat's; until then there
// is none.
bool OnlineMatchingImpl::IsQuitRestricted() const { return false; }

// ----- The client's callbacks --------------------------------------------------------------------

void OnlineMatchingImpl::OnPersonaStateChange() {}

void OnlineMatchingImpl::OnLobbyDataUpdate(const middleware::client::LobbyDataUpdate_t& /*update*/)
{
    Trace("OnLobbyDataUpdate");
}

void OnlineMatchingImpl::OnLobbyChatUpdate(const middleware::client::LobbyChatUpdate_t& /*update*/)
{
    Trace("OnLobbyChatUpdate");
}

void OnlineMatchingImpl::OnLobbyChatMsg(const middleware::client::LobbyChatMsg_t& /*message*/)
{
    Trace("OnLobbyChatMsg");
}

void OnlineMatchingImpl::OnSteamRelayNetworkStatus() {}

void OnlineMatchingImpl::OnSteamNetworkingMessagesSessionRequest(const middleware::client::SessionRequest& /*request*/)
{
    Trace("OnSteamNetworkingMessagesSessionRequest");
}

void OnlineMatchingImpl::OnSteamNetworkingMessagesSessionFailed(const middleware::client::SessionFailed& /*failure*/)
{
    Trace("OnSteamNetworkingMessagesSessionFailed");
}

void OnlineMatchingImpl::OnValidateAuthTicketResponse(
    const middleware::client::ValidateAuthTicketResponse_t& /*response*/)
{
    Trace("OnValidateAuthTicketResponse");
}

} // namespace application
