// What the match layer's lobby-chat dispatch, session replies,
// housekeeping and watch game will do, with the bodies they have while that
// work is not built: each serves nothing (no message is dispatched) and is
// traced by name for the tests.

#include "app/online/match/OnlineMatchingImpl.h"

#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;

// ----- Messages ---------------------------------------------------------------------------------

void OnlineMatchingImpl::SendSessionReady() { Trace("SendSessionReady"); }

void OnlineMatchingImpl::SendPendingMemberRecord() { Trace("SendPendingMemberRecord"); }

void OnlineMatchingImpl::DispatchLobbyChat(OnlineLobbyChatRecord& /*record*/) { Trace("DispatchLobbyChat"); }

// ----- Membership and housekeeping -----------------------------------------------------------------

void OnlineMatchingImpl::ResetPeerSessionState()
{
    Trace("ResetPeerSessionState");
    m_Peer.m_FlgConnectRequested = false;
    m_Peer.m_FlgPeerTicketReceived = false;
    m_Peer.m_FlgPeerAuthenticated = false;
    m_Peer.m_SessionPeerId = 0;
    m_Messages.m_LoggedRefusals = 0;
}

void OnlineMatchingImpl::StopWatchGameThread(int slot)
{
    Trace("StopWatchGameThread");
    if (slot < 0 || slot >= OnlineWatchGameSlots::kSlotCount) return;
    m_Watch.m_Slots[static_cast<std::size_t>(slot)].m_FlgThreadRunning = false;
}

// The quit restriction of room entry is the lobby chat's; until then there
// is none.
bool OnlineMatchingImpl::IsQuitRestricted() const { return false; }

// ----- The client's callbacks --------------------------------------------------------------------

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
