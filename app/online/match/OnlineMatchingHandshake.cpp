// The peer session's handshake and the match layer's housekeeping: what the
// service's verdict on the peer's ticket starts (messages 15 and 18 and the
// hand-over of the held exchange block), the peer-message session requests
// and failures, the close and reset of a peer session, the one-line
// operations beside them and the shutdown steps.
//
// The client's handlers run in its pump, on the online device's network
// thread, under the callback lock; the operations the game thread calls
// take the same lock, except JoinWorkerThread, which waits for a thread.

#include "app/online/match/OnlineMatchingImpl.h"

#include <algorithm>
#include <string>

#include "app/battle/BattlerNode.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/transport/OskSocket.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/replay/ReplayTime.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;
using middleware::client::NetworkingIdentity;

namespace {

// The service's verdicts on a ticket.
constexpr std::int32_t kVerdictOk = 0;
constexpr std::int32_t kVerdictCheckTimedOut = 5;
constexpr std::int32_t kLastClosingVerdict = 7;

const char* DescribeVerdict(std::int32_t verdict)
{
    switch (verdict) {
    case 1: return "the ticket's owner is not signed in";
    case 2: return "the ticket's owner has no licence";
    case 3: return "the ticket's owner is banned";
    case 4: return "the ticket's owner signed in elsewhere";
    case 6: return "the ticket was cancelled";
    case 7: return "the ticket is invalid or was used before";
    default: return "unknown";
    }
}

// Rematch codes and states of the own record.
constexpr int kRematchRequest = 0;
constexpr int kLastRematchCode = 5;
constexpr std::int32_t kRematchAskedHere = 0;
constexpr std::int32_t kRematchAccepted = 2;

// Session requesters logged as refused, at most.
constexpr std::size_t kRefusedRequestersLogged = 32;

} // namespace

// ----- The verdict on the peer's ticket --------------------------------------------------------

void OnlineMatchingImpl::OnValidateAuthTicketResponse(const middleware::client::ValidateAuthTicketResponse_t& response)
{
    Trace("OnValidateAuthTicketResponse");
    const std::uint64_t peer = response.m_SteamID;
    const std::int32_t verdict = response.m_eAuthSessionResponse;
    // Only the user whose ticket this side sent for a check can be let in
    // or shut out by a verdict.
    if (!m_Peer.m_FlgPeerTicketReceived || peer != m_Peer.m_CheckedPeerId) {
        halde::DebugLogPrintf("> OnlineMatchingImpl: verdict %d for %llu ignored: no ticket of that user is checked\n",
                              verdict, static_cast<unsigned long long>(peer));
        return;
    }
    if (verdict == kVerdictOk) {
        halde::DebugLogPrintf("> OnlineMatchingImpl: ticket of %llu accepted\n", static_cast<unsigned long long>(peer));
        m_Peer.m_FlgPeerAuthenticated = true;
        m_Peer.m_ConnectRetryFrames = 0;
        SendShortPeerMessage(k_EMsgP2PSendingTicketResult, 0, peer);
        if (m_Peer.m_FlgReadySent) return;
        if (IsRankMatchRoom()) {
            DoExchangeRoomMemberInfo();
        } else if (!m_Peer.m_ReplyDestination.empty() || m_Peer.m_MemberReplySlot >= 0) {
            SendSessionReady();
        }
        return;
    }
    if (verdict == kVerdictCheckTimedOut) {
        // The other members read it and the peer excludes itself.
        halde::DebugLogPrintf("> OnlineMatchingImpl: the check of %llu's ticket timed out\n",
                              static_cast<unsigned long long>(peer));
        SetLobbyMemberData(MemberDataKeys::kCheckTimedOutId, std::to_string(peer));
        DoCloseSession(peer, 0);
        return;
    }
    if (verdict >= 1 && verdict <= kLastClosingVerdict) {
        halde::DebugLogPrintf("> OnlineMatchingImpl: ticket of %llu refused (%d: %s)\n",
                              static_cast<unsigned long long>(peer), verdict, DescribeVerdict(verdict));
        DoCloseSession(peer, 0);
    }
}

// ----- The peer-message sessions ----------------------------------------------------------------------

void OnlineMatchingImpl::OnSteamNetworkingMessagesSessionRequest(const middleware::client::SessionRequest& request)
{
    Trace("OnSteamNetworkingMessagesSessionRequest");
    halde::DebugLogPrintf("OnlineMatchingImpl::OnSteamNetworkingMessagesSessionRequest\n");
    if (!m_Client.IsRunning()) return;
    const std::uint64_t requester = request.m_Identity.m_SteamId;
    // Only a member of the current lobby (players and watchers alike) may
    // open a session; anyone else is left unanswered.
    const bool member = request.m_Identity.IsValid() && (FindMemberSlot(requester) >= 0 || IsLobbyMember(requester));
    if (!member) {
        const bool logged = std::find(m_RefusedSessionRequesters.begin(), m_RefusedSessionRequesters.end(),
                                      requester) != m_RefusedSessionRequesters.end();
        if (logged || m_RefusedSessionRequesters.size() >= kRefusedRequestersLogged) return;
        m_RefusedSessionRequesters.push_back(requester);
        halde::DebugLogPrintf("> OnlineMatchingImpl: session request of %llu refused: not a member of the lobby\n",
                              static_cast<unsigned long long>(requester));
        return;
    }
    m_Client.NetworkingMessages().AcceptSessionWithUser(request.m_Identity);
}

