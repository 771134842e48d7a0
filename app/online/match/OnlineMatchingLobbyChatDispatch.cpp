// The lobby chat of a player-match lobby: building its messages and
// dispatching received ones to their handlers, and the member records the
// members send each other.
//
// A lobby chat message is the 36-byte message header and a body,
// little-endian:
//
//   36 u16 the type again
//   38 u8  first member number of a pair (types 39 and 40)
//   39 u8  second member number of the pair
//   40 i32 the type's value (44-byte types)
//
// Type 35 keeps its member record 8-byte aligned: the type again at 40 and
// the 216-byte record at 48.
//
// Every member receives every entry, the sender included. The handlers run
// under the client's callback lock: from the frame step, or at once on the
// network thread in a ranked room.

#include "app/online/match/OnlineMatchingImpl.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/online/match/MemberInfoSanitizer.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/onlinebase/OnlinePlayAvatarPoint.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;

namespace {

using namespace online_wire;

constexpr std::size_t kHeaderSize = OnlineMessageHeader::kSize;
constexpr std::size_t kTypeAgainAt = 36;
constexpr std::size_t kPairFirstAt = 38;
constexpr std::size_t kPairSecondAt = 39;
constexpr std::size_t kValueAt = 40;
constexpr std::size_t kRecordTypeAt = 40;
constexpr std::size_t kRecordAt = 48;
constexpr std::size_t kRecordMessageSize = kRecordAt + OnlineMemberInfo::kSize;
static_assert(kRecordMessageSize == 264);

// The watching messages of the lobby chat, from the offer to its end.
constexpr std::uint8_t kFirstWatchType = k_EMsgLobbyWatchingOffer;
constexpr std::uint8_t kLastWatchType = k_EMsgWatchingTerm;

bool IsDispatchedType(std::uint8_t type)
{
    return (type >= k_EMsgLobbyDetailDataReq && type <= k_EMsgLobbyEndGame) ||
           (type >= kFirstWatchType && type <= kLastWatchType);
}

bool IsMemberNo(std::int32_t memberNo) { return memberNo >= 1 && memberNo <= OnlineMatchingMemberTable::kSlotCount; }

// The values of 44-byte types that index something or choose a branch.
struct ValueRange {
    std::uint8_t m_Type;
    std::int32_t m_Min;
    std::int32_t m_Max;
    const char* m_Fault;
};
constexpr std::array<ValueRange, 4> kValueRanges = {{
    {k_EMsgLobbyMatchingOfferRes, 1, 3, "an offer answer outside 1 to 3"},
    {k_EMsgLobbyReMatchingOffer, -1, 2, "a rematch choice outside -1 to 2"},
    {k_EMsgWatchingReq_Round, 1, 5, "a watched round outside 1 to 5"},
    {k_EMsgWatching_StartBattlePhase, 0, 2, "a start battle phase outside 0 to 2"},
}};

// The select-member entry of type 48: avatar id at 40, colour variation
// at 44, colour data index at 48, alternative-costume flag at 49 and the
// entry index (side x 3 + team position) at 50.
constexpr std::size_t kSelectAlternativeAt = 49;
constexpr std::size_t kSelectEntryIndexAt = 50;
constexpr std::uint8_t kSelectEntryCount = 6;

// What is out of range in a message of its type's size; null when nothing.
const char* FindValueFault(std::uint8_t type, std::span<const std::uint8_t> message)
{
    for (const ValueRange& range : kValueRanges) {
        if (range.m_Type != type) continue;
        const auto value = static_cast<std::int32_t>(ReadU32(message, kValueAt));
        return value < range.m_Min || value > range.m_Max ? range.m_Fault : nullptr;
    }
    if (type == k_EMsgLobbyDecidedMatch || type == k_EMsgLobbyCloseMatch) {
        const bool members = IsMemberNo(message[kPairFirstAt]) && IsMemberNo(message[kPairSecondAt]);
        return members ? nullptr : "a pair outside 1 to 9";
    }
    if (type == k_EMsgWatching_SelectAvatarData) {
        const bool inRange = message[kSelectAlternativeAt] <= 1 && message[kSelectEntryIndexAt] < kSelectEntryCount;
        return inRange ? nullptr : "a select-member entry outside its ranges";
    }
    return nullptr;
}

} // namespace

