// Room creation, entry and leaving of the match layer: the handlers of the
// client's creation and entry results, which set the room up and publish
// the lobby and member data that describe it, the join procedure and the
// leave.

#include "app/online/match/OnlineMatchingImpl.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <string>

#include "app/onlinebase/OnlineClock.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/services/SteamFriendInvite.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;
using middleware::client::ClientMatchmaking;

namespace {

// CreateLobby's results.
constexpr std::int32_t kCreateOk = 1;
constexpr std::int32_t kCreateNoConnection = 3;
constexpr std::int32_t kCreateAccessDenied = 15;
constexpr std::int32_t kCreateTimeout = 16;
// JoinLobby's responses.
constexpr std::uint32_t kEnterSuccess = 1;
constexpr std::uint32_t kEnterDoesntExist = 2;
constexpr std::uint32_t kEnterFull = 4;
constexpr std::uint32_t kEnterError = 5;
constexpr std::uint32_t kEnterYouBlockedMember = 8;
constexpr std::uint32_t kEnterHighest = 11;
// The lobby chat message by which a member asks another for its detail.
constexpr std::size_t kDetailRequestSize = 40;
// The text buffer of a ping location.
constexpr int kPingLocationBufferSize = 1024;

// Called only once kCreateOk has been ruled out. A result without a case of its own ends in the
// plain code 2, the same one OnLobbyEntered gives for a lobby that fails the version check: 16
// becomes kErrorServerBusy, while 9 becomes 2.
std::int32_t ErrorOfCreateResult(std::int32_t result)
{
    switch (result) {
    case kCreateNoConnection: return OnlineMatchingImpl::kErrorSignedOut;
    case kCreateAccessDenied: return OnlineMatchingImpl::kErrorNoPlayable;
    case kCreateTimeout: return OnlineMatchingImpl::kErrorServerBusy;
    default: return 2;
    }
}

// The range check comes first, so that the default case covers only answers between 2 and 11. For
// example 0, 1 and 12 give kErrorInvalid, 4 gives kErrorFullRoom, 5 and 8 give 2, and 3 or 11 fall
// through to kErrorRestricted.
std::int32_t ErrorOfEnterResponse(std::uint32_t response)
{
    if (response < kEnterDoesntExist || response > kEnterHighest) return OnlineMatchingImpl::kErrorInvalid;
    switch (response) {
    case kEnterDoesntExist: return OnlineMatchingImpl::kErrorNoSuchRoom;
    case kEnterFull: return OnlineMatchingImpl::kErrorFullRoom;
    case kEnterError:
    case kEnterYouBlockedMember: return 2;
    default: return OnlineMatchingImpl::kErrorRestricted;
    }
}

} // namespace

// ----- Account ------------------------------------------------------------------------------

bool OnlineMatchingImpl::IsAccountReadyForRoom() const
{
    OnlinePlayAccount& account = GetAccount();
    // The null check is needed beside IsQuitRestricted, which answers false when there is no play
    // record. Without it an account whose record is missing would pass as ready.
    return account.GetStatus() == OnlinePlayAccount::kStatusOnline && account.GetPlayRecord() != nullptr &&
           !IsQuitRestricted();
}

// An id of 0 marks a free slot; PlaceEnteredMembers relies on that when it looks for a place. The
// owner slot and the member numbers are not touched here, so whoever fills the table again sets
// them too.
void OnlineMatchingImpl::ClearMemberSlots()
{
    m_Members.m_MemberIds.fill(0);
    m_Members.m_MemberInfo.fill(OnlineMemberInfo{});
    m_Members.m_MemberStatus.fill(OnlineMemberStatus{});
}

// ----- Creation -------------------------------------------------------------------------------