void OnlineMatchingImpl::OnSteamNetworkingMessagesSessionFailed(const middleware::client::SessionFailed& failure)
{
    Trace("OnSteamNetworkingMessagesSessionFailed");
    // The ticket is only forgotten: the next connect asks for a new one.
    m_Peer.m_OwnTicketLength = 0;
    m_Peer.m_OwnTicketHandle = 0;
    halde::DebugLogPrintf("OnlineMatchingImpl::OnSteamNetworkingMessagesSessionFailed (reason %d)\n",
                          static_cast<int>(failure.m_Reason));
}

// ----- The exchange ---------------------------------------------------------------------------------

void OnlineMatchingImpl::SendSessionReady()
{
    Trace("SendSessionReady");
    if (!m_Peer.m_FlgPeerAuthenticated) return;
    // Message 18 goes once per session. A block held after it went (a
    // second exchange in the same session) leaves at once when the peer's
    // 18 is known: the peer sends no second one.
    if (!m_Peer.m_FlgReadySent) {
        m_Peer.m_FlgReadySent = true;
        SendShortPeerMessage(k_EMsgP2PReadyForData, 0, GetPeerSteamId());
    }
    SendPendingMemberRecord();
}

void OnlineMatchingImpl::SendPendingMemberRecord()
{
    Trace("SendPendingMemberRecord");
    if (m_Peer.m_HeldBlock.empty() || !m_Peer.m_FlgPeerReadyForData) return;
    SendExchangeBlock(m_Peer.m_HeldBlockType, m_Peer.m_HeldBlock, GetPeerSteamId());
    m_Peer.m_FlgBlockSent = true;
    // The type stays: it tells which exchange the block belonged to.
    std::vector<std::uint8_t>().swap(m_Peer.m_HeldBlock);
}

void OnlineMatchingImpl::DoResetSendDataExchangeFlags()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Peer.m_FlgBlockSent = false;
}

// ----- Closing and resetting a peer session -----------------------------------------------------------

void OnlineMatchingImpl::DoCloseSession(std::uint64_t steamId, int flag)
{
    RecordCall("DoCloseSession");
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    halde::DebugLogPrintf("> OnlineMatchingImpl: DoCloseSession(%016llx, %d)\n",
                          static_cast<unsigned long long>(steamId), flag);
    // The own ticket is given back: nobody may present it any more.
    if (m_Peer.m_OwnTicketHandle != 0) {
        m_Client.User().CancelAuthTicket(m_Peer.m_OwnTicketHandle);
        m_Peer.m_OwnTicketHandle = 0;
    }
    m_Peer.m_SessionWanted = false;
    if (m_Peer.m_FlgPeerTicketReceived) {
        // The check that began is the one ended, whoever is named.
        m_Client.User().EndAuthSession(m_Peer.m_CheckedPeerId != 0 ? m_Peer.m_CheckedPeerId : steamId);
        m_Peer.m_FlgPeerTicketReceived = false;
    }
    m_Peer.m_FlgReadySent = false;
    // Only a session that exists is closed; the peer state is reset either way.
    const NetworkingIdentity identity = NetworkingIdentity::FromSteamId(steamId);
    middleware::client::ClientNetworkingMessages& messages = m_Client.NetworkingMessages();
    if (identity.IsValid() &&
        messages.GetSessionConnectionInfo(identity) != middleware::client::ClientNetworkingMessages::kStateNone) {
        messages.CloseSessionWithUser(identity);
    }
    m_Peer.m_FlgPeerAuthenticated = false;
    ResetPeerSessionState();
    if (m_FlgBattleSeedAgreed) {
        m_FlgBattleSeedAgreed = false;
        BattlerNode::SetAgreedBattleSeed(std::nullopt);
    }
    // The socket goes only when asked, and not twice.
    if (flag == 0 || !m_RoomSession->HasSocket()) return;
    const std::int32_t state = m_RoomSession->GetSocketState();
    if (state != OSK_FS_CLOSED && state != OSK_FS_CLOSE) m_RoomSession->CloseSocket();
}

