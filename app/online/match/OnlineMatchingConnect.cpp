// The lobby procedures that connect a room: the two session procedures,
// which open the peer connection of a match through the room's socket and
// start the rollback session on it, and the lobby connection of a
// player-match lobby, which keeps the local member number, retries the
// peer session, cancels an offer to a member who is gone, mirrors the
// members' lobby states and, while the local player watches a match,
// drives the requests for the watched match's data with their resend
// timers.

#include "app/online/match/OnlineMatchingImpl.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskSocket.h"
#include "app/onlinebase/OnlineClock.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

namespace {

// A socket that does not connect within this time is closed by the socket
// layer's owner.
constexpr std::int32_t kSessionSocketTimeoutMs = 10000;
// The ranked pre-sets: the owner is member 1 and the joiner member 2, both
// in the match.
constexpr std::int32_t kRankedMemberCount = 2;
constexpr std::int32_t kRankedOwnerMemberNo = 1;
constexpr std::int32_t kRankedJoinerMemberNo = 2;
constexpr std::int32_t kLobbyMatchStagePlaying = 2;
constexpr std::int32_t kOfferDeclined = 2;

// The watcher's timers (online clock milliseconds).
constexpr std::int64_t kResendPollMs = 500;
constexpr std::int64_t kStartResendMs = 15000;
constexpr std::int64_t kCharaSelectAdvanceWaitMs = 15000;
constexpr std::int64_t kOrderSelectAdvanceWaitMs = 10000;
constexpr std::int64_t kRoundResendMs = 3000;
// A select-scene request from this frame asks for the scene's whole
// stream (frames 0 to 9,119 all lie before it).
constexpr std::int32_t kWholeSceneFrom = 9120;
constexpr std::int32_t kVsModeSingle = 1;

using State = OnlineWatchGameState;

bool IsSelectSceneStage(std::int32_t stage)
{
    return stage == State::kStageStart || stage == State::kStageCharaSelect || stage == State::kStageOrderSelect;
}

bool IsRoundStage(std::int32_t stage) { return stage >= State::kStageFirstRound && stage <= State::kStageLastRound; }

} // namespace

// ----- The session procedures ----------------------------------------------------------------------

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcSessionConnect()
{
    Trace("ProcSessionConnect");
    return StepSessionProcedure(false);
}

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcSessionAccept()
{
    Trace("ProcSessionAccept");
    return StepSessionProcedure(true);
}

OnlineMatchingImpl::Procedure OnlineMatchingImpl::StepSessionProcedure(bool accepting)
{
    const Procedure self = accepting ? Procedure::SessionAccept : Procedure::SessionConnect;
    OnlineRoomSession& session = *m_RoomSession;
    switch (session.GetMainState()) {
    case OSK_MATCH_NSS_NONE:
    case OSK_MATCH_NSS_TERM:
        if (!session.HasSocket()) session.CreateSocket();
        if (accepting) {
            StepAcceptingSocket();
        } else {
            StepConnectingSocket();
        }
        return self;
    case OSK_MATCH_NSS_READY:
    case OSK_MATCH_NSS_STOP:
        // A ranked room stays busy until its game starts.
        if (!IsRankMatchRoom()) m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
        return Procedure::InRoom;
    case OSK_MATCH_NSS_CLOSE: session.Term(); return self;
    case OSK_MATCH_NSS_ERROR: session.OskClose(); return self;
    default: return self;
    }
}

std::uint64_t OnlineMatchingImpl::PrepareSessionSocket()
{
    // Messages from anyone but the bound peer, or with another session
    // value, are never taken; so neither may be missing when the socket
    // starts.
    const std::uint64_t peer = GetPeerSteamId();
    if (!middleware::client::IsValidUserId(peer)) return 0;
    m_RoomSession->SetSessionValue(m_Room.m_LobbyNumber);
    return peer;
}

void OnlineMatchingImpl::StepConnectingSocket()
{
    OnlineRoomSession& session = *m_RoomSession;
    switch (session.GetSocketState()) {
    case OSK_FS_CLOSED: {
        if (IsRankMatchRoom()) {
            m_Room.m_RoomMemberCount = kRankedMemberCount;
            m_Members.m_FlgLobbyMatchActive = true;
            m_Members.m_FlgLocalPlayerFirst = false;
            m_Members.m_LobbyMatchStage = kLobbyMatchStagePlaying;
            m_Members.m_selectMemberLobbyID = kRankedOwnerMemberNo;
        }
        if (!middleware::client::IsValidLobbyId(m_Room.m_LobbyId) || !m_Members.m_FlgLobbyMatchActive) return;
        const std::uint64_t peer = PrepareSessionSocket();
        if (peer != 0) session.ConnectSocket(peer, kSessionSocketTimeoutMs);
        return;
    }
    case OSK_FS_CONNECTED:
        session.SetSessionValue(m_Room.m_LobbyNumber);
        session.Connect(false);
        return;
    default: return;
    }
}

