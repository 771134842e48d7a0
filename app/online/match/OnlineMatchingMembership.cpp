// The room's membership as every member keeps it from the lobby's events:
// members in and out, a change of owner, expulsion, net levels, the
// readiness handshake, the owner's slot order and detail, the members'
// pings, and the receipt of lobby chat into the dispatcher's list.
//
// The handlers run from the client's pump under its callback lock, which
// the frame step takes too, so they never change a table the step walks.

#include "app/online/match/OnlineMatchingImpl.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>

#include "app/online/match/OnlineMessageHeader.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/match/RoomPingClass.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/onlinebase/OnlineClock.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;
using middleware::client::ClientMatchmaking;

namespace {

// A member entered the lobby (any other change is a departure).
constexpr std::uint32_t kChatMemberEntered = 0x1;
// Chat entries are read one byte beyond the largest message, to tell an
// entry that is too long from one that fits.
constexpr std::size_t kChatMessageSize = OnlineLobbyChatRecord::kMessageSize;
constexpr std::size_t kSmallestChatMessage = 40;
// The largest room message number a screen can show.
constexpr std::uint32_t kLargestMessageNo = 19;

std::string SlotKey(const char* prefix, int index) { return std::string(prefix) + std::to_string(index); }

// The member the owner lists in `slot`, 0 for none. The owner publishes
// an empty slot as "0", which reads as no member without a refusal line.
std::uint64_t ReadOwnerSlotMember(const LobbyDataReader& reader, const ClientMatchmaking& matchmaking,
                                  std::uint64_t lobby, std::uint64_t owner, int slot)
{
    const std::string key = SlotKey(MemberDataKeys::kSlotUserIdPrefix, slot);
    if (matchmaking.GetLobbyMemberData(lobby, owner, key) == "0") return 0;
    return reader.ReadMemberUserId(lobby, owner, key.c_str()).value_or(0);
}

} // namespace

// ----- Slots ---------------------------------------------------------------------------------------

int OnlineMatchingImpl::GetLocalMemberSlot() const
{
    const std::uint64_t own = GetOwnSteamId();
    return middleware::client::IsValidUserId(own) ? FindMemberSlot(own) : -1;
}

void OnlineMatchingImpl::SetLobbyOwnerSlot(int slot)
{
    if (slot < 0 || slot >= OnlineMatchingMemberTable::kSlotCount) return;
    m_Members.m_OwnerSlot = slot;
    m_Members.m_OwnerMemberNo = slot + 1;
    for (int k = 0; k < OnlineMatchingMemberTable::kSlotCount; ++k) {
        m_Members.m_MemberStatus[static_cast<std::size_t>(k)].m_FlgOwner = k == slot ? 1 : 0;
    }
}

// Read from the member table, not from the lobby's list: a partner who
// leaves is gone from the lobby's list before its leaving is handled, and
// the handling must still know it as the partner. In a ranked room the
// session procedures select the other player (the owner is member 1, the
// joiner member 2), so both kinds of room read the same entry.
std::uint64_t OnlineMatchingImpl::GetMatchPartnerId() const
{
    const std::int32_t memberNo = m_Members.m_selectMemberLobbyID;
    if (memberNo < 1 || memberNo > OnlineMatchingMemberTable::kSlotCount) return 0;
    return m_Members.m_MemberIds[static_cast<std::size_t>(memberNo - 1)];
}

void OnlineMatchingImpl::PublishMemberOrder()
{
    for (int slot = 0; slot < OnlineMatchingMemberTable::kSlotCount; ++slot) {
        const std::string key = SlotKey(MemberDataKeys::kSlotUserIdPrefix, slot);
        SetLobbyMemberData(key.c_str(), std::to_string(m_Members.m_MemberIds[static_cast<std::size_t>(slot)]));
    }
}