void OnlineMatchingImpl::OnLobbyCreated(const middleware::client::LobbyCreated_t& result, bool ioFailure)
{
    // The request is over on every path below, failed or not, so the state goes idle before
    // anything is checked. The outcome is told by m_LastError, which SetUpCreatedRoom sets to
    // kErrorNone.
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
    // A creation that fails leaves no room behind: the own record the
    // creation request prepared goes too.
    if (ioFailure) {
        m_Room.m_LastError = kErrorInvalid;
        ClearMemberSlots();
        return;
    }
    // The restriction goes first: a lobby that was created is left again.
    if (!IsAccountReadyForRoom()) {
        m_Room.m_LastError = kErrorRestricted;
        // The result code has not been looked at yet, so the id alone tells whether there is a
        // lobby to leave.
        if (middleware::client::IsValidLobbyId(result.m_ulSteamIDLobby)) {
            m_Client.Matchmaking().LeaveLobby(result.m_ulSteamIDLobby);
        }
        ClearMemberSlots();
        return;
    }
    if (result.m_eResult != kCreateOk) {
        m_Room.m_LastError = ErrorOfCreateResult(result.m_eResult);
        ClearMemberSlots();
        return;
    }
    // This has to come first: the publishing steps write to m_Room.m_LobbyId, and the member table
    // sent at the end is the one filled here.
    SetUpCreatedRoom(result.m_ulSteamIDLobby);
    PublishCreatedLobbyData();
    PublishPingLocation(true);
    // Searches skip a room without an owner, so the owner goes last: the
    // room is listed only once its whole description is there. Each key
    // reaches the lobby service on its own, and a search between two of
    // them would read the room half written: a ranked room as one of
    // unknown type, whose entrant then drops the owner's member record.
    m_Client.Matchmaking().SetLobbyData(m_Room.m_LobbyId, LobbyDataKeys::kOwnerId, std::to_string(GetOwnSteamId()));
    // The own member data: the room message, the lobby detail, an empty
    // "member_id" (read as slot 0) and, in rooms of more than two, the
    // member table the others order themselves by.
    SetLobbyMemberData(MemberDataKeys::kMessage, std::to_string(LocalMember().m_PlayerMessageId));
    SetLobbyDetailMember(0);
    SetLobbyMemberData(MemberDataKeys::kMemberId, "");
    if (!IsLobbyTwoPeople()) {
        // Right after the creation only slot 0 is taken, so the first key carries the own id and
        // each of the others carries "0", the mark of a free slot.
        for (int slot = 0; slot < OnlineMatchingMemberTable::kSlotCount; ++slot) {
            const std::string key = std::string(MemberDataKeys::kSlotUserIdPrefix) + std::to_string(slot);
            SetLobbyMemberData(key.c_str(), std::to_string(m_Members.m_MemberIds[static_cast<std::size_t>(slot)]));
        }
    }
}

// Makes the local player the only member and the owner. Slots count from 0 and member numbers from
// 1, so slot 0 goes with number 1 throughout. m_RoomOption must already describe the room, since
// the member limit is taken from it.
void OnlineMatchingImpl::SetUpCreatedRoom(std::uint64_t lobbyId)
{
    m_Room.m_LastError = kErrorNone;
    m_Room.m_LobbyId = lobbyId;
    // Clearing must come before the writes to slot 0 below, or it would wipe them. It also drops
    // the own record prepared by the request, which is why that record is built anew.
    ClearMemberSlots();
    ResetRoomEndFlags();
    OnlineMemberInfo own;
    GetOwnMemberInfo(own);
    own.m_LobbyStatus = OnlineMemberStatus::kStatePresent;
    m_Members.m_MemberInfo[0] = own;
    m_Room.m_FlgCreatedHere = true;
    m_Room.m_RoomMemberCount = 1;
    m_Members.m_LocalMemberNo = 1;
    m_Members.m_OwnerSlot = 0;
    // The first two values are the self and owner flags. The creator has both set, where
    // SetUpEnteredRoom starts an entrant with 1 and 0.
    m_Members.m_MemberStatus[0] = OnlineMemberStatus{1, 1, OnlineMemberStatus::kStatePresent, 0, 0};
    m_Members.m_MemberIds[0] = GetOwnSteamId();
    m_Members.m_OwnMemberNo = 1;
    m_Members.m_OwnerMemberNo = 1;
    m_Members.m_MemberLimit = m_Room.m_RoomOption.GetCapacity();
}