void OnlineMatchingImpl::StepAcceptingSocket()
{
    OnlineRoomSession& session = *m_RoomSession;
    switch (session.GetSocketState()) {
    case OSK_FS_CLOSED: {
        const std::int32_t members = m_Client.Matchmaking().GetNumLobbyMembers(m_Room.m_LobbyId);
        if (members > 1) {
            const std::uint64_t peer = PrepareSessionSocket();
            if (peer != 0) session.AcceptSocket(peer);
        }
        if (IsRankMatchRoom()) {
            m_Room.m_RoomMemberCount = members;
            m_Members.m_FlgLobbyMatchActive = true;
            m_Members.m_FlgLocalPlayerFirst = true;
            m_Members.m_LobbyMatchStage = members;
            m_Members.m_selectMemberLobbyID = kRankedJoinerMemberNo;
        }
        return;
    }
    case OSK_FS_CONNECTED:
        session.SetSocketTimeoutMs(kSessionSocketTimeoutMs);
        session.SetSessionValue(m_Room.m_LobbyNumber);
        session.Connect(true);
        return;
    default: return;
    }
}

// ----- The lobby connection --------------------------------------------------------------------------

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcLobbyConnect()
{
    Trace("ProcLobbyConnect");
    if (m_Room.m_LobbyId == 0) return Procedure::LobbyConnect;
    if (m_Room.m_RoomMemberCount <= 0) {
        ClearRoomSessionInternal(kErrorNone);
        return Procedure::Idle;
    }
    const int localSlot = GetLocalMemberSlot();
    if (localSlot < 0) {
        m_Members.m_LocalMemberNo = 0;
        return Procedure::LobbyConnect;
    }
    m_Members.m_LocalMemberNo = localSlot + 1;
    StepSessionRetry(GetRoomMemberCount());
    CancelOfferToAbsentMember();
    MirrorLobbyStates();
    if (m_Watch.m_Watcher.m_FlgWatching) StepWatcherDuties();
    return Procedure::LobbyConnect;
}

void OnlineMatchingImpl::CancelOfferToAbsentMember()
{
    const std::int32_t target = m_Members.m_matchingOffer_sendLobbyID;
    if (target == 0) return;
    // A member who left has an empty slot, which names nobody: the offer
    // to them is cancelled as one to a number without a member.
    constexpr int kNoSlot = -1;
    if (FindMemberSlotByNumber(target) != kNoSlot) return;
    halde::DebugLogPrintf("[LOBBY] MatchingOffer Cancel(%d)\n", kNoSlot);
    m_Members.m_MatchingOfferAnswer = kOfferDeclined;
    m_Members.m_matchingOffer_sendLobbyID = 0;
}

void OnlineMatchingImpl::MirrorLobbyStates()
{
    for (std::size_t slot = 0; slot < m_Members.m_MemberInfo.size(); ++slot) {
        m_Members.m_MemberInfo[slot].m_LobbyStatus =
            static_cast<std::uint8_t>(m_Members.m_MemberStatus[slot].m_LobbyState);
    }
}

// ----- The watcher's duties ------------------------------------------------------------------------------

void OnlineMatchingImpl::StepWatcherDuties()
{
    WatchGameSlot* slot = FindLocalWatchSlot();
    if (slot == nullptr) return;
    StepWatcherResend(*slot);
    if (StepWatcherStageTimer()) CheckWatchedMatchExists();
    const std::int32_t stage = m_Watch.m_Watcher.GetStage().m_Stage;
    if (IsSelectSceneStage(stage)) {
        StepSelectSceneCompletion(*slot, stage);
    } else {
        StepRoundCompletion(*slot);
    }
}

WatchGameSlot* OnlineMatchingImpl::FindLocalWatchSlot()
{
    return m_WatchThreads.FindWatchedSlot();
}