void OnlineMatchingImpl::AddLobbyMember(std::uint64_t steamId)
{
    if (middleware::client::IsValidUserId(steamId) && FindMemberSlot(steamId) < 0) {
        for (int slot = 0; slot < OnlineMatchingMemberTable::kSlotCount; ++slot) {
            const auto index = static_cast<std::size_t>(slot);
            if (middleware::client::IsValidUserId(m_Members.m_MemberIds[index])) continue;
            OnlineMemberInfo& record = m_Members.m_MemberInfo[index];
            if (record.m_LobbyStatus == 0) record = OnlineMemberInfo{};
            m_Members.m_MemberIds[index] = steamId;
            record.SetPlayerName(m_Client.Friends().GetFriendPersonaName(steamId));
            m_Members.m_MemberStatus[index] = OnlineMemberStatus{0, 0, OnlineMemberStatus::kStatePresent, 0, 0};
            SendLobbyChatToUser(k_EMsgLobbyDetailDataReq, steamId);
            if (const int local = GetLocalMemberSlot(); local >= 0) {
                SendOwnMemberRecordToLobby(m_Members.m_MemberInfo[static_cast<std::size_t>(local)]);
            }
            break;
        }
    }
    RenumberLobbyMatches();
    RefreshMemberPings();
}

void OnlineMatchingImpl::SyncMemberOrderFromOwner()
{
    Trace("SyncMemberOrderFromOwner");
    const std::uint64_t lobby = m_Room.m_LobbyId;
    const std::uint64_t owner = m_Client.Matchmaking().GetLobbyOwner(lobby);
    std::array<std::uint64_t, OnlineMatchingMemberTable::kSlotCount> order{};
    for (int k = 0; k < OnlineMatchingMemberTable::kSlotCount; ++k) {
        order[static_cast<std::size_t>(k)] = ReadOwnerSlotMember(m_LobbyData, m_Client.Matchmaking(), lobby, owner, k);
    }
    // One swap per pass: the first slot out of order changes places with
    // the slot its member has in the owner's order.
    for (int pass = 0; pass < OnlineMatchingMemberTable::kSlotCount; ++pass) {
        const auto differs = std::mismatch(m_Members.m_MemberIds.begin(), m_Members.m_MemberIds.end(), order.begin());
        if (differs.first == m_Members.m_MemberIds.end()) break;
        const auto i = static_cast<std::size_t>(differs.first - m_Members.m_MemberIds.begin());
        const auto found = std::find(order.begin(), order.end(), m_Members.m_MemberIds[i]);
        if (found == order.end()) continue;
        const auto j = static_cast<std::size_t>(found - order.begin());
        std::swap(m_Members.m_MemberIds[i], m_Members.m_MemberIds[j]);
        std::swap(m_Members.m_MemberInfo[i], m_Members.m_MemberInfo[j]);
        std::swap(m_Members.m_MemberStatus[i], m_Members.m_MemberStatus[j]);
    }
    const int local = GetLocalMemberSlot();
    m_Members.m_LocalMemberNo = local + 1;
    m_Members.m_OwnMemberNo = local + 1;
    for (int k = 0; k < OnlineMatchingMemberTable::kSlotCount; ++k) {
        m_Members.m_MemberStatus[static_cast<std::size_t>(k)].m_FlgSelf = k == local ? 1 : 0;
    }
    // Nobody reads a slot of -1: a player without a slot publishes none.
    if (local >= 0) SetLobbyMemberData(MemberDataKeys::kMemberId, std::to_string(local));
    SetLobbyOwnerSlot(FindMemberSlot(owner));
}

