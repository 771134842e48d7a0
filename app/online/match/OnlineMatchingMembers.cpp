// The match layer's room queries and its member operations: who is who in
// the room, net levels, readiness, rematch states and expulsion.

#include "app/online/match/OnlineMatchingImpl.h"

#include <string>

#include "app/online/services/SteamOverlay.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/save/OwnerSetting.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;

namespace {

// Indexed directly by error code, so the order is part of the meaning: an entry put in the middle
// renames every code after it. The 13 entries cover codes 0 to 12; code 13 falls past the end and
// reads as unknown.
const char* kErrorNames[] = {
    "none",         "invalid",    "unknown", "net_condition", "signed_out", "no_playable", "server_lost",
    "server_busy",  "no_such_room", "full_room", "restricted", "member_lost", "kicked",
};

} // namespace

const char* OnlineMatchingImpl::GetErrorName(std::int32_t code) noexcept
{
    // Codes 2 and 13 are set but have no name of their own.
    if (code < 0 || static_cast<std::size_t>(code) >= std::size(kErrorNames)) return "unknown";
    return kErrorNames[code];
}

// ----- Helpers --------------------------------------------------------------------------------

std::uint64_t OnlineMatchingImpl::GetOwnSteamId() const { return m_Client.User().GetSteamID(); }

bool OnlineMatchingImpl::IsLocalOwner() const
{
    // Stricter than IsHost: the answer is also no while the member table is empty or an
    // asynchronous room operation runs, even for the lobby's real owner.
    return GetRoomMemberCount() != 0 && !IsBusy() && IsHost();
}

OnlineMemberInfo& OnlineMatchingImpl::LocalMember()
{
    // Falls back to the first slot while no local member number is set, so the reference is valid
    // but need not be the local player's record then.
    return m_Members.m_MemberInfo[static_cast<std::size_t>(GetLocalMemberIndex())];
}

int OnlineMatchingImpl::FindMemberSlot(std::uint64_t steamId) const
{
    for (int slot = 0; slot < OnlineMatchingMemberTable::kSlotCount; ++slot) {
        // Slots start with ID 0, so a search for 0 finds the first unfilled slot instead of
        // returning -1. Pass a real ID, as DoExpelRoomMember does.
        if (m_Members.m_MemberIds[static_cast<std::size_t>(slot)] == steamId) return slot;
    }
    return -1;
}

bool OnlineMatchingImpl::IsLobbyMember(std::uint64_t steamId) const
{
    // From here on the client's own lobby list is asked, not the member table, so the answer does
    // not depend on the slots being up to date.
    if (!middleware::client::IsValidUserId(steamId)) return false;
    const middleware::client::ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    const std::int32_t count = matchmaking.GetNumLobbyMembers(m_Room.m_LobbyId);
    for (std::int32_t i = 0; i < count; ++i) {
        if (matchmaking.GetLobbyMemberByIndex(m_Room.m_LobbyId, i) == steamId) return true;
    }
    return false;
}

// The flag is shared by all operations that report here: after a bad index in GetMemberInfo, one
// in SetMemberRematchState is no longer logged.
void OnlineMatchingImpl::LogBadMemberIndex(const char* operation, int memberIndex) const
{
    // Once: a movie may ask every frame.
    if (m_FlgBadMemberIndexLogged.exchange(true)) return;
    halde::DebugLogPrintf("> OnlineMatchingImpl: %s: member index %d is outside 0 to 8 and changes nothing\n",
                          operation, memberIndex);
}

void OnlineMatchingImpl::SetLobbyMemberData(const char* key, const std::string& value)
{
    m_Client.Matchmaking().SetLobbyMemberData(m_Room.m_LobbyId, key, value);
}

// ----- Queries ----------------------------------------------------------------------------------

bool OnlineMatchingImpl::IsBusy() const
{
    // Methods that already hold this lock call queries that take it again, as DoSetNetLevel does
    // with IsHost, so the lock has to stay re-entrant.
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Room.m_AsyncState != OnlineMatchingRoomState::kAsyncIdle;
}

int OnlineMatchingImpl::GetLastError() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Room.m_LastError;
}