void OnlineMatchingImpl::StepWatcherResend(WatchGameSlot& slot)
{
    OnlineWatchGameState& watcher = m_Watch.m_Watcher;
    const std::int64_t now = OnlineClock::NowMs();
    if (now - watcher.m_LastResendMs <= kResendPollMs || watcher.m_FlgRecvComplete) return;
    std::int32_t frame = 0;
    {
        std::lock_guard lock(slot.m_Mutex);
        if (slot.m_ResendFrames.empty()) return;
        watcher.m_LastResendMs = now;
        frame = slot.m_ResendFrames.front();
        slot.m_ResendFrames.pop_front();
    }
    std::int32_t stage = State::kStageNone;
    {
        // Inside a select scene its stream is asked for again from the
        // missing frame; anywhere else the frame stream is.
        std::lock_guard lock(watcher.m_StageMutex);
        if (watcher.m_Stage.m_Stage != State::kStageCharaSelect &&
            watcher.m_Stage.m_Stage != State::kStageOrderSelect) {
            watcher.m_Stage.m_Stage = State::kStageFrames;
        }
        watcher.m_Stage.m_TimerMs = 0;
        stage = watcher.m_Stage.m_Stage;
    }
    SendReqWatchGameData(stage, frame);
}

bool OnlineMatchingImpl::StepWatcherStageTimer()
{
    OnlineWatchGameState& watcher = m_Watch.m_Watcher;
    // Before the watched match has started there is nothing to wait for.
    if (watcher.GetStartBattlePhase() == State::kPhaseNone) return true;
    const std::int32_t finalRound = ReadWatchGameFinalRound();
    const std::int64_t now = OnlineClock::NowMs();
    std::optional<std::pair<std::int32_t, std::int32_t>> request;
    std::int32_t stage = State::kStageNone;
    {
        std::lock_guard lock(watcher.m_StageMutex);
        OnlineWatchGameState::Stage& current = watcher.m_Stage;
        stage = current.m_Stage;
        if (current.m_TimerMs == 0) {
            current.m_TimerMs = now;
        } else {
            const std::int64_t elapsed = now - current.m_TimerMs;
            if (stage == State::kStageStart && elapsed > kStartResendMs) {
                halde::DebugLogPrintf("[ProcLobbyConnect] RESEND -- START\n");
                request = std::pair{State::kStageStart, 0};
                current.m_TimerMs = 0;
            } else if (stage == State::kStageCharaSelectAdvance && elapsed > kCharaSelectAdvanceWaitMs) {
                // The advance data is sent once; its wait is only noted.
                halde::DebugLogPrintf("[ProcLobbyConnect] RESEND -- CHARA_SELECT_ADVANCE_DETA\n");
            } else if (stage == State::kStageOrderSelectAdvance && elapsed > kOrderSelectAdvanceWaitMs) {
                halde::DebugLogPrintf("[ProcLobbyConnect] RESEND -- ORDER_SELECT_ADVANCE_DETA\n");
            } else if (IsRoundStage(stage) && elapsed > kRoundResendMs && finalRound != 0 &&
                       stage - State::kStageFirstRound < finalRound) {
                // Only a round the host announced is asked for again.
                halde::DebugLogPrintf("[ProcLobbyConnect] RESEND -- ROUND[%d]\n", stage - 5);
                request = std::pair{stage, 0};
                current.m_TimerMs = 0;
            }
        }
    }
    if (request) SendReqWatchGameData(request->first, request->second);
    return stage == State::kStageNone || stage == State::kStageStart || stage == State::kStageCharaSelectAdvance ||
           stage == State::kStageOrderSelectAdvance;
}

void OnlineMatchingImpl::CheckWatchedMatchExists()
{
    OnlineWatchGameState& watcher = m_Watch.m_Watcher;
    const std::int32_t p1 = watcher.m_WatchedP1;
    const std::int32_t p2 = watcher.m_WatchedP2;
    if (p1 == 0 || p2 == 0) {
        halde::DebugLogPrintf("Exist_Check null P1(%d), P2(%d)\n", p1, p2);
        watcher.m_FlgWatchGameNotExist = true;
        return;
    }
    const auto& pairs = m_Members.m_MatchList.m_MatchIdList;
    const bool exists = std::any_of(pairs.begin(), pairs.end(), [p1, p2](const LobbyMatchList::Pair& pair) {
        return pair.m_First == p1 || pair.m_Second == p2;
    });
    if (!exists) watcher.m_FlgWatchGameNotExist = true;
}

