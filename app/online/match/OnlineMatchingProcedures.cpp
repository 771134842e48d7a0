// The lobby state procedures around a room's games (idle, in room, in game,
// game ending), the steps they share, the two teardown steps of the room's
// session and the watch-game replay store of a game ending. Each procedure
// looks at the rollback session and the room's socket through the room
// session, does one step and answers the procedure of the next frame.

#include "app/online/match/OnlineMatchingImpl.h"

#include <algorithm>
#include <utility>

#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskSocket.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

namespace {

// A peer that has not authenticated is connected again after this many
// frames, this many times, before the session is closed.
constexpr std::int32_t kConnectRetryFrameLimit = 120;
constexpr std::int32_t kConnectRetryLimit = 10;

bool IsSessionDown(std::int32_t state) { return state == OSK_MATCH_NSS_NONE || state == OSK_MATCH_NSS_TERM; }

} // namespace

// ----- Shared steps -----------------------------------------------------------------------------------

bool OnlineMatchingImpl::ReleaseSessionSocket()
{
    OnlineRoomSession& session = *m_RoomSession;
    if (!session.HasSocket()) return true;
    const std::int32_t state = session.GetSocketState();
    if (state == OSK_FS_CLOSED) {
        session.TermSocket();
        return true;
    }
    // Closing: the socket layer finishes it in its poll.
    if (state == OSK_FS_CLOSE) return false;
    session.CloseSocket();
    return false;
}

void OnlineMatchingImpl::StepSessionRetry(std::int32_t membersCounted)
{
    if (!m_Peer.m_SessionWanted || membersCounted <= 1 || m_Peer.m_FlgPeerAuthenticated) return;
    if (++m_Peer.m_ConnectRetryFrames <= kConnectRetryFrameLimit) return;
    if (++m_Peer.m_ConnectRetries > kConnectRetryLimit) {
        // The closing session leaves READY and STOP, where alone this rule
        // runs, so the frame count that stays here reconnects nothing.
        m_RoomSession->OskClose();
        m_Peer.m_ConnectRetries = 0;
        return;
    }
    DoConnectSession();
    m_Peer.m_ConnectRetryFrames = 0;
}

void OnlineMatchingImpl::StopSession() { m_RoomSession->Stop(); }

void OnlineMatchingImpl::LeaveRoomWithError()
{
    const bool excluded = m_Room.m_FlgExcludedByCheck;
    DoStopGameSync();
    DoLeaveRoomQuiet();
    ClearRoomSessionInternal(excluded ? kErrorExcludedByCheck : kErrorMemberLost);
}

std::int32_t OnlineMatchingImpl::GetRoomEndCode() const
{
    if (m_Members.m_Kicked) return kErrorKicked;
    if (m_Members.m_MemberLost) return kErrorMemberLost;
    if (m_Room.m_FlgExcludedByCheck) return kErrorExcludedByCheck;
    return kErrorNone;
}

void OnlineMatchingImpl::ResetRoomEndFlags()
{
    m_Members.m_Kicked = false;
    m_Members.m_MemberLost = false;
    m_Members.m_OwnerLostInTwoPeople = false;
    m_Members.m_StartAgreed = false;
}

bool OnlineMatchingImpl::IsPartnerInRoom() const
{
    const std::int32_t memberNo = m_Members.m_selectMemberLobbyID;
    if (memberNo < 1 || memberNo > OnlineMatchingMemberTable::kSlotCount) return false;
    const std::uint64_t partner = m_Members.m_MemberIds[static_cast<std::size_t>(memberNo - 1)];
    if (!middleware::client::IsValidUserId(partner)) return false;
    return std::find(m_Members.m_MemberIds.begin(), m_Members.m_MemberIds.end(), partner) !=
           m_Members.m_MemberIds.end();
}

int OnlineMatchingImpl::CountWatchers() const
{
    return static_cast<int>(std::count_if(m_Watch.m_Slots.begin(), m_Watch.m_Slots.end(),
                                          [](const WatchGameSlot& slot) {
                                              return slot.m_ThreadNo != 0 && slot.m_MemberNo >= 1 &&
                                                     slot.m_MemberNo <= OnlineMatchingMemberTable::kSlotCount;
                                          }));
}