// The room's description but its owner (OnLobbyCreated writes that last).
void OnlineMatchingImpl::PublishCreatedLobbyData()
{
    ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    const RoomOption& option = m_Room.m_RoomOption;
    const bool ranked = option.m_MatchingType == RoomOption::kMatchingTypeRank;
    matchmaking.SetLobbyData(m_Room.m_LobbyId, LobbyDataKeys::kLobbyName, option.m_RoomName);
    // The key is written only for a friends-only room; in other rooms it stays unset and reads as
    // an empty string.
    if (option.m_FlgFriendsOnly) SetLobbyDataInt(LobbyDataKeys::kFriendsOnly, 1);
    // The room's session value: the seconds since 1970 and the program's
    // milliseconds, as 32 bits.
    m_Room.m_LobbyNumber = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::time(nullptr)) +
                                                      OnlineClock::GetElapsedMilliseconds());
    // The sum is formed in 64 bits and then cut to its low 32. At 1700000000 seconds and 5000
    // milliseconds it is 1700005000; a sum of 4294967300 would wrap to 4. Entrants take the number
    // from the lobby with ReadLobbyNumber and don't compute their own.
    SetLobbyDataInt(LobbyDataKeys::kLobbyNumber, m_Room.m_LobbyNumber);
    SetLobbyDataInt(LobbyDataKeys::kBetaVersion, LobbyDataKeys::kListedVersion);
    SetLobbyDataInt(LobbyDataKeys::kPlayTime, option.m_RoundTime);
    if (option.m_VoiceChat != 2) SetLobbyDataInt(LobbyDataKeys::kVoiceChat, option.m_VoiceChat);
    SetLobbyDataInt(LobbyDataKeys::kPlayerLevel, option.m_PlayerLevel);
    if (ranked) {
        OnlinePlayAccount& account = GetAccount();
        // The account is asked again before its record is used. If it is no longer online or has
        // no record, the level key is left out, but the preference below is still published.
        if (account.GetStatus() == OnlinePlayAccount::kStatusOnline) {
            if (const OnlineAccountData* data = account.GetPlayRecord()) {
                SetLobbyDataInt(LobbyDataKeys::kBattleCompleteLevel, data->m_PlayRecord.BattleCompleteRate() ? 1 : 0);
            }
        }
        SetLobbyDataInt(LobbyDataKeys::kBattleCompletePreference, option.m_BattleComplete);
    }
    SetLobbyDataInt(LobbyDataKeys::kMatchingType, option.m_MatchingType);
    SetLobbyDataInt(LobbyDataKeys::kRoundTime, option.m_RoundTime);
    SetLobbyDataInt(LobbyDataKeys::kVsMode, option.m_VsMode);
    SetLobbyDataInt(LobbyDataKeys::kCharacterModeType, option.m_CharacterMode);
    SetLobbyDataInt(LobbyDataKeys::kPeopleCapacity, option.m_PeopleCapacity);
    SetLobbyDataInt(LobbyDataKeys::kPeopleNumber, option.m_PeopleNumber);
}

// Gives nothing while the client has no ping location yet, which it reports as exactly -1.
std::optional<OnlineMatchingImpl::LocalPingLocation> OnlineMatchingImpl::ReadLocalPingLocation()
{
    middleware::client::ClientNetworkingUtils& utils = m_Client.NetworkingUtils();
    LocalPingLocation local;
    if (utils.GetLocalPingLocation(local.m_Location) == -1.0f) return std::nullopt;
    // The buffer starts zeroed, so the text is a valid empty string even if the conversion writes
    // nothing.
    std::array<char, kPingLocationBufferSize> text{};
    utils.ConvertPingLocationToString(local.m_Location, text.data(), kPingLocationBufferSize);
    local.m_Text = text.data();
    return local;
}

// The creator passes true and publishes its location for the lobby and for itself. An entrant
// passes false, because the lobby's own data can be written only by its owner. Without a local
// location nothing is published and m_LocalPingLocation keeps its former value.
void OnlineMatchingImpl::PublishPingLocation(bool asLobbyData)
{
    const std::optional<LocalPingLocation> local = ReadLocalPingLocation();
    if (!local) return;
    if (asLobbyData) m_Client.Matchmaking().SetLobbyData(m_Room.m_LobbyId, LobbyDataKeys::kLocation, local->m_Text);
    SetLobbyMemberData(MemberDataKeys::kLocation, local->m_Text);
    m_Members.m_LocalPingLocation = local->m_Location;
}