void OnlineMatchingImpl::StepSelectSceneCompletion(WatchGameSlot& slot, std::int32_t stage)
{
    OnlineWatchGameState& watcher = m_Watch.m_Watcher;
    const bool charaSelect = stage == State::kStageCharaSelect;
    const bool single = m_Room.m_RoomOption.m_VsMode == kVsModeSingle;
    // A single-fighter match has no order to choose: the watcher goes on to
    // the start data.
    if (single && !charaSelect) {
        {
            std::lock_guard lock(slot.m_Mutex);
            if (slot.m_Request == WatchGameSlot::kRequestStartData) return;
        }
        halde::DebugLogPrintf("OrderSelect SingleVS\n");
        watcher.m_FlgRecvComplete = true;
        watcher.SetStage(State::kStageStart);
        SendReqWatchGameData(State::kStageStart, kWholeSceneFrom);
        std::lock_guard lock(slot.m_Mutex);
        slot.m_Request = WatchGameSlot::kRequestStartData;
        return;
    }
    const char* scene = charaSelect ? "CharaSelect" : "OrderSelect";
    const OnlineWatchGameState::SceneFrames frames = watcher.GetSelectFrames(charaSelect);
    const bool complete =
        frames.m_Last != 0 && frames.m_Confirmed >= frames.m_Last && stage != State::kStageStart;
    if (!complete) {
        if (watcher.m_FlgRecvComplete) {
            halde::DebugLogPrintf("%s  -- RecvFinish!!\n", scene);
            watcher.m_FlgRecvComplete = false;
        }
        return;
    }
    if (watcher.m_FlgRecvComplete) return;
    halde::DebugLogPrintf("%s DataRecv complete!! -- confirm(%d), last(%d)\n", scene, frames.m_Confirmed,
                          frames.m_Last);
    watcher.m_FlgRecvComplete = true;
    watcher.ClearReceivedArea();
    {
        std::lock_guard lock(slot.m_Mutex);
        slot.m_ResendFrames.clear();
    }
    std::int32_t next = charaSelect ? State::kStageOrderSelect : State::kStageStart;
    if (single) {
        halde::DebugLogPrintf("CharSelect -> Start SingleVS\n");
        next = State::kStageStart;
    }
    watcher.SetStage(next);
    SendReqWatchGameData(next, kWholeSceneFrom);
    std::lock_guard lock(slot.m_Mutex);
    slot.m_Request = next == State::kStageOrderSelect ? WatchGameSlot::kRequestOrderSelectFrames
                                                       : WatchGameSlot::kRequestStartData;
}

void OnlineMatchingImpl::StepRoundCompletion(WatchGameSlot& slot)
{
    OnlineWatchGameState& watcher = m_Watch.m_Watcher;
    const std::int32_t round = watcher.m_RoundIndex;
    const std::int32_t finalRound = ReadWatchGameFinalRound();
    // A round index the host never sent has nothing to complete.
    const bool known = round >= 0 && round < OnlineWatchGameState::kRoundCount;
    const OnlineWatchGameState::SceneFrames frames =
        known ? watcher.GetRoundFrames(round) : OnlineWatchGameState::SceneFrames{};
    const bool complete = frames.m_Last != 0 && frames.m_Confirmed >= frames.m_Last;
    if (!complete) {
        if (watcher.m_FlgRecvComplete) {
            halde::DebugLogPrintf("WatchGame_finalRound = %d  -- RecvFinish!!\n", finalRound);
            watcher.m_FlgRecvComplete = false;
        }
        return;
    }
    // Round r is index r - 1: the next round, number round + 2, is asked
    // for only while the host has not announced an earlier end.
    if (watcher.m_FlgRecvComplete || (finalRound != 0 && finalRound < round + 2)) return;
    halde::DebugLogPrintf("Round(%d) DataRecv complete!! -- confirm(%d), last(%d)\n", round, frames.m_Confirmed,
                          frames.m_Last);
    halde::DebugLogPrintf("WatchGame_finalRound = %d\n", finalRound);
    watcher.m_FlgRecvComplete = true;
    watcher.ClearReceivedArea();
    {
        std::lock_guard lock(slot.m_Mutex);
        slot.m_ResendFrames.clear();
    }
    const std::int32_t next = round + 2;
    const std::int32_t stage = next + 5;
    // Round 5 (stage 10) is the last there is.
    if (stage > State::kStageLastRound) return;
    watcher.SetStage(stage);
    SendReqWatchGameData(stage, next);
}

std::int32_t OnlineMatchingImpl::ReadWatchGameFinalRound()
{
    std::lock_guard lock(m_WatchGameReplays.GetMutex());
    return m_WatchGameReplays.GetFinalRound();
}

} // namespace application