// ----- Procedures -----------------------------------------------------------------------------------------

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcInRoom()
{
    Trace("ProcInRoom");
    OnlineRoomSession& session = *m_RoomSession;
    const std::int32_t state = session.GetMainState();
    const bool ranked = IsRankMatchRoom();
    switch (state) {
    case OSK_MATCH_NSS_NONE:
    case OSK_MATCH_NSS_TERM:
        if (!ReleaseSessionSocket()) return Procedure::InRoom;
        if (m_Room.m_RoomMemberCount <= 0) return Procedure::Idle;
        if (ranked || m_Members.m_OwnerLostInTwoPeople || m_Room.m_FlgExcludedByCheck) {
            LeaveRoomWithError();
            return Procedure::Idle;
        }
        if (!m_Members.m_FlgLobbyMatchActive) m_Members.m_selectMemberLobbyID = 0;
        if (!m_Peer.m_SessionWanted || GetRoomMemberCount() <= 1 || m_Peer.m_FlgPeerAuthenticated) {
            return Procedure::LobbyConnect;
        }
        return m_Members.m_FlgLocalPlayerFirst ? Procedure::SessionAccept : Procedure::SessionConnect;
    case OSK_MATCH_NSS_READY:
    case OSK_MATCH_NSS_STOP: {
        if (m_Room.m_RoomMemberCount <= 0) session.OskClose();
        StepSessionRetry(m_Room.m_RoomMemberCount);
        const bool close = ranked ? m_Room.m_RoomMemberCount <= 1 || m_Room.m_FlgExcludedByCheck
                                  : !IsPartnerInRoom() || m_Members.m_OwnerLostInTwoPeople ||
                                        m_Room.m_FlgExcludedByCheck;
        if (close) session.OskClose();
        return Procedure::InRoom;
    }
    case OSK_MATCH_NSS_MATCH:
        if (m_Members.m_OwnerLostInTwoPeople || m_Room.m_FlgExcludedByCheck) session.OskClose();
        return Procedure::InRoom;
    case OSK_MATCH_NSS_CLOSE: session.Term(); return Procedure::InRoom;
    case OSK_MATCH_NSS_ERROR: session.OskClose(); return Procedure::InRoom;
    default: return Procedure::InRoom;
    }
}

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcInGame()
{
    Trace("ProcInGame");
    OnlineRoomSession& session = *m_RoomSession;
    const std::int32_t state = session.GetMainState();
    const bool ranked = IsRankMatchRoom();
    switch (state) {
    case OSK_MATCH_NSS_NONE:
    case OSK_MATCH_NSS_TERM:
        // The game's session is gone.
        if (!ReleaseSessionSocket()) return Procedure::InGame;
        ClearInGameInternal();
        if (m_Room.m_RoomMemberCount <= 0) {
            ClearRoomSessionInternal(kErrorServerLost);
            return Procedure::Idle;
        }
        m_Members.m_selectMemberLobbyID = 0;
        m_Members.m_matchingOffer_sendLobbyID = 0;
        m_LobbyState.m_PreviousOfferPartner = 0;
        m_Room.m_LastError = kErrorMemberLost;
        m_Members.m_StartAgreed = false;
        m_Members.m_MemberLost = true;
        // An answer to an offer of the game that was lost must not start
        // the next one.
        m_Members.m_MatchingOfferAnswer = OnlineLobbyChatState::kOfferNone;
        m_RematchChoices = {-1, -1};
        ClearRematchData();
        m_Peer.m_SessionPeerId = 0;
        if (ranked || m_Room.m_FlgExcludedByCheck) LeaveRoomWithError();
        return ranked ? Procedure::InRoom : Procedure::LobbyConnect;
    case OSK_MATCH_NSS_READY:
    case OSK_MATCH_NSS_STOP: {
        if (m_GameSync.m_State == OnlineMatchingGameSync::kStarting) {
            // What the socket still holds to send goes first.
            if (session.GetSocketState() == OSK_FS_CONNECTED && session.GetSocketSendQueueUsed() != 0) {
                return Procedure::InGame;
            }
            if (session.Start()) m_GameSync.m_State = OnlineMatchingGameSync::kRunning;
            return Procedure::InGame;
        }
        StepSessionRetry(m_Room.m_RoomMemberCount);
        const bool stay = ranked ? m_Room.m_RoomMemberCount > 1 : IsPartnerInRoom();
        if (!stay) session.OskClose();
        return Procedure::InGame;
    }
    case OSK_MATCH_NSS_MATCH_WAIT:
    case OSK_MATCH_NSS_MATCH:
        if (m_Room.m_RoomMemberCount < 2 || m_Room.m_FlgExcludedByCheck) {
            if (ranked) {
                session.OskClose();
            } else {
                StopSession();
            }
            m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
        } else if (m_GameSync.m_State != OnlineMatchingGameSync::kRunning) {
            StopSession();
        }
        return Procedure::InGame;
    case OSK_MATCH_NSS_CLOSE: session.Term(); return Procedure::InGame;
    // A match the rollback session ended on a state mismatch or a failed
    // load is left in the error state too.
    case OSK_MATCH_NSS_ERROR: session.OskClose(); return Procedure::InGame;
    default:
        halde::DebugLogPrintf("ProcInGame() state=%d\n", state);
        return Procedure::InGame;
    }
}

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcGameEnding()
{
    Trace("ProcGameEnding");
    OnlineRoomSession& session = *m_RoomSession;
    switch (session.GetMainState()) {
    case OSK_MATCH_NSS_READY:
    case OSK_MATCH_NSS_MATCH:
        if (GetRoomMemberCount() <= 1) StopSession();
        return Procedure::GameEnding;
    case OSK_MATCH_NSS_STOP:
        if (GetRoomMemberCount() <= 1) session.OskClose();
        return Procedure::GameEnding;
    case OSK_MATCH_NSS_CLOSE: session.Term(); return Procedure::GameEnding;
    case OSK_MATCH_NSS_ERROR: session.OskClose(); return Procedure::GameEnding;
    case OSK_MATCH_NSS_TERM: {
        if (!ReleaseSessionSocket()) return Procedure::GameEnding;
        SaveWatchGameReplay();
        const std::int32_t code = GetRoomEndCode();
        ResetRoomEndFlags();
        ClearRoomSessionInternal(code);
        return Procedure::None;
    }
    default: {
        const std::int32_t code = GetRoomEndCode();
        ResetRoomEndFlags();
        ClearRoomSessionInternal(code);
        return Procedure::Idle;
    }
    }
}