// ----- Join -------------------------------------------------------------------------------------

OnlineMatchingImpl::Procedure OnlineMatchingImpl::ProcJoinRoom()
{
    SteamFriendInvite& invite = SteamFriendInvite::GetInstance();
    const std::int32_t index = m_Room.m_JoinIndex;
    // The sign is tested before the cast, which would turn a negative index into a huge one. With
    // three results the indices 0 to 2 are valid; -1 stands for the invitation, and 3 or -2 make
    // the join fail.
    const bool fromResult = index >= 0 && static_cast<std::size_t>(index) < m_Room.m_SearchResults.size();
    const bool invited = index == -1 && middleware::client::IsValidLobbyId(invite.GetInvitedLobbyId());
    if (m_Room.m_AsyncState != OnlineMatchingRoomState::kAsyncRequested || (!fromResult && !invited)) {
        m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
        m_Room.m_LastError = kErrorInvalid;
        return Procedure::Idle;
    }
    std::uint64_t lobbyId = 0;
    if (fromResult) {
        lobbyId = m_Room.m_SearchResults[static_cast<std::size_t>(index)].m_LobbyId;
    } else {
        lobbyId = invite.GetInvitedLobbyId();
        // An invitation serves one join only: after this a further join with index -1 fails until
        // a new lobby id is set. m_JoinIndex stays -1, which later tells ReadEnteredRoomOption
        // where to get the option from.
        invite.SetInvitedLobbyId(0);
    }
    // OnLobbyEntered compares the answer with this id and refuses an entry into any other lobby.
    m_Room.m_JoinLobbyId = lobbyId;
    // A join asked before the last one was answered replaces it: the first
    // answer is never delivered.
    const std::uint64_t call = m_Client.Matchmaking().JoinLobby(lobbyId);
    // The handler captures this object by its bare pointer, so it must not run after the object is
    // gone.
    m_LobbyEnterResult->Set(call, [this](const middleware::client::LobbyEnter_t& entered, bool ioFailure) {
        OnLobbyEntered(entered, ioFailure);
    });
    // Only the matching type is filled in for now, because the procedure returned below depends on
    // it. ReadEnteredRoomOption replaces the whole option once the lobby has been entered.
    m_Room.m_RoomOption.m_MatchingType = m_Room.m_SearchOption.m_MatchingType;
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncWaiting;
    return m_Room.m_RoomOption.m_MatchingType == RoomOption::kMatchingTypeRank ? Procedure::SessionConnect
                                                                                : Procedure::LobbyConnect;
}

// ----- Entry ------------------------------------------------------------------------------------