const char* OnlineMatchingImpl::GetImplLastErrorName() const { return GetErrorName(GetLastError()); }

int OnlineMatchingImpl::GetRoomMemberCount() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    int count = 0;
    // Counts filled records in the member table, which can differ from the client's lobby member
    // count that DoGameReady uses.
    for (const OnlineMemberInfo& member : m_Members.m_MemberInfo) count += member.m_Present != 0 ? 1 : 0;
    return count;
}

bool OnlineMatchingImpl::IsHost() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // The owner is asked for on every call, so the answer follows a change of lobby owner at once.
    return m_Client.Matchmaking().GetLobbyOwner(m_Room.m_LobbyId) == GetOwnSteamId();
}

bool OnlineMatchingImpl::IsInGame() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Room.m_FlgInGame;
}

std::uint64_t OnlineMatchingImpl::GetLobbyId() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Room.m_LobbyId;
}

RoomOption OnlineMatchingImpl::GetRoomOption() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Room.m_RoomOption;
}

bool OnlineMatchingImpl::IsInviteOnly() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Reads the search option, while IsRankMatchRoom reads the room option; a change to one does
    // not show in the other.
    return m_Room.m_SearchOption.m_MatchingType == kMatchingTypeInvite;
}

bool OnlineMatchingImpl::IsRankMatchRoom() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Room.m_RoomOption.m_MatchingType == RoomOption::kMatchingTypeRank;
}

bool OnlineMatchingImpl::IsLobbyTwoPeople() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // The capacity is a setting and not a head count: 0 stands for the lobby of two.
    return m_Room.m_RoomOption.m_PeopleCapacity == 0;
}

bool OnlineMatchingImpl::IsRoomCreatedHere() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Room.m_FlgCreatedHere;
}

bool OnlineMatchingImpl::IsSessionConnected() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Peer.m_FlgPeerAuthenticated;
}

std::uint64_t OnlineMatchingImpl::GetReplayUploadPermitTime() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    return m_Room.m_ReplayUploadPermitTime;
}

std::span<const std::uint8_t> OnlineMatchingImpl::GetPeerGamePlayerData() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Empty until the peer's data has arrived. After that the span views the layer's own buffer,
    // and the lock is released on return, so the caller reads the bytes without it.
    if (!m_Peer.m_FlgPeerGamePlayerDataReceived) return {};
    return m_PeerGamePlayerData;
}

int OnlineMatchingImpl::GetLocalPlayerSide() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // During a ranked game the side fixed at its start wins; -1 means none was fixed, and the side
    // is worked out afresh.
    if (m_Room.m_FlgInGame && m_Room.m_GameLocalSide >= 0) return m_Room.m_GameLocalSide;
    return ComputeLocalPlayerSide();
}

int OnlineMatchingImpl::ComputeLocalPlayerSide() const
{
    // Depends on IsLocalOwner, which turns false while the room is busy; the owner would then read
    // side 1. SetInGameLocked fixes the side at game start, so such a change cannot reach a
    // running game.
    if (IsRankMatchRoom()) return IsLocalOwner() ? 0 : 1;
    // A lobby match takes its side from the match order, but only once a partner is selected.
    // Everything else counts as side 0.
    if (m_Members.m_FlgLobbyMatchActive && m_Members.m_selectMemberLobbyID != 0) {
        return m_Members.m_FlgLocalPlayerFirst ? 0 : 1;
    }
    return 0;
}

int OnlineMatchingImpl::GetLocalMemberIndex() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Member 3 gives index 2. No member number (0) gives index 0 as well, so callers cannot tell
    // that case from member 1.
    return m_Members.m_LocalMemberNo > 0 ? m_Members.m_LocalMemberNo - 1 : 0;
}

OnlineMemberInfo OnlineMatchingImpl::GetMemberInfo(int memberIndex) const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // A bad index yields an empty record, so callers need no error path of their own.
    if (memberIndex < 0 || memberIndex >= OnlineMatchingMemberTable::kSlotCount) {
        LogBadMemberIndex("GetMemberInfo", memberIndex);
        return {};
    }
    return m_Members.m_MemberInfo[static_cast<std::size_t>(memberIndex)];
}