// ----- Sending ----------------------------------------------------------------------------------------

void OnlineMatchingImpl::SendLobbyChatToUser(std::uint8_t type, std::uint64_t target, LobbyMatchList::Pair pair,
                                             std::int32_t value)
{
    const OnlineMessageType* entry = FindOnlineMessageType(type);
    if (entry == nullptr || entry->m_Size < kValueAt) return;
    std::array<std::uint8_t, kValueAt + 4 - kHeaderSize> payload{};
    const std::span<std::uint8_t> body(payload.data(), entry->m_Size - kHeaderSize);
    WriteU16(body, kTypeAgainAt - kHeaderSize, type);
    body[kPairFirstAt - kHeaderSize] = static_cast<std::uint8_t>(pair.m_First);
    body[kPairSecondAt - kHeaderSize] = static_cast<std::uint8_t>(pair.m_Second);
    if (body.size() >= kValueAt + 4 - kHeaderSize) {
        WriteU32(body, kValueAt - kHeaderSize, static_cast<std::uint32_t>(value));
    }
    SendLobbyChatMessage(type, body, target);
}

void OnlineMatchingImpl::SendLobbyChatToMember(std::uint8_t type, std::int32_t memberNo, LobbyMatchList::Pair pair,
                                               std::int32_t value)
{
    if (!IsMemberNo(memberNo)) return;
    const std::uint64_t target = m_Members.m_MemberIds[static_cast<std::size_t>(memberNo - 1)];
    if (target == 0) return;
    SendLobbyChatToUser(type, target, pair, value);
}

void OnlineMatchingImpl::SendMemberRecord(const OnlineMemberInfo& record, std::uint64_t target)
{
    std::array<std::uint8_t, kRecordMessageSize - kHeaderSize> payload{};
    WriteU16(payload, kRecordTypeAt - kHeaderSize, k_EMsgLobbyDetailData);
    const OnlineMemberInfo::Bytes bytes = record.Write();
    std::memcpy(payload.data() + (kRecordAt - kHeaderSize), bytes.data(), bytes.size());
    SendLobbyChatMessage(k_EMsgLobbyDetailData, payload, target);
}

// ----- Dispatching --------------------------------------------------------------------------------------

void OnlineMatchingImpl::DispatchLobbyChat(OnlineLobbyChatRecord& record)
{
    Trace("DispatchLobbyChat");
    OnlineMessageHeader header;
    if (!OnlineMessageHeader::Read(record.m_Message, header)) return;
    const std::uint8_t type = header.m_Type;
    if (!IsDispatchedType(type)) return;
    const std::uint64_t lobby = m_Room.m_LobbyId;
    const OnlineMessageType* entry = FindOnlineMessageType(type);
    const std::size_t size = header.m_TotalSize;
    if (entry == nullptr || size < entry->m_Size || size > record.m_Message.size()) {
        LogLobbyChatFault(lobby, "shorter than its type's size", static_cast<std::int32_t>(size));
        return;
    }
    // A member could otherwise speak in another member's name.
    if (header.m_Sender != record.m_SenderId) {
        LogLobbyChatFault(lobby, "its sender differs from the header's sender", static_cast<std::int32_t>(size));
        return;
    }
    const std::uint64_t sender = record.m_SenderId;
    const int slot = middleware::client::IsValidUserId(sender) ? FindMemberSlot(sender) : -1;
    if (slot < 0) {
        LogLobbyChatFault(lobby, "its sender is not a member", static_cast<std::int32_t>(size));
        return;
    }
    const std::span<const std::uint8_t> message(record.m_Message.data(), size);
    if (const char* fault = FindValueFault(type, message)) {
        LogLobbyChatFault(lobby, fault, static_cast<std::int32_t>(size));
        return;
    }
    // The rematch choice and the end of a game belong to one match: a third
    // member must not decide them. (The sender is a member, so never the 0
    // of "no partner".)
    const bool matchMessage = type == k_EMsgLobbyReMatchingOffer || type == k_EMsgLobbyEndGame;
    if (matchMessage && sender != GetPeerSteamId()) {
        LogLobbyChatFault(lobby, "a match message not from the match partner", static_cast<std::int32_t>(size));
        return;
    }
    const std::int32_t senderNo = slot + 1;
    const LobbyMatchList::Pair pair{message[kPairFirstAt], message[kPairSecondAt]};
    switch (type) {
    case k_EMsgLobbyDetailDataReq: HandleMemberDetailRequest(senderNo); return;
    case k_EMsgLobbyDetailData: HandleMemberDetail(message, sender); return;
    case k_EMsgLobbyMatchingOffer: HandleMatchingOffer(senderNo); return;
    case k_EMsgLobbyMatchingOfferRes:
        HandleMatchingOfferAnswer(senderNo, static_cast<std::int32_t>(ReadU32(message, kValueAt)));
        return;
    case k_EMsgLobbyReMatchingOffer: HandleRematchChoice(message); return;
    case k_EMsgLobbyDecidedMatch: HandleDecidedMatch(senderNo, pair); return;
    case k_EMsgLobbyCloseMatch: HandleCloseMatch(senderNo, pair); return;
    case k_EMsgLobbyEndGame: m_LobbyState.m_FlgEndGame = true; return;
    // Watching: the watched member's answers go to the watcher side.
    case k_EMsgWatching_StartBattlePhase:
    case k_EMsgWatching_SelectAvatarData:
    case k_EMsgWatching_LastFrame:
    case k_EMsgWatching_LastRound: m_WatchWatcher.HandleAnswer(type, senderNo, message); return;
    default: HandleWatchChat(type, senderNo, message); return;
    }
}