void OnlineMatchingImpl::RefreshMemberPings()
{
    Trace("RefreshMemberPings");
    const std::uint64_t own = GetOwnSteamId();
    middleware::client::ClientNetworkingUtils& utils = m_Client.NetworkingUtils();
    for (int slot = 0; slot < OnlineMatchingMemberTable::kSlotCount; ++slot) {
        const std::uint64_t member = m_Members.m_MemberIds[static_cast<std::size_t>(slot)];
        if (!middleware::client::IsValidUserId(member) || member == own) continue;
        const std::string text = m_LobbyData.ReadMemberLocation(m_Room.m_LobbyId, member);
        if (text.empty()) continue;
        middleware::client::PingLocation location;
        if (!utils.ParsePingLocationString(text.c_str(), location)) continue;
        const int ping = utils.EstimatePingTimeBetweenTwoLocations(location, m_Members.m_LocalPingLocation);
        if (ping <= 0) continue;
        OnlineMemberInfo& record = m_Members.m_MemberInfo[static_cast<std::size_t>(slot)];
        record.m_MeasuredDelay = static_cast<std::uint16_t>(std::min(ping, 0xffff));
        record.m_NetLevel = static_cast<std::uint32_t>(RoomPingClass::FromPing(ping));
    }
    m_Members.m_PingTimerStartMs = OnlineClock::NowMs();
}

void OnlineMatchingImpl::SendOwnMemberRecordToLobby(const OnlineMemberInfo& record)
{
    SendMemberRecord(record, m_Room.m_LobbyId);
}

// ----- Members in and out ----------------------------------------------------------------------------

void OnlineMatchingImpl::UpdateRoomMemberCount(std::int32_t change)
{
    // A ranked room is counted from the lobby: a third visitor who comes
    // and goes leaves both players counted.
    if (IsRankMatchRoom()) {
        m_Room.m_RoomMemberCount = std::min(m_Client.Matchmaking().GetNumLobbyMembers(m_Room.m_LobbyId), 2);
        return;
    }
    m_Room.m_RoomMemberCount += change;
}

void OnlineMatchingImpl::OnLobbyChatUpdate(const middleware::client::LobbyChatUpdate_t& update)
{
    Trace("OnLobbyChatUpdate");
    if (update.m_ulSteamIDLobby != m_Room.m_LobbyId || !middleware::client::IsValidLobbyId(m_Room.m_LobbyId)) return;
    if ((update.m_rgfChatMemberStateChange & kChatMemberEntered) != 0) {
        AddLobbyMember(update.m_ulSteamIDUserChanged);
        UpdateRoomMemberCount(1);
        halde::DebugLogPrintf("OnLobbyChatUpdate Member In m_RoomMemberCount=%d\n", m_Room.m_RoomMemberCount);
    } else {
        OnLobbyMemberLeft(update.m_ulSteamIDUserChanged);
    }
    if (!IsLobbyTwoPeople() && IsLocalOwner()) PublishMemberOrder();
}