// ----- The watch-game replay store -----------------------------------------------------------------------

void OnlineMatchingImpl::SaveWatchGameReplay()
{
    halde::DebugLogPrintf("*!*! ProcGameEnding SaveReplay Start\n");
    // Nobody watches: nothing is kept for them.
    if (CountWatchers() > 0) {
        std::int32_t index = 0;
        {
            std::lock_guard lock(m_WatchGameReplays.GetMutex());
            index = m_WatchGameReplays.GetIndexNow();
        }
        std::optional<WatchGameReplayEntry> entry;
        {
            std::lock_guard recordLock(m_ReplaySource->GetRecordMutex());
            if (const ReplayRecord* record = m_ReplaySource->GetRecord()) {
                entry = WatchGameReplayList::BuildEntry(index, *record, *m_ReplaySource);
            }
        }
        if (entry) {
            // The seed and the select data are this match's only until the
            // next one begins: they are kept with it for late watchers.
            entry->m_CharaSelectAdvance = m_WatchHost.BuildCharaSelectAdvanceData();
            std::lock_guard lock(m_WatchGameReplays.GetMutex());
            const std::int32_t next = m_WatchGameReplays.Append(std::move(*entry));
            halde::DebugLogPrintf("[ProcGameEnding] m_WatchGameReplayIndexNow new(%d)\n", next);
            m_WatchGameReplays.SetFinalRound(0);
        }
    }
    m_ReplaySource->ClearWatchGameReference();
    halde::DebugLogPrintf("*!*! ProcGameEnding SaveReplay End\n");
}

// ----- Teardown steps -----------------------------------------------------------------------------------------

bool OnlineMatchingImpl::StepRoomSessionTeardown()
{
    Trace("StepRoomSessionTeardown");
    OnlineRoomSession& session = *m_RoomSession;
    const std::int32_t state = session.GetMainState();
    if (!IsSessionDown(state)) {
        // A match whose stop was asked for finishes it first.
        const bool stopping =
            state == OSK_MATCH_NSS_MATCH && session.IsStopRequested() && session.GetSubState() == OSK_MATCH_NSC_NONE;
        if (!stopping) {
            if (state == OSK_MATCH_NSS_CLOSE) {
                session.Term();
            } else {
                session.OskClose();
            }
        }
        return false;
    }
    if (!session.HasSocket()) return true;
    const std::int32_t socketState = session.GetSocketState();
    if (socketState == OSK_FS_CLOSED) {
        session.TermSocket();
        return false;
    }
    if (socketState == OSK_FS_CLOSE) return false;
    // The room is gone: what still waits for it goes, and its memory too.
    m_Peer.m_SendQueue.Release();
    m_LobbyChat.m_SendQueue.Release();
    session.CloseSocket();
    return false;
}

bool OnlineMatchingImpl::StepSessionCloseTeardown()
{
    Trace("StepSessionCloseTeardown");
    OnlineRoomSession& session = *m_RoomSession;
    const std::int32_t state = session.GetMainState();
    if (!IsSessionDown(state)) {
        const std::int32_t sub = session.GetSubState();
        const bool stopping = state == OSK_MATCH_NSS_MATCH && session.IsStopRequested() &&
                              (sub == OSK_MATCH_NSC_NONE || sub == OSK_MATCH_NSC_WAIT_PING);
        if (state == OSK_MATCH_NSS_CLOSE) {
            session.Term();
        } else if (!stopping) {
            session.OskClose();
        }
        return false;
    }
    if (!session.HasSocket()) return true;
    const std::int32_t socketState = session.GetSocketState();
    if (socketState == OSK_FS_CLOSED) {
        session.TermSocket();
    } else if (socketState != OSK_FS_CLOSE) {
        m_Peer.m_SendQueue.Release();
        session.CloseSocket();
    }
    // Closing: the socket layer finishes it before the next step.
    return false;
}

} // namespace application