// ----- Member records -------------------------------------------------------------------------------------

void OnlineMatchingImpl::HandleMemberDetailRequest(std::int32_t senderNo)
{
    const int local = GetLocalMemberSlot();
    if (local < 0) return;
    SendMemberRecord(m_Members.m_MemberInfo[static_cast<std::size_t>(local)],
                     m_Members.m_MemberIds[static_cast<std::size_t>(senderNo - 1)]);
}

void OnlineMatchingImpl::HandleMemberDetail(std::span<const std::uint8_t> message, std::uint64_t sender)
{
    OnlineMemberInfo received;
    if (!ReadMemberInfoFromOutside(message.subspan(kRecordAt, OnlineMemberInfo::kSize), received)) {
        LogLobbyChatFault(m_Room.m_LobbyId, "its member record is refused", static_cast<std::int32_t>(message.size()));
        return;
    }
    const bool twoPeople = IsLobbyTwoPeople();
    if (!twoPeople) SyncMemberOrderFromOwner();
    const int slot = FindMemberSlot(sender);
    if (slot < 0) return;
    const auto index = static_cast<std::size_t>(slot);
    const std::int32_t senderNo = slot + 1;
    // Net level and ping are what this side measured of the member.
    OnlineMemberInfo& stored = m_Members.m_MemberInfo[index];
    received.m_NetLevel = stored.m_NetLevel;
    received.m_MeasuredDelay = stored.m_MeasuredDelay;
    received.m_Present = 1;
    stored = received;
    // Every member's record is broadcast, this side's own included: only
    // the record asked for is the answer the scripts wait for.
    if (senderNo == m_LobbyState.m_DetailTarget) m_LobbyState.m_FlgDetailReceived = true;
    OnlineMemberStatus& status = m_Members.m_MemberStatus[index];
    status.m_LobbyState = received.m_LobbyStatus;
    status.m_OpponentMemberNo = received.m_LobbyPartner;
    const int local = GetLocalMemberSlot();
    if (!twoPeople && local >= 0 &&
        m_Members.m_MemberStatus[static_cast<std::size_t>(local)].m_OpponentMemberNo == senderNo &&
        received.m_LobbyStatus != OnlineMemberStatus::kStateInLobbyMatch) {
        DoLobbyMatchEnd();
    }
    RenumberLobbyMatches();
}