void OnlineMatchingImpl::OnLobbyMemberLeft(std::uint64_t user)
{
    ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    const std::uint64_t lobby = m_Room.m_LobbyId;
    const bool ranked = IsRankMatchRoom();
    const bool twoPeople = IsLobbyTwoPeople();
    // 1, 2.
    m_Members.m_MemberLost = true;
    // The player learns why the match ended, not only that its link broke.
    if (m_RoomSession != nullptr && user != 0 && user == m_RoomSession->GetSocketPeer()) {
        m_RoomSession->NotePeerLeft();
    }
    bool matchMemberLost = false;
    if (m_Members.m_FlgLobbyMatchActive && middleware::client::IsValidUserId(user) && user == GetMatchPartnerId()) {
        DoCloseSession(user, 0);
        matchMemberLost = true;
        halde::DebugLogPrintf("OnLobbyChatUpdate Member Lost is_match_member\n");
    } else {
        m_Client.NetworkingMessages().CloseSessionWithUser(middleware::client::NetworkingIdentity::FromSteamId(user));
        halde::DebugLogPrintf("OnLobbyChatUpdate Member Lost is_room_member\n");
    }
    // 3.
    const int slot = FindMemberSlot(user);
    if (slot >= 0 && slot == m_Members.m_OwnerSlot && !ranked) OnLobbyOwnerLeft();
    // 4.
    if (!ranked) {
        if (slot >= 0 && middleware::client::IsValidUserId(user)) {
            const auto index = static_cast<std::size_t>(slot);
            OnlineMemberInfo& record = m_Members.m_MemberInfo[index];
            record.m_LobbyStatus = 0;
            record.m_Present = 0;
            m_Members.m_MemberIds[index] = 0;
            m_Members.m_MemberStatus[index] = OnlineMemberStatus{};
        }
        if (twoPeople) {
            DoLobbyClear();
            m_Members.m_MatchList.ClearMatchIdList();
        }
        if (IsLocalOwner() && matchmaking.GetLobbyData(lobby, LobbyDataKeys::kKickMemberId) == std::to_string(user)) {
            matchmaking.SetLobbyData(lobby, LobbyDataKeys::kKickMemberId, "");
        }
    } else if (m_Room.m_FlgCreatedHere) {
        m_Members.m_StartAgreed = false;
    }
    // 5.
    if (matchmaking.GetLobbyMemberData(lobby, GetOwnSteamId(), MemberDataKeys::kCheckTimedOutId) ==
        std::to_string(user)) {
        SetLobbyMemberData(MemberDataKeys::kCheckTimedOutId, "");
    }
    // 6.
    if (matchMemberLost && GetLocalMemberSlot() >= 0) {
        OnlineMemberInfo& local = LocalMember();
        if (local.m_ReadyState > OnlineMemberInfo::kReadyWait) {
            local.m_ReadyState = OnlineMemberInfo::kReadyWait;
            SetLobbyMemberData(MemberDataKeys::kGamePlay, MemberDataKeys::kGamePlayWait);
        }
    }
    // 7.
    UpdateRoomMemberCount(-1);
    halde::DebugLogPrintf("OnLobbyChatUpdate lost RoomMemberCount=%d\n", m_Room.m_RoomMemberCount);
}

// The owner left a lobby: the lobby names the next one, who takes the
// room's listing over.
void OnlineMatchingImpl::OnLobbyOwnerLeft()
{
    ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    const std::uint64_t lobby = m_Room.m_LobbyId;
    if (IsLobbyTwoPeople()) m_Members.m_OwnerLostInTwoPeople = true;
    const std::uint64_t owner = matchmaking.GetLobbyOwner(lobby);
    SetLobbyOwnerSlot(FindMemberSlot(owner));
    if (owner != GetOwnSteamId()) {
        m_Room.m_RoomOption.m_RoomName = m_Client.Friends().GetFriendPersonaName(owner);
        return;
    }
    m_Room.m_FlgCreatedHere = true;
    const std::string name = m_Client.Friends().GetPersonaName();
    matchmaking.SetLobbyData(lobby, LobbyDataKeys::kOwnerId, std::to_string(owner));
    matchmaking.SetLobbyData(lobby, LobbyDataKeys::kLobbyName, name);
    if (const std::optional<LocalPingLocation> local = ReadLocalPingLocation()) {
        matchmaking.SetLobbyData(lobby, LobbyDataKeys::kLocation, local->m_Text);
    }
    m_Room.m_RoomOption.m_RoomName = name;
}

// ----- Lobby and member data ----------------------------------------------------------------------------