bool OnlineMatchingImpl::GetOwnMemberInfo(OnlineMemberInfo& info) const
{
    // An account handed to the layer takes precedence over the shared instance; GetOwnPlayerInfo
    // chooses the same way, so both describe one player.
    OnlinePlayAccount& account = m_Account != nullptr ? *m_Account : OnlinePlayAccount::GetInstance();
    info.SetLocalPlayer(account, OwnerSetting::GetInstance());
    return true;
}

OnlineMemberInfo OnlineMatchingImpl::GetOwnPlayerInfo(std::int32_t unused) const
{
    const OnlinePlayAccount& account = m_Account != nullptr ? *m_Account : OnlinePlayAccount::GetInstance();
    // Without an online account the base class supplies the record, so the caller still gets one.
    if (account.GetStatus() != OnlinePlayAccount::kStatusOnline) return OnlineMatching::GetOwnPlayerInfo(unused);
    OnlineMemberInfo own;
    GetOwnMemberInfo(own);
    return own;
}

const OnlineMemberInfo& OnlineMatchingImpl::GetPeerMemberInfo() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // A ranked room has two fixed places: the owner finds its peer in slot 1, the guest in slot 0.
    // The returned reference points into the member table and outlives this lock, so callers that
    // use it hold the lock themselves, as DoGameReady does.
    if (IsRankMatchRoom()) return m_Members.m_MemberInfo[IsLocalOwner() ? 1 : 0];
    // The selected lobby member's record; member number 0 (none) reads the
    // first slot as the index rule of the local member does.
    const std::int32_t memberNo = m_Members.m_selectMemberLobbyID;
    const std::size_t slot = memberNo >= 1 && memberNo <= OnlineMatchingMemberTable::kSlotCount
                                 ? static_cast<std::size_t>(memberNo - 1)
                                 : 0;
    return m_Members.m_MemberInfo[slot];
}

OnlineMemberInfo& OnlineMatchingImpl::GetPeerMemberInfo()
{
    // as_const picks the const overload; without it this function would call itself without end.
    // Both overloads thus share one rule for choosing the slot.
    return const_cast<OnlineMemberInfo&>(std::as_const(*this).GetPeerMemberInfo());
}

// ----- Net levels ---------------------------------------------------------------------------------

void OnlineMatchingImpl::DoSetNetLevel(int level)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Host and guest publish under separate keys, so neither overwrites the other's level.
    SetLobbyDataInt(IsHost() ? LobbyDataKeys::kNetLevelHost : LobbyDataKeys::kNetLevelGuest, level);
    LocalMember().m_NetLevel = static_cast<std::uint32_t>(level);
}

void OnlineMatchingImpl::DoResetGameDelay()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Only the local records are reset; the levels already published in the lobby data stay.
    LocalMember().m_NetLevel = OnlineMemberInfo::kNetLevelNotMeasured;
    GetPeerMemberInfo().m_NetLevel = OnlineMemberInfo::kNetLevelNotMeasured;
}

void OnlineMatchingImpl::DoMeasureGameDelayTimout()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    constexpr int kTimedOutLevel = 3;
    DoSetNetLevel(kTimedOutLevel);
    OnlineMemberInfo& peer = GetPeerMemberInfo();
    // The own level is overwritten with 3 in any case, but a peer level that was measured in time
    // is kept.
    if (peer.m_NetLevel == OnlineMemberInfo::kNetLevelNotMeasured) peer.m_NetLevel = kTimedOutLevel;
}

// ----- Messages and readiness ---------------------------------------------------------------------

void OnlineMatchingImpl::DoSetLocalPlayerRoomMessage(int messageNo)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // The record holds the number in 8 bits, so 0 to 255 come through unchanged, while the lobby
    // data below gets the whole number as text.
    LocalMember().m_PlayerMessageId = static_cast<std::uint8_t>(messageNo);
    SetMessageChatID(m_Members.m_FlgLobbyMatchActive ? 1 : 0, messageNo);
    SetLobbyMemberData(MemberDataKeys::kMessage, std::to_string(messageNo));
}