bool OnlineMatchingImpl::DoUpdateLobbyMember(int memberIndex, const OnlineMemberInfo& data, bool update)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    if (memberIndex < 0 || memberIndex >= OnlineMatchingMemberTable::kSlotCount) {
        LogBadMemberIndex("DoUpdateLobbyMember", memberIndex);
        return true;
    }
    OnlineMemberInfo& record = m_Members.m_MemberInfo[static_cast<std::size_t>(memberIndex)];
    if (update && memberIndex == GetLocalMemberIndex()) {
        if (record.m_PlayerName != data.m_PlayerName) SendOwnMemberRecordToLobby(record);
        return true;
    }
    record.m_PlayerName = data.m_PlayerName;
    record.m_PlayerName.back() = '\0';
    record.m_Present = data.m_Present;
    record.m_RoomInWin = data.m_RoomInWin;
    record.m_RoomInLose = data.m_RoomInLose;
    record.m_PlayerIcon = data.m_PlayerIcon;
    // Published points stand for their level only: the member's record
    // shows the top of that level, and the class stays within the table.
    const auto points = static_cast<std::int64_t>(data.m_PlayRecord.m_Points & 0xFFFF'FFFFu);
    const int level = OnlinePlayAvatarPoint::GetLevel(points);
    record.m_PlayRecord.m_Points = static_cast<std::uint64_t>(OnlinePlayAvatarPoint::PointsForLevel(level));
    record.m_PlayRecord.m_RankClass = std::min(data.m_PlayRecord.m_RankClass, OnlinePlayRecord::kMaxRankClass);
    record.m_LobbyStatus = data.m_LobbyStatus;
    record.m_LobbyPartner = data.m_LobbyPartner;
    return true;
}

// ----- Pairs at the owner ---------------------------------------------------------------------------------

bool OnlineMatchingImpl::IsOwnerTakingPairs() const
{
    const bool busyRanked = IsRankMatchRoom() && IsBusy();
    return IsHost() && GetRoomMemberCount() != 0 && !busyRanked;
}

void OnlineMatchingImpl::HandleDecidedMatch(std::int32_t senderNo, LobbyMatchList::Pair pair)
{
    if (!IsOwnerTakingPairs()) return;
    // Only a player of the pair decides it.
    if (senderNo != pair.m_First && senderNo != pair.m_Second) {
        LogLobbyChatFault(m_Room.m_LobbyId, "a pair its sender is not in", static_cast<std::int32_t>(kValueAt));
        return;
    }
    DecidedMatch(pair.m_First, pair.m_Second);
    PublishLobbyDetail();
}

void OnlineMatchingImpl::HandleCloseMatch(std::int32_t senderNo, LobbyMatchList::Pair pair)
{
    if (!IsOwnerTakingPairs()) return;
    if (senderNo != pair.m_First && senderNo != pair.m_Second) {
        LogLobbyChatFault(m_Room.m_LobbyId, "a pair its sender is not in", static_cast<std::int32_t>(kValueAt));
        return;
    }
    CloseMatch_toHost(pair.m_First, pair.m_Second);
    PublishLobbyDetail();
}

// ----- Watching ---------------------------------------------------------------------------------------------

// Types 43, 44 and 55 start, answer and end watching; 45, 46 and 49 to 52
// are a watcher's requests to the host that serves it. (The host's answers,
// 47, 48, 53 and 54, go to the watcher side before this.)
void OnlineMatchingImpl::HandleWatchChat(std::uint8_t type, std::int32_t senderNo,
                                         std::span<const std::uint8_t> message)
{
    switch (type) {
    case k_EMsgLobbyWatchingOffer: m_WatchThreads.OnMsgNtfWatchingOffer(senderNo); return;
    case k_EMsgLobbyWatchingOfferRes:
        m_WatchThreads.OnMsgResWatchingOffer(senderNo, static_cast<std::int32_t>(ReadU32(message, kValueAt)));
        return;
    case k_EMsgWatchingTerm: m_WatchThreads.OnMsgNtfWatchingTerm(senderNo); return;
    // A watcher's requests to the host that serves it.
    case k_EMsgWatchingReq_Round:
    case k_EMsgWatchingReq_Frame:
    case k_EMsgWatchingReq_CharaSelectAdvanceData:
    case k_EMsgWatchingReq_OrderSelectAdvanceData:
    case k_EMsgWatchingReq_CharaSelect:
    case k_EMsgWatchingReq_OrderSelect: {
        const bool hasValue = message.size() >= kValueAt + 4;
        m_WatchHost.HandleWatcherRequest(type, senderNo,
                                         hasValue ? static_cast<std::int32_t>(ReadU32(message, kValueAt)) : 0);
        return;
    }
    default: return;
    }
}

} // namespace application