void OnlineMatchingImpl::OnLobbyEntered(const middleware::client::LobbyEnter_t& result, bool ioFailure)
{
    // The flag is true only if this player now really is in the lobby. The failure paths below use
    // it to choose between leaving that lobby and passing 0, which EndEntryFailed takes as nothing
    // to leave.
    const std::uint64_t lobbyId = result.m_ulSteamIDLobby;
    const bool entered = !ioFailure && result.m_EChatRoomEnterResponse == kEnterSuccess &&
                         middleware::client::IsValidLobbyId(lobbyId);
    // An entry nobody waits for any more is not taken: the lobby is left.
    if (m_Room.m_AsyncState == OnlineMatchingRoomState::kAsyncIdle) {
        // A late answer may name the lobby the player is already in; leaving that one would throw
        // the player out of the current room.
        if (entered && lobbyId != m_Room.m_LobbyId) m_Client.Matchmaking().LeaveLobby(lobbyId);
        return;
    }
    if (ioFailure || lobbyId != m_Room.m_JoinLobbyId) {
        EndEntryFailed(kErrorInvalid, entered ? lobbyId : 0);
        return;
    }
    // Checked before the response, so a player who may not play gets kErrorRestricted even where
    // the lobby was full or gone. If the entry did succeed, the lobby is left.
    if (!IsAccountReadyForRoom()) {
        EndEntryFailed(kErrorRestricted, entered ? lobbyId : 0);
        return;
    }
    if (result.m_EChatRoomEnterResponse != kEnterSuccess) {
        EndEntryFailed(ErrorOfEnterResponse(result.m_EChatRoomEnterResponse), 0);
        return;
    }
    // From here on the lobby was entered: every failure leaves it again.
    if (!m_LobbyData.IsListedVersion(lobbyId)) {
        EndEntryFailed(2, lobbyId);
        return;
    }
    // The chosen search result may have gone while the entry was on its way
    // (a new search, a reset of the room): nothing tells which room this is.
    if (!ReadEnteredRoomOption(lobbyId)) {
        halde::DebugLogPrintf("> OnlineMatchingImpl: OnLobbyEntered: the chosen room is no longer listed\n");
        EndEntryFailed(kErrorInvalid, lobbyId);
        return;
    }
    // Stored only after the version and the option were accepted. If no slot is free below,
    // EndEntryFailed sets the id back to 0.
    m_Room.m_LobbyId = lobbyId;
    m_Room.m_LobbyNumber = m_LobbyData.ReadLobbyNumber(lobbyId);
    const int localSlot = PlaceEnteredMembers(lobbyId);
    if (localSlot < 0) {
        halde::DebugLogPrintf("> OnlineMatchingImpl: OnLobbyEntered: no free member slot\n");
        // PlaceEnteredMembers has already written the other members' ids, and EndEntryFailed does
        // not touch the member table.
        ClearMemberSlots();
        EndEntryFailed(kErrorFullRoom, lobbyId);
        return;
    }
    SetUpEnteredRoom(lobbyId, localSlot);
    halde::DebugLogPrintf("OnlineMatchingImpl::OnLobbyEntered\n");
    // Idle comes last, so the join counts as finished only when the room and its member table are
    // filled.
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
}

// The common end of every refused entry. Going idle with m_JoinLobbyId at 0 means that an answer
// arriving later is treated as one nobody waits for. Pass 0 when no lobby was entered.
void OnlineMatchingImpl::EndEntryFailed(std::int32_t code, std::uint64_t lobbyToLeave)
{
    if (middleware::client::IsValidLobbyId(lobbyToLeave)) m_Client.Matchmaking().LeaveLobby(lobbyToLeave);
    m_Room.m_LastError = code;
    m_Room.m_LobbyId = 0;
    m_Room.m_JoinLobbyId = 0;
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
}

// An invited player has no search result, so the option is read from the lobby's published data.
// Otherwise it is copied from the chosen result, provided that still names the entered lobby.
bool OnlineMatchingImpl::ReadEnteredRoomOption(std::uint64_t lobbyId)
{
    const std::int32_t index = m_Room.m_JoinIndex;
    if (index == -1) {
        m_Room.m_RoomOption = m_LobbyData.ReadListedOption(lobbyId);
        return true;
    }
    // ProcJoinRoom checked the same bounds, but the list may have become shorter since.
    if (index < 0 || static_cast<std::size_t>(index) >= m_Room.m_SearchResults.size()) return false;
    const RoomSearchResult& chosen = m_Room.m_SearchResults[static_cast<std::size_t>(index)];
    // A new search can put another room at the same index, which the bounds alone don't show.
    if (chosen.m_LobbyId != lobbyId) return false;
    m_Room.m_RoomOption = chosen.m_Option;
    return true;
}