void OnlineMatchingImpl::OnLobbyDataUpdate(const middleware::client::LobbyDataUpdate_t& update)
{
    Trace("OnLobbyDataUpdate");
    const std::uint64_t lobby = m_Room.m_LobbyId;
    if (update.m_ulSteamIDLobby != lobby || !middleware::client::IsValidLobbyId(lobby)) return;
    const std::uint64_t changed = update.m_ulSteamIDMember;
    ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    const std::uint64_t own = GetOwnSteamId();
    // 1. The local player's own data: a game whose room emptied ends here.
    if (changed == own) {
        const std::string gamePlay = matchmaking.GetLobbyMemberData(lobby, own, MemberDataKeys::kGamePlay);
        const bool playerRoom = m_Room.m_RoomOption.m_MatchingType == RoomOption::kMatchingTypePlayer;
        if (m_Room.m_FlgInGame && m_Room.m_RoomMemberCount < 1 &&
            ((playerRoom && GetRoomMemberCount() > 0) || m_Room.m_FlgRankedMatchStarted)) {
            DoStopGameSync();
            DoLeaveRoomQuiet();
            return;
        }
        if (gamePlay != MemberDataKeys::kGamePlayStart) return;
    }
    // 2. The lobby's data: the partner's net level and the expulsion.
    if (changed == lobby) {
        if (middleware::client::IsValidUserId(GetMatchPartnerId())) {
            const char* key = IsHost() ? LobbyDataKeys::kNetLevelGuest : LobbyDataKeys::kNetLevelHost;
            const std::optional<std::uint32_t> level = m_LobbyData.ReadNumber(lobby, key);
            if (level && *level <= OnlineMemberInfo::kNetLevelNotMeasured) GetPeerMemberInfo().m_NetLevel = *level;
        }
        if (m_LobbyData.ReadUserId(lobby, LobbyDataKeys::kKickMemberId) == own) {
            m_Members.m_Kicked = true;
            DoLeaveRoomQuiet();
        }
        return;
    }
    OnLobbyMemberDataUpdate(changed);
}

void OnlineMatchingImpl::OnLobbyMemberDataUpdate(std::uint64_t member)
{
    const std::uint64_t lobby = m_Room.m_LobbyId;
    const std::uint64_t own = GetOwnSteamId();
    const std::uint64_t partner = GetMatchPartnerId();
    const bool partnerSet = middleware::client::IsValidUserId(partner);
    // 1. The partner's room message.
    if (partnerSet && member == partner && member != own) {
        if (const auto message = m_LobbyData.ReadMemberNumber(lobby, member, MemberDataKeys::kMessage)) {
            // A number no screen shows reads as the first message.
            const std::uint32_t shown = *message <= kLargestMessageNo ? *message : 0;
            GetPeerMemberInfo().m_PlayerMessageId = static_cast<std::uint8_t>(shown);
            SetMessageChatID(m_Members.m_FlgLocalPlayerFirst ? 1 : 0, static_cast<int>(shown));
        }
    }
    // 2. Only the partner can say that its check of the local player timed
    // out; another member's word would put anyone out of the room.
    if (partnerSet && member == partner && member != own &&
        m_LobbyData.ReadMemberUserId(lobby, member, MemberDataKeys::kCheckTimedOutId) == own) {
        m_Room.m_FlgExcludedByCheck = true;
    }
    // 3, 4. The detail and the match list count from the owner only.
    if (member == m_Client.Matchmaking().GetLobbyOwner(lobby)) ReadOwnerDetailData(member, true);
    // 5, 6.
    AddLobbyMember(member);
    if (member != own && m_Client.Matchmaking().GetLobbyMemberData(lobby, member, MemberDataKeys::kPlayerMatchGame) ==
                             MemberDataKeys::kGamePlayReady) {
        m_FlgPeerBattleReady = true;
    }
    // 7, 8.
    StepReadinessHandshake(member);
    if (const int slot = FindMemberSlot(member); slot >= 0 && slot == m_Members.m_OwnerSlot) ReadOwnerMemberTable();
}