void OnlineMatchingImpl::ResetPeerSessionState()
{
    Trace("ResetPeerSessionState");
    m_Peer.m_FlgPeerAuthenticated = false;
    m_Peer.m_SessionWanted = false;
    m_Peer.m_FlgPeerTicketReceived = false;
    m_Peer.m_CheckedPeerId = 0;
    m_GameSync.m_FlgPeerStartedGameSync = false;
    m_Peer.m_FlgBlockSent = false;
    m_Peer.m_FlgPeerReadyForData = false;
    m_Peer.m_ReplyDestination = {};
    m_Peer.m_MemberReplySlot = -1;
    m_Messages.m_FlgProbeAnswered = false;
    m_Peer.m_OwnTicketLength = 0;
    m_Peer.m_OwnTicket.fill(0);
    std::vector<std::uint8_t>().swap(m_Peer.m_HeldBlock);
    std::vector<std::uint8_t>().swap(m_Peer.m_EarlyGamePlayerData);
    m_GameSync.m_History.fill(OnlineMatchingGameSync::HistoryEntry{});
    m_GameSync.m_State = OnlineMatchingGameSync::kIdle;
    // A new session has no target yet and logs its refusals afresh. The
    // session's peer stays known: leaving the room after a booked game
    // still closes the messages session with it.
    m_Peer.m_FlgConnectRequested = false;
    m_Messages.m_LoggedRefusals = 0;
}

void OnlineMatchingImpl::AgreeBattleSeed(std::uint32_t seed)
{
    BattlerNode::SetAgreedBattleSeed(seed);
    m_FlgBattleSeedAgreed = true;
    // Either side may serve watchers, who take the seed from it.
    m_Peer.m_MatchRandomSeed = seed;
}

// ----- Readiness, rematch and the delay measure ----------------------------------------------------------

void OnlineMatchingImpl::DoResetPlayerReadiness()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    LocalMember().m_ReadyState = OnlineMemberInfo::kReadyWait;
    GetPeerMemberInfo().m_ReadyState = OnlineMemberInfo::kReadyWait;
    SetLobbyMemberData(MemberDataKeys::kGamePlay, MemberDataKeys::kGamePlayWait);
}

void OnlineMatchingImpl::DoSendRematchRequest(int code)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (code < kRematchRequest || code > kLastRematchCode) {
        halde::DebugLogPrintf("> OnlineMatchingImpl: DoSendRematchRequest: code %d outside 0..5 not sent\n", code);
        return;
    }
    SendShortPeerMessage(k_EMsgP2PRematch, static_cast<std::uint16_t>(code), GetPeerSteamId());
    if (code != kRematchRequest) return;
    const OnlineMemberInfo local = LocalMember();
    if (local.m_RematchState >= kRematchAccepted) return;
    if (IsRankMatchRoom() && IsBusy()) return;
    const int count = GetRoomMemberCount();
    const int side = IsLocalOwner() ? 0 : 1;
    if (side < count) SetMemberRematchState(kRematchAskedHere, side);
}

void OnlineMatchingImpl::DoStartGameDelayMeasure()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Messages.m_FlgProbeAnswered = false;
    RestartRoundTripTimer();
    m_Room.m_SearchDelays[0] = 0;
    m_Room.m_SearchDelays[1] = 0;
}

std::uint64_t OnlineMatchingImpl::GetServerFileTime() const
{
    return FileTimeFromUnixSeconds(m_Client.Utils().GetServerRealTime());
}

// ----- Shutdown ---------------------------------------------------------------------------------

void OnlineMatchingImpl::ReleaseAudioBuffer()
{
    RecordCall("ReleaseAudioBuffer");
    // Nothing in the layer fills the room's sound holder: releasing it
    // releases an empty holder.
    std::vector<std::uint8_t>().swap(m_SoundBuffer);
}

void OnlineMatchingImpl::JoinWorkerThread()
{
    RecordCall("JoinWorkerThread");
    // Not under the callback lock: a join there would wait on a pumping
    // thread. Nothing starts the worker, so there is nothing to wait for;
    // a started one is asked to stop before it is joined.
    if (!m_WorkerThread.IsStarted()) {
        halde::DebugLogPrintf("> OnlineMatchingImpl: JoinWorkerThread: no worker thread\n");
        return;
    }
    m_WorkerThread.RequestStop();
    m_WorkerThread.Join();
}

void OnlineMatchingImpl::LeaveLobbyOnExit()
{
    RecordCall("LeaveLobbyOnExit");
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (!middleware::client::IsValidLobbyId(m_Room.m_LobbyId)) {
        halde::DebugLogPrintf("> OnlineMatchingImpl: LeaveLobbyOnExit: no lobby joined\n");
        return;
    }
    m_Client.Matchmaking().LeaveLobby(m_Room.m_LobbyId);
    m_Room.m_LobbyId = 0;
}

void OnlineMatchingImpl::DoStopGameSync()
{
    RecordCall("DoStopGameSync");
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (m_GameSync.m_State == OnlineMatchingGameSync::kIdle) return;
    m_GameSync.m_State = OnlineMatchingGameSync::kIdle;
    m_GameSync.m_History.fill(OnlineMatchingGameSync::HistoryEntry{});
}

} // namespace application