// Rebuilds the table from the slots the other members have published and returns the local
// player's slot, or -1 if none is free. With three in the lobby and the others in slots 0 and 2,
// the local player gets 1. The choice is not yet stored or published; SetUpEnteredRoom does both.
int OnlineMatchingImpl::PlaceEnteredMembers(std::uint64_t lobbyId)
{
    const ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    ClearMemberSlots();
    ResetRoomEndFlags();
    // Slot 0 stands as the owner's unless the loop finds the owner elsewhere, and so also when the
    // owner has no readable slot.
    m_Members.m_OwnerSlot = 0;
    const std::int32_t count = matchmaking.GetNumLobbyMembers(lobbyId);
    const std::uint64_t owner = matchmaking.GetLobbyOwner(lobbyId);
    const std::uint64_t own = GetOwnSteamId();
    for (std::int32_t c = 0; c < count; ++c) {
        const std::uint64_t member = matchmaking.GetLobbyMemberByIndex(lobbyId, c);
        // The local player is already counted by the lobby but has no slot yet.
        if (member == own || !middleware::client::IsValidUserId(member)) continue;
        const std::optional<std::int32_t> slot = m_LobbyData.ReadMemberSlot(lobbyId, member);
        // A member without a readable slot is left out of the table, and its place looks free. If
        // two members name the same slot, the later one in the lobby's list keeps it.
        if (!slot) continue;
        m_Members.m_MemberIds[static_cast<std::size_t>(*slot)] = member;
        if (member == owner) m_Members.m_OwnerSlot = *slot;
    }
    // The local player takes the first free slot among the members'; the
    // slots end at nine whatever the lobby counts.
    const int slots = std::min<int>(count, OnlineMatchingMemberTable::kSlotCount);
    // The count includes the local player, so the others can't fill as many slots as there are
    // members, and one is free up to nine members. With ten, nine others may hold all nine slots
    // and the result is -1; a count of 0 gives -1 as well.
    for (int slot = 0; slot < slots; ++slot) {
        if (m_Members.m_MemberIds[static_cast<std::size_t>(slot)] == 0) return slot;
    }
    return -1;
}

void OnlineMatchingImpl::SetUpEnteredRoom(std::uint64_t lobbyId, int localSlot)
{
    const ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    const auto local = static_cast<std::size_t>(localSlot);
    m_Members.m_MemberIds[local] = GetOwnSteamId();
    // Later entrants read this value to see that the slot is taken.
    SetLobbyMemberData(MemberDataKeys::kMemberId, std::to_string(localSlot));
    PublishPingLocation(false);
    m_Members.m_LocalMemberNo = localSlot + 1;
    OnlineMemberInfo own;
    GetOwnMemberInfo(own);
    own.m_LobbyStatus = OnlineMemberStatus::kStatePresent;
    m_Members.m_MemberInfo[local] = own;
    // The lobby may count more members than the table has slots, so the room's count is capped the
    // same way as the slot search.
    m_Room.m_RoomMemberCount =
        std::min<std::int32_t>(matchmaking.GetNumLobbyMembers(lobbyId), OnlineMatchingMemberTable::kSlotCount);
    m_Room.m_FlgCreatedHere = false;
    m_Members.m_OwnMemberNo = localSlot + 1;
    m_Members.m_OwnerMemberNo = m_Members.m_OwnerSlot + 1;
    m_Members.m_MemberLimit = m_Room.m_RoomOption.GetCapacity();
    m_Members.m_MemberStatus[local] = OnlineMemberStatus{1, 0, OnlineMemberStatus::kStatePresent, 0, 0};
    SetLobbyMemberData(MemberDataKeys::kMessage, std::to_string(own.m_PlayerMessageId));
    ReadLobbyDetailFromOwner();
    SetLobbyDetailMember(localSlot);
    const bool twoPeople = IsLobbyTwoPeople();
    // The request's body is forty zero bytes; what is asked for is told by the message type alone.
    const std::array<std::uint8_t, kDetailRequestSize> detailRequest{};
    for (int slot = 0; slot < OnlineMatchingMemberTable::kSlotCount; ++slot) {
        const auto index = static_cast<std::size_t>(slot);
        const std::uint64_t member = m_Members.m_MemberIds[index];
        if (member == 0) {
            // ClearMemberSlots reset the whole status, so the empty state is set for each slot
            // without an id.
            m_Members.m_MemberStatus[index].m_LobbyState = OnlineMemberStatus::kStateEmpty;
            continue;
        }
        OnlineMemberInfo& record = m_Members.m_MemberInfo[index];
        // Only the exact ready text counts. A member that has not published the key yet reads as
        // waiting.
        const bool ready = matchmaking.GetLobbyMemberData(lobbyId, member, MemberDataKeys::kGamePlay) ==
                           MemberDataKeys::kGamePlayReady;
        record.m_ReadyState = ready ? OnlineMemberInfo::kReadyReady : OnlineMemberInfo::kReadyWait;
        record.SetPlayerName(m_Client.Friends().GetFriendPersonaName(member));
        OnlineMemberStatus& status = m_Members.m_MemberStatus[index];
        // The flags follow from the slots found earlier, so this also completes the local entry,
        // whose owner flag was first set to 0.
        status.m_FlgSelf = slot == localSlot ? 1 : 0;
        status.m_FlgOwner = slot == m_Members.m_OwnerSlot ? 1 : 0;
        status.m_LobbyState = OnlineMemberStatus::kStatePresent;
        if (!twoPeople) SendLobbyChatMessage(k_EMsgLobbyDetailDataReq, detailRequest, member);
    }
    RefreshMemberPings();
    // The creator publishes its member table only in rooms of more than two, so a two-player room
    // has no order to take over. This comes after the loop, when the ids and records are in place.
    if (m_Room.m_RoomOption.m_MatchingType == RoomOption::kMatchingTypePlayer && !twoPeople) {
        SyncMemberOrderFromOwner();
    }
}