void OnlineMatchingImpl::ReadOwnerDetailData(std::uint64_t owner, bool alsoRecorded)
{
    const std::uint64_t lobby = m_Room.m_LobbyId;
    LobbyMatchList& list = m_Members.m_MatchList;
    // Broken texts leave the tables as they were; the reader logs them.
    if (const auto detail = m_LobbyData.ReadMemberDigits(lobby, owner, MemberDataKeys::kDetailMembers,
                                                         LobbyMatchList::kDetailTextSize)) {
        list.ApplyDetailText(*detail);
    }
    for (int k = 0; k < LobbyMatchList::kMatchCount; ++k) {
        const std::string key = SlotKey(MemberDataKeys::kDetailMatchesPrefix, k);
        const auto text = m_LobbyData.ReadMemberDigits(lobby, owner, key.c_str(), LobbyMatchList::kPairTextSize);
        if (!text || !list.ApplyPairText(k, *text, alsoRecorded)) continue;
        if (!alsoRecorded) continue;
        const LobbyMatchList::Pair& pair = list.m_MatchIdList[static_cast<std::size_t>(k)];
        halde::DebugLogPrintf("OnlineMatchingImpl::m_MatchIdList[%d] Set p1=%d, p2=%d steamID=%s\n", k, pair.m_First,
                              pair.m_Second, std::to_string(owner).c_str());
    }
}

void OnlineMatchingImpl::StepReadinessHandshake(std::uint64_t member)
{
    if (m_Members.m_StartAgreed) return;
    const std::uint64_t partner = GetMatchPartnerId();
    if (!IsRankMatchRoom() && !middleware::client::IsValidUserId(partner)) return;
    const int localSlot = GetLocalMemberSlot();
    if (localSlot < 0) return;
    const std::string value =
        m_Client.Matchmaking().GetLobbyMemberData(m_Room.m_LobbyId, member, MemberDataKeys::kGamePlay);
    if (value.empty()) return;
    OnlineMemberInfo& local = m_Members.m_MemberInfo[static_cast<std::size_t>(localSlot)];
    OnlineMemberInfo& peer = GetPeerMemberInfo();
    const bool fromPartner = middleware::client::IsValidUserId(partner) && member == partner;
    if (fromPartner && value != MemberDataKeys::kGamePlayWait) {
        if (local.m_ReadyState > OnlineMemberInfo::kReadyWait && local.m_ReadyState != OnlineMemberInfo::kReadyStart) {
            local.m_ReadyState = OnlineMemberInfo::kReadyStart;
            SetLobbyMemberData(MemberDataKeys::kGamePlay, MemberDataKeys::kGamePlayStart);
        }
        if (value == MemberDataKeys::kGamePlayStart) {
            peer.m_ReadyState = OnlineMemberInfo::kReadyStart;
            if (local.m_ReadyState == OnlineMemberInfo::kReadyStart) AgreeGameStart();
        } else if (value == MemberDataKeys::kGamePlayReady) {
            peer.m_ReadyState = OnlineMemberInfo::kReadyReady;
        }
    } else if (fromPartner) {
        peer.m_ReadyState = OnlineMemberInfo::kReadyWait;
        if (local.m_ReadyState == OnlineMemberInfo::kReadyStart) {
            local.m_ReadyState = OnlineMemberInfo::kReadyReady;
            SetLobbyMemberData(MemberDataKeys::kGamePlay, MemberDataKeys::kGamePlayReady);
        }
    } else if (member == GetOwnSteamId() && value == MemberDataKeys::kGamePlayStart &&
               peer.m_ReadyState == OnlineMemberInfo::kReadyStart) {
        AgreeGameStart();
    }
}

// Both sides of a ranked room, or both players of a lobby match, said
// "start": their game begins, so the steps that need a game in play
// (battle readiness, the game sync, the game's end) are open to the
// scripts from here on.
void OnlineMatchingImpl::AgreeGameStart()
{
    m_Members.m_StartAgreed = true;
    if (IsRankMatchRoom() || m_Members.m_FlgLobbyMatchActive) SetInGameLocked(true);
}