OnlineMemberInfo OnlineMatchingImpl::DoSetGameReadyState(bool ready)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Gives 2 for ready and 1 for not ready, never 0. DoGameReady takes any state above 0 as
    // ready, so a DoGameReady(true) after this call returns without publishing.
    const std::uint32_t readiness = (ready ? 1u : 0u) + 1u;
    OnlineMemberInfo& peer = GetPeerMemberInfo();
    OnlineMemberInfo& local = LocalMember();
    peer.m_ReadyState = readiness;
    local.m_ReadyState = readiness;
    // Cleared on both sides, so that a rematch request from the last game is not matched with one
    // from the next.
    peer.m_RematchState = OnlineMemberInfo::kRematchNone;
    local.m_RematchState = OnlineMemberInfo::kRematchNone;
    // The in-game flag follows the same argument: ready starts the game state, not ready ends it
    // and releases the fixed side.
    SetInGameLocked(ready);
    return local;
}

void OnlineMatchingImpl::SetInGameFlag(bool flag)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    SetInGameLocked(flag);
}

// Only a ranked room's side can change under a game (the lobby's owner
// decides it); a lobby match's comes from the match's own order.
void OnlineMatchingImpl::SetInGameLocked(bool inGame)
{
    // The caller must hold the callback lock. The old m_FlgInGame is needed below to recognize the
    // start of a game, so the flag is written last.
    if (!inGame) {
        m_Room.m_GameLocalSide = -1;
    } else if (!m_Room.m_FlgInGame && IsRankMatchRoom()) {
        // Fixed only on the step from out of game to in game. If the owner leaves mid-game and the
        // guest becomes owner, the guest keeps side 1 instead of turning into side 0; a repeated
        // call with true does not recompute it.
        m_Room.m_GameLocalSide = ComputeLocalPlayerSide();
    }
    m_Room.m_FlgInGame = inGame;
}

void OnlineMatchingImpl::DoResetLastGameResult()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Room.m_LastGameResult = 0;
}

void OnlineMatchingImpl::DoGameReady(bool ready)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    OnlineMemberInfo& local = LocalMember();
    // Readiness cannot change during a game, and asking for the state already held publishes
    // nothing.
    if (m_Room.m_FlgInGame || ready == (local.m_ReadyState > 0)) return;
    // GetPeerMemberInfo returns some slot even when nobody else is there, so the lobby must hold
    // two members before its ready state counts.
    const bool peerReady = m_Client.Matchmaking().GetNumLobbyMembers(m_Room.m_LobbyId) >= 2 &&
                           GetPeerMemberInfo().m_ReadyState > 0;
    // The first side to get ready publishes ready; the second, seeing the peer's state above 0,
    // publishes start. Taking readiness back publishes wait whatever the peer does.
    const std::uint32_t readiness = !ready    ? OnlineMemberInfo::kReadyWait
                                    : peerReady ? OnlineMemberInfo::kReadyStart
                                                : OnlineMemberInfo::kReadyReady;
    if (readiness == local.m_ReadyState) return;
    local.m_ReadyState = readiness;
    const char* text = readiness == OnlineMemberInfo::kReadyStart   ? MemberDataKeys::kGamePlayStart
                       : readiness == OnlineMemberInfo::kReadyReady ? MemberDataKeys::kGamePlayReady
                                                                    : MemberDataKeys::kGamePlayWait;
    SetLobbyMemberData(MemberDataKeys::kGamePlay, text);
}

void OnlineMatchingImpl::DoResetMemberGameReadyLobbyData()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    GetPeerMemberInfo().m_ReadyState = OnlineMemberInfo::kReadyWait;
    LocalMember().m_ReadyState = OnlineMemberInfo::kReadyReady;
    SetLobbyMemberData(MemberDataKeys::kGamePlay, MemberDataKeys::kGamePlayWait);
}

void OnlineMatchingImpl::DoBattleReady()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Uses a key of its own, so the wait, ready and start texts that DoGameReady publishes are not
    // disturbed.
    SetLobbyMemberData(MemberDataKeys::kPlayerMatchGame, MemberDataKeys::kGamePlayReady);
}