// ----- Leaving ----------------------------------------------------------------------------------

void OnlineMatchingImpl::LeaveRoomNow()
{
    // A leave that was not requested touches neither the lobby nor the session and does not change
    // the procedure; it only reports kErrorInvalid.
    if (m_Room.m_AsyncState != OnlineMatchingRoomState::kAsyncRequested) {
        m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
        m_Room.m_LastError = kErrorInvalid;
        return;
    }
    ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    const std::uint64_t lobbyId = m_Room.m_LobbyId;
    // The room is no longer listed as this owner's; the net levels of its
    // pair go with the leaver (the service refuses a guest's writes).
    if (middleware::client::IsValidLobbyId(lobbyId)) {
        // The lobby's data is written before LeaveLobby, since a player who has left can't change
        // it any more. Only the owner clears the owner key.
        if (matchmaking.GetLobbyOwner(lobbyId) == GetOwnSteamId()) {
            matchmaking.SetLobbyData(lobbyId, LobbyDataKeys::kOwnerId, "");
        }
        matchmaking.SetLobbyData(lobbyId, LobbyDataKeys::kNetLevelHost, "");
        matchmaking.SetLobbyData(lobbyId, LobbyDataKeys::kNetLevelGuest, "");
    }
    // The 0 leaves the room's socket open and closes only the session with the peer.
    // DoCloseSession's reset keeps m_SessionPeerId, so the peer is still known here after an
    // earlier close.
    DoCloseSession(m_Peer.m_SessionPeerId, 0);
    if (middleware::client::IsValidLobbyId(lobbyId)) matchmaking.LeaveLobby(lobbyId);
    m_Room.m_LobbyId = 0;
    m_Room.m_RoomMemberCount = 0;
    // With the results gone, a join by list index fails in ProcJoinRoom until a new search fills
    // them.
    m_Room.m_SearchResults.clear();
    // Only the records are emptied here. The ids and states stay until the next creation or entry
    // runs ClearMemberSlots.
    m_Members.m_MemberInfo.fill(OnlineMemberInfo{});
    m_Room.m_AsyncState = OnlineMatchingRoomState::kAsyncIdle;
    m_Procedure = Procedure::GameEnding;
}

// ----- For the tests ------------------------------------------------------------------------------

void OnlineMatchingImpl::DeliverLobbyCreatedForTesting(const middleware::client::LobbyCreated_t& result,
                                                        bool ioFailure)
{
    // The handler expects the callback lock to be held, as it is when the client's pump calls it,
    // so a direct call takes it first.
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    OnLobbyCreated(result, ioFailure);
}

void OnlineMatchingImpl::DeliverLobbyEnteredForTesting(const middleware::client::LobbyEnter_t& result,
                                                        bool ioFailure)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    OnLobbyEntered(result, ioFailure);
}

} // namespace application