void OnlineMatchingImpl::ReadOwnerMemberTable()
{
    const std::uint64_t lobby = m_Room.m_LobbyId;
    const std::uint64_t owner = m_Client.Matchmaking().GetLobbyOwner(lobby);
    for (int k = 0; k < OnlineMatchingMemberTable::kSlotCount; ++k) {
        const std::uint64_t id = ReadOwnerSlotMember(m_LobbyData, m_Client.Matchmaking(), lobby, owner, k);
        std::uint64_t& known = m_Members.m_OwnerMemberTable[static_cast<std::size_t>(k)];
        if (id == known) continue;
        known = id;
        // The frame step asks the owner for its detail.
        m_Room.m_FlgAskOwnerDetail = true;
    }
}

// ----- Lobby chat ------------------------------------------------------------------------------------------

void OnlineMatchingImpl::LogLobbyChatFault(std::uint64_t lobbyId, const char* fault, std::int32_t length)
{
    const std::pair<std::uint64_t, std::string> entry{lobbyId, fault};
    if (std::find(m_LoggedChatFaults.begin(), m_LoggedChatFaults.end(), entry) != m_LoggedChatFaults.end()) return;
    // Kept short: a few faults per lobby at most.
    constexpr std::size_t kLoggedFaultLimit = 256;
    if (m_LoggedChatFaults.size() >= kLoggedFaultLimit) m_LoggedChatFaults.clear();
    m_LoggedChatFaults.push_back(entry);
    halde::DebugLogPrintf("> OnlineMatchingImpl: lobby %llu: lobby chat entry of %d bytes dropped: %s\n",
                          static_cast<unsigned long long>(lobbyId), length, fault);
}

void OnlineMatchingImpl::OnLobbyChatMsg(const middleware::client::LobbyChatMsg_t& message)
{
    Trace("OnLobbyChatMsg");
    const std::uint64_t lobby = m_Room.m_LobbyId;
    if (message.m_ulSteamIDLobby != lobby || !middleware::client::IsValidLobbyId(lobby)) return;
    std::vector<std::uint8_t> bytes(kChatMessageSize + 1);
    std::uint64_t user = 0;
    std::int32_t entryType = 0;
    const std::int32_t length =
        m_Client.Matchmaking().GetLobbyChatEntry(lobby, static_cast<std::int32_t>(message.m_iChatID), &user,
                                                 bytes.data(), static_cast<std::int32_t>(bytes.size()), &entryType);
    if (length <= 0) return;
    const auto size = static_cast<std::size_t>(length);
    if (size > kChatMessageSize) {
        LogLobbyChatFault(lobby, "longer than 3072 bytes", length);
        return;
    }
    if (size < kSmallestChatMessage) {
        LogLobbyChatFault(lobby, "shorter than 40 bytes", length);
        return;
    }
    OnlineMessageHeader header;
    OnlineMessageHeader::Read(std::span<const std::uint8_t>(bytes.data(), size), header);
    if (header.m_TotalSize != size) {
        LogLobbyChatFault(lobby, "its total size differs from its length", length);
        return;
    }
    if (header.m_Receiver != lobby && header.m_Receiver != GetOwnSteamId()) return;
    if (!m_Client.IsRunning()) return;
    bytes.resize(kChatMessageSize);
    OnlineLobbyChatRecord record{true, message.m_ulSteamIDUser, std::move(bytes)};
    if (IsRankMatchRoom()) {
        DispatchLobbyChat(record);
        return;
    }
    std::vector<OnlineLobbyChatRecord>& list = m_LobbyChat.m_ReceiveList;
    const auto free =
        std::find_if(list.begin(), list.end(), [](const OnlineLobbyChatRecord& r) { return !r.m_FlgUsed; });
    if (free != list.end()) {
        *free = std::move(record);
    } else if (list.size() < OnlineMatchingLobbyChat::kReceiveRecordLimit) {
        list.push_back(std::move(record));
    } else {
        LogLobbyChatFault(lobby, "more entries than a frame takes arrived", length);
    }
}

} // namespace application