void OnlineMatchingImpl::SetMemberRematchState(int value, int memberIndex)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (memberIndex < 0 || memberIndex >= OnlineMatchingMemberTable::kSlotCount) {
        LogBadMemberIndex("SetMemberRematchState", memberIndex);
        return;
    }
    OnlineMemberInfo& member = m_Members.m_MemberInfo[static_cast<std::size_t>(memberIndex)];
    // The peer's request (1) meets a request of our own (0): accepted.
    constexpr std::int32_t kAskedByLocal = 0;
    constexpr std::int32_t kAskedByPeer = 1;
    constexpr std::int32_t kAccepted = 2;
    // Value 1 on a member in state 0 gives 2, accepted. Any other pair simply stores the value: 1
    // on a member already at 1 stays 1, and 0 overwrites whatever was there.
    member.m_RematchState = value == kAskedByPeer && member.m_RematchState == kAskedByLocal ? kAccepted : value;
}

void OnlineMatchingImpl::SetRankedMatchStarted()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_Room.m_FlgRankedMatchStarted = true;
}

void OnlineMatchingImpl::SetPeerBattleReady()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    m_FlgPeerBattleReady = true;
}

// ----- Expulsion -----------------------------------------------------------------------------------

void OnlineMatchingImpl::DoSetExpulsionPlayerId(int memberNo)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // A number outside 1 to 9 serves to clear the selection; DoExpelRoomMember then finds no
    // target in an unranked room.
    if (memberNo <= 0 || memberNo > OnlineMatchingMemberTable::kSlotCount) {
        m_Members.m_ExpulsionTargetId = 0;
        return;
    }
    // The ID is stored rather than the member number, so the choice stays with the player even if
    // the slots are filled differently before the expulsion.
    m_Members.m_ExpulsionTargetId = m_Members.m_MemberIds[static_cast<std::size_t>(memberNo - 1)];
}

void OnlineMatchingImpl::DoExpelRoomMember()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    const middleware::client::ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    const std::int32_t count = matchmaking.GetNumLobbyMembers(m_Room.m_LobbyId);
    const std::uint64_t own = GetOwnSteamId();
    const bool ranked = IsRankMatchRoom();
    std::uint64_t target = 0;
    for (std::int32_t i = 0; i < count && target == 0; ++i) {
        const std::uint64_t member = matchmaking.GetLobbyMemberByIndex(m_Room.m_LobbyId, i);
        // A ranked room needs no selection: the first member who is not the local player is the
        // target. Elsewhere the selected player must still be in the lobby, otherwise target stays
        // 0 and nothing happens.
        if (ranked ? member != own : member == m_Members.m_ExpulsionTargetId) target = member;
    }
    if (target == 0) return;
    if (!ranked) {
        const int slot = FindMemberSlot(target);
        if (slot < 0 || target != m_Members.m_ExpulsionTargetId) return;
        const std::int32_t state = m_Members.m_MemberStatus[static_cast<std::size_t>(slot)].m_LobbyState;
        // The rule turns round with the lobby size: in a lobby of two a member can be expelled
        // only while in the lobby match, in a larger one only while neither playing nor watching.
        const bool allowed = IsLobbyTwoPeople() ? state == OnlineMemberStatus::kStateInLobbyMatch
                                                : state != OnlineMemberStatus::kStateWatching &&
                                                      state != OnlineMemberStatus::kStateInLobbyMatch;
        if (!allowed) return;
    }
    // Nobody is removed by this call itself; it publishes the target's ID as decimal text in the
    // lobby data.
    m_Client.Matchmaking().SetLobbyData(m_Room.m_LobbyId, LobbyDataKeys::kKickMemberId, std::to_string(target));
}

bool OnlineMatchingImpl::DoShowRoomInviteUI()
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Without a valid lobby there is nothing to invite to, so the dialog is not opened and the
    // caller gets false.
    if (!middleware::client::IsValidLobbyId(m_Room.m_LobbyId)) return false;
    SteamOverlay::GetInstance();
    return m_Client.Friends().ActivateGameOverlayInviteDialog(m_Room.m_LobbyId);
}

// Does nothing here; the default text is ignored and no name comes back.
void OnlineMatchingImpl::DoShowRoomNameInputUI(const std::string& /*defaultText*/) {}

} // namespace application
