// Receiving peer messages: every field a handler relies on is checked
// first (length, tag, total size, sender, receiver), then the message is
// handled by its type in the layer's receive buffer.

#include "app/online/match/OnlineMatchingImpl.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/online/match/MemberInfoSanitizer.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/onlinebase/OnlineClock.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "app/script/GameRandom.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;
using namespace online_wire;

namespace {

// Takes raw bytes from the room's socket or a watcher slot, works out which user they must come
// from, and passes them on with that expected sender. The dispatcher bounds the length, copies the
// bytes into the shared receive buffer, checks the header and then picks a handler by message
// type. Handlers read fields at fixed offsets without testing the length again, because the check
// has already compared the total size with the size known for that type. They record what they
// learn in the peer session, game sync, room and message state, and several answer the sender at
// once.
constexpr std::size_t kPayload = OnlineMessageHeader::kSize;

// Why a received message was refused (one log line per session and
// reason).
enum Refusal : int {
    // These values index kRefusalText and also serve as bit numbers in m_LoggedRefusals, so a new
    // reason needs its text at the same position and must go before kRefusalCount.
    kRefusedLength,
    kRefusedTag,
    kRefusedTotalSize,
    kRefusedSender,
    kRefusedReceiver,
    kRefusedClientStopped,
    kRefusedTicketLength,
    kRefusedTicketDuringSync,
    kRefusedTicketSender,
    kRefusedResultIndex,
    kRefusedResultLobby,
    kRefusedRematchCode,
    kRefusedWatchSize,
    kRefusedNotWatchData,
    kRefusedRematchChoice,
    kRefusedNoRecordDestination,
    kRefusedMemberRecord,
    kRefusedNotPeerType,
    kRefusedUnknownType,
    kRefusalCount,
};

// The array's size comes from kRefusalCount, so a text left out at the end would still compile and
// leave a null pointer there. Keep the order of the enum.
constexpr std::array<const char*, kRefusalCount> kRefusalText = {
    "length outside 36..7168",
    "no STEAM tag",
    "total size differs from the length or is below the type's size",
    "sender is not the peer",
    "receiver is not the local user",
    "client not running",
    "ticket length above 1024",
    "ticket during the game sync",
    "ticket's sender is not the peer",
    "result index outside 0..9",
    "no search result with the echoed lobby",
    "rematch code outside 0..5",
    "watch data whose size is not its type's",
    "not watch data on a watch channel",
    "rematch choice outside -1..2",
    "member record without a destination",
    "member record not readable",
    "not a peer message type",
    "no message has this type",
};
static_assert(kRefusalCount <= 32, "one bit of m_LoggedRefusals per reason");

// Message 14: ticket length, ticket, sender and seed.
constexpr std::size_t kTicketLengthAt = kPayload + 8;
// The ticket field runs from payload 12 to the sender at 1036, which gives it 1024 bytes whatever
// the length before it says. Sender and seed therefore stay at fixed places even for a short
// ticket.
constexpr std::size_t kTicketAt = kPayload + 12;
constexpr std::size_t kTicketSenderAt = kPayload + 1036;
constexpr std::size_t kTicketSeedAt = kPayload + 1044;
// Messages 19 and 20: the block.
constexpr std::size_t kBlockAt = kPayload + 12;
// Short messages: the argument.
constexpr std::size_t kArgumentAt = kPayload + 2;
// Messages 27 and 29: frame and values; 28: frame, values and code.
constexpr std::size_t kHistoryFrameAt = kPayload + 2;
constexpr std::size_t kHistoryValuesAt = kPayload + 4;
constexpr std::size_t kAckFrameAt = kPayload + 6;
constexpr std::size_t kAckValuesAt = kPayload + 8;
// The ack's eight 4-byte values start at payload 8 and end before 40, so the code at 46 does not
// overlap them. Its frame and values sit 4 bytes later than in messages 27 and 29.
constexpr std::size_t kAckCodeAt = kPayload + 46;
constexpr std::size_t kHistoryValueCount = 8;
// Messages 30 and 31: the probed fields (payload 12 to 35).
constexpr std::size_t kProbeFieldsAt = kPayload + 12;
// Payload 12 to 35 is echoed as one block: lobby at 12, index at 20, stage at 22 and time at 24.
// Inside the cut-out block these become 0, 8, 10 and 12.
constexpr std::size_t kProbeFieldsSize = 24;
constexpr std::size_t kProbeLobbyAt = kPayload + 12;
constexpr std::size_t kProbeIndexAt = kPayload + 20;
constexpr std::size_t kProbeStageAt = kPayload + 22;
constexpr std::size_t kProbeTimeAt = kPayload + 24;
// Message 38: the choice.
constexpr std::size_t kChoiceAt = kPayload + 4;

// The watch-game data a host streams to a watcher.
constexpr std::uint8_t kFirstWatchType = k_EMsgWatchingData_Start;
constexpr std::uint8_t kLastWatchType = k_EMsgWatchingData_SelectFrame;

// Rematch codes and states.
constexpr std::int32_t kRematchRequest = 0;
constexpr std::int32_t kRematchIgnored = 1;
constexpr std::int32_t kRematchAccept = 2;
constexpr std::int32_t kRematchDecline = 3;
constexpr std::int32_t kRematchConfirmed = 4;
constexpr std::int32_t kRematchBackInLobby = 5;
// This is a state and not a code: it shares the value 1 with kRematchIgnored, but it is stored
// when code 0 arrives.
constexpr std::int32_t kRematchAskedByPeer = 1;

bool IsWatchType(std::uint8_t type) { return type >= kFirstWatchType && type <= kLastWatchType; }

// Affects just the wording of the log line. The dispatcher asks after its switch and the watch
// test have failed, and refuses the message whatever the answer is.
bool IsDroppedOnPeerChannel(std::uint8_t type)
{
    // 22 and 23 have no name and are never sent.
    return type == 22 || type == 23 || (type >= k_EMsgLobbyDetailDataReq && type <= k_EMsgLobbyMatchingOfferRes) ||
           (type >= k_EMsgLobbyDecidedMatch && type <= k_EMsgWatchingTerm);
}

} // namespace

// ----- Receipt ------------------------------------------------------------------------------------

void OnlineMatchingImpl::OnOskMatchRecvData(const std::uint8_t* data, std::int32_t length)
{
    // The lock is held until the dispatch returns, so the handler and the replies it sends run
    // under it too.
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    Trace("OnOskMatchRecvData");
    // The transport took the message from the peer the room's socket is
    // bound to.
    const std::uint64_t sender = m_RoomSession->GetSocketPeer();
    // A null pointer or a negative length becomes size 0, which the dispatcher refuses as a length
    // error without reading the data.
    const std::size_t size = data == nullptr || length < 0 ? 0 : static_cast<std::size_t>(length);
    DispatchPeerMessage({data, size}, sender, PeerChannel::Room);
}

void OnlineMatchingImpl::OnWatcherRecvData(int slot, const std::uint8_t* data, std::int32_t length)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    std::uint64_t sender = 0;
    // For a slot out of range, or one whose member number is outside the table, sender stays 0 and
    // the decision is left to the sender check.
    if (slot >= 0 && slot < OnlineWatchGameSlots::kSlotCount) {
        // The slot's member is the only sender its channel takes.
        const std::int32_t memberNo = m_Watch.m_Slots[static_cast<std::size_t>(slot)].m_MemberNo;
        // Member numbers count from 1 and table entries from 0, so member 1 is read from entry 0.
        if (memberNo >= 1 && memberNo <= OnlineMatchingMemberTable::kSlotCount) {
            sender = m_Members.m_MemberIds[static_cast<std::size_t>(memberNo - 1)];
        }
    }
    const std::size_t size = data == nullptr || length < 0 ? 0 : static_cast<std::size_t>(length);
    DispatchPeerMessage({data, size}, sender, PeerChannel::Watch);
}

// Logs the first refusal for a reason and stays silent on repeats, so a peer that keeps sending
// bad messages does not fill the log. The type and length shown belong to that first message.
void OnlineMatchingImpl::RefusePeerMessage(int reason, std::uint8_t type, std::size_t length)
{
    // Reason 3, the wrong sender, uses bit 8. The static_assert on kRefusalCount keeps the shift
    // below 32.
    const std::uint32_t bit = 1u << static_cast<std::uint32_t>(reason);
    if ((m_Messages.m_LoggedRefusals & bit) != 0) return;
    m_Messages.m_LoggedRefusals |= bit;
    halde::DebugLogPrintf("> OnlineMatchingImpl: OnOskMatchRecvData: type %d, %zu bytes refused: %s\n", type, length,
                          kRefusalText[static_cast<std::size_t>(reason)]);
}

// Returns true when the message may be handled, and otherwise logs the first rule it broke. The
// message must hold at least a whole header, because the type byte is read before any test;
// DispatchPeerMessage ensures this.
bool OnlineMatchingImpl::CheckPeerMessage(std::span<const std::uint8_t> message, std::uint64_t expectedSender,
                                          PeerChannel channel)
{
    const std::uint8_t type = message[OnlineMessageHeader::kTypeOffset];
    if (!OnlineMessageHeader::HasTag(message)) {
        RefusePeerMessage(kRefusedTag, type, message.size());
        return false;
    }
    OnlineMessageHeader header;
    OnlineMessageHeader::Read(message, header);
    const OnlineMessageType* entry = FindOnlineMessageType(type);
    // An unknown type has no table entry and is measured against the bare header. On the room
    // channel it can thus pass here and be refused by the dispatcher with a more fitting reason.
    const std::size_t least = entry != nullptr ? entry->m_Size : OnlineMessageHeader::kSize;
    // The size written in the header must equal the bytes received, and must reach the size of the
    // type. The second part is what lets the handlers use fixed offsets.
    if (header.m_TotalSize != message.size() || header.m_TotalSize < least) {
        RefusePeerMessage(kRefusedTotalSize, type, message.size());
        return false;
    }
    // Watch data have one size each; a watch channel carries nothing else
    // (its member is a watcher or the host, never the room's peer).
    if (IsWatchType(type) && header.m_TotalSize != least) {
        RefusePeerMessage(kRefusedWatchSize, type, message.size());
        return false;
    }
    if (channel == PeerChannel::Watch && !IsWatchType(type)) {
        RefusePeerMessage(kRefusedNotWatchData, type, message.size());
        return false;
    }
    // Watch data carry the zero addresses their header was built with;
    // the spectator's session still came from the slot's member.
    const bool zeroAddress = header.m_Sender == 0 && header.m_Receiver == 0;
    // The exemption from the address checks needs the watch channel, a watch type and both
    // addresses zero. Watch data arriving on the room channel, or carrying just one address, must
    // still name the right sender and receiver.
    const bool watchData = channel == PeerChannel::Watch && IsWatchType(type) && zeroAddress;
    // The expected sender must be a valid id even for exempt watch data, so an empty slot cannot
    // supply a message.
    if (!middleware::client::IsValidUserId(expectedSender) || (!watchData && header.m_Sender != expectedSender)) {
        RefusePeerMessage(kRefusedSender, type, message.size());
        return false;
    }
    if (!watchData && header.m_Receiver != GetOwnSteamId()) {
        RefusePeerMessage(kRefusedReceiver, type, message.size());
        return false;
    }
    if (!m_Client.IsRunning()) {
        RefusePeerMessage(kRefusedClientStopped, type, message.size());
        return false;
    }
    return true;
}

void OnlineMatchingImpl::DispatchPeerMessage(std::span<const std::uint8_t> received, std::uint64_t expectedSender,
                                             PeerChannel channel)
{
    // The upper bound protects the copy into the fixed receive buffer and the lower one the header
    // reads, so this test has to come before both.
    if (received.size() < OnlineMessageHeader::kSize || received.size() > kPeerMessageMaxSize) {
        // A message too short to contain its type byte is logged as type 0.
        const std::uint8_t type = received.size() > OnlineMessageHeader::kTypeOffset
                                      ? received[OnlineMessageHeader::kTypeOffset]
                                      : std::uint8_t{0};
        RefusePeerMessage(kRefusedLength, type, received.size());
        return;
    }
    // Handlers read the message in the receive buffer only.
    std::copy(received.begin(), received.end(), m_Messages.m_ReceiveBuffer.begin());
    // The span ends at the received length, so bytes left in the buffer by a longer earlier
    // message are out of the handlers' reach.
    const std::span<const std::uint8_t> message(m_Messages.m_ReceiveBuffer.data(), received.size());
    if (!CheckPeerMessage(message, expectedSender, channel)) return;
    // Types without a case fall through to the watch test and, failing that, are refused.
    const std::uint8_t type = message[OnlineMessageHeader::kTypeOffset];
    switch (type) {
    case k_EMsgP2PSendingTicket: HandleSessionTicket(message, expectedSender); return;
    case k_EMsgP2PSendingTicketResult: HandleSessionTicketResult(); return;
    case k_EMsgP2PReadyForData: HandleReadyForData(); return;
    case k_EMsgP2PRoomMemberInfo: HandleRoomMemberInfo(message); return;
    case k_EMsgP2PGamePlayerData: HandleGamePlayerData(message); return;
    case k_EMsgP2PRematch: HandleRematch(message); return;
    case k_EMsgP2PGameSyncStart: HandleGameSyncStart(expectedSender); return;
    case k_EMsgP2PSyncHistoryReply:
    case k_EMsgP2PSyncHistoryAck:
    case k_EMsgP2PSyncHistory: HandleSyncHistory(message, expectedSender); return;
    case k_EMsgP2PRoundTripProbe: HandleRoundTripProbe(message, expectedSender); return;
    case k_EMsgP2PRoundTripEcho: HandleRoundTripEcho(message, expectedSender); return;
    case k_EMsgP2PCode:
    case k_EMsgP2PCodeAck: HandleCode(message, expectedSender); return;
    case k_EMsgLobbyReMatchingOffer: HandleRematchChoice(message); return;
    default: break;
    }
    if (IsWatchType(type)) {
        HandleWatchData(message);
    } else {
        RefusePeerMessage(IsDroppedOnPeerChannel(type) ? kRefusedNotPeerType : kRefusedUnknownType, type,
                          message.size());
    }
}

// ----- The data exchange -----------------------------------------------------------------------------

void OnlineMatchingImpl::HandleSessionTicket(std::span<const std::uint8_t> message, std::uint64_t sender)
{
    // The length is tested before it is used for the copy below. The three refusals come before
    // the first change of state, so a refused ticket leaves the earlier ticket and seed as they
    // were.
    const std::uint32_t ticketLength = ReadU32(message, kTicketLengthAt);
    if (ticketLength > OnlineMatchingPeerSession::kTicketSize) {
        RefusePeerMessage(kRefusedTicketLength, message[OnlineMessageHeader::kTypeOffset], message.size());
        return;
    }
    // A running game keeps its seed: a new one would reseed this side only.
    if (m_GameSync.m_State != OnlineMatchingGameSync::kIdle) {
        RefusePeerMessage(kRefusedTicketDuringSync, message[OnlineMessageHeader::kTypeOffset], message.size());
        return;
    }
    // The ticket message names its sender a second time inside the payload, and this copy has to
    // agree with the sender the transport gave.
    if (ReadU64(message, kTicketSenderAt) != sender) {
        RefusePeerMessage(kRefusedTicketSender, message[OnlineMessageHeader::kTypeOffset], message.size());
        return;
    }
    halde::DebugLogPrintf("OnOskMatchRecvData::k_EMsgP2PSendingTicket\n");
    // Both players play the match's random sequence and battle from the
    // seed of the joining side's ticket.
    const std::uint32_t seed = ReadU32(message, kTicketSeedAt);
    SeedGameRandom(seed);
    AgreeBattleSeed(seed);
    // Clearing first keeps the tail of a longer earlier ticket from staying behind a shorter new
    // one.
    m_Peer.m_PeerTicket.fill(0);
    std::copy_n(message.begin() + kTicketAt, ticketLength, m_Peer.m_PeerTicket.begin());
    m_Peer.m_PeerTicketLength = ticketLength;
    m_Peer.m_BeginAuthResult = m_Client.User().BeginAuthSession(m_Peer.m_PeerTicket.data(),
                                                                 static_cast<std::int32_t>(ticketLength), sender);
    m_Peer.m_FlgPeerTicketReceived = true;
    // Records which user the session was begun for, next to the result of that call.
    m_Peer.m_CheckedPeerId = sender;
}

void OnlineMatchingImpl::HandleSessionTicketResult()
{
    halde::DebugLogPrintf("OnOskMatchRecvData::k_EMsgP2PSendingTicketResult\n");
    m_Peer.m_FlgPeerAuthenticated = true;
    m_Peer.m_TicketResendCount = 0;
    m_Peer.m_TicketResendCount2 = 0;
    // The ready message goes out now if this side already holds its block and has not sent it yet.
    // With no block held, just the flag above remains as a sign that the peer has answered.
    if (!m_Peer.m_HeldBlock.empty() && !m_Peer.m_FlgReadySent) SendSessionReady();
}

void OnlineMatchingImpl::HandleReadyForData()
{
    // The flag is set even when there is nothing to send, so a block held later can still find
    // that the peer is ready.
    m_Peer.m_FlgPeerReadyForData = true;
    if (!m_Peer.m_HeldBlock.empty() && m_Client.IsRunning()) SendPendingMemberRecord();
}

void OnlineMatchingImpl::HandleRoomMemberInfo(std::span<const std::uint8_t> message)
{
    // The slot says where the awaited record belongs; -1 means that none is awaited.
    const std::int32_t slot = m_Peer.m_MemberReplySlot;
    const std::uint8_t type = message[OnlineMessageHeader::kTypeOffset];
    if (!IsRankMatchRoom() || slot < 0 || slot >= OnlineMatchingMemberTable::kSlotCount) {
        RefusePeerMessage(kRefusedNoRecordDestination, type, message.size());
        return;
    }
    OnlineMemberInfo record;
    // The record is read into a local first, so an unreadable one leaves the member table
    // untouched and the slot still waiting.
    if (!ReadMemberInfoFromOutside(message.subspan(kBlockAt, OnlineMemberInfo::kSize), record)) {
        RefusePeerMessage(kRefusedMemberRecord, type, message.size());
        return;
    }
    // Presence is decided here and not by the value the peer sent.
    record.m_Present = 1;
    m_Members.m_MemberInfo[static_cast<std::size_t>(slot)] = record;
    // The slot serves for one record: a second one is refused until a new slot is set.
    m_Peer.m_MemberReplySlot = -1;
}

void OnlineMatchingImpl::HandleGamePlayerData(std::span<const std::uint8_t> message)
{
    std::span<std::uint8_t> destination = m_Peer.m_ReplyDestination;
    // An empty destination means the exchange has not begun on this side. The block is then copied
    // out of the receive buffer, which the next message overwrites; a later early block replaces
    // this one.
    if (destination.size() < GamePlayerData::kSize) {
        halde::DebugLogPrintf("OnOskMatchRecvData: game player data before the exchange; kept until it begins\n");
        m_Peer.m_EarlyGamePlayerData.assign(message.begin() + kBlockAt,
                                            message.begin() + kBlockAt + GamePlayerData::kSize);
        return;
    }
    std::copy_n(message.begin() + kBlockAt, GamePlayerData::kSize, destination.begin());
    // The destination is dropped after one use, so a repeated block goes to the early copy and
    // does not overwrite data already taken over.
    m_Peer.m_ReplyDestination = {};
    m_Peer.m_FlgPeerGamePlayerDataReceived = true;
}

// ----- Rematch and the game sync --------------------------------------------------------------------

void OnlineMatchingImpl::HandleRematch(std::span<const std::uint8_t> message)
{
    // The argument is read as signed, so 0xFFFF becomes -1 and fails the range test.
    const auto code = static_cast<std::int16_t>(ReadU16(message, kArgumentAt));
    if (code < kRematchRequest || code > kRematchBackInLobby) {
        RefusePeerMessage(kRefusedRematchCode, message[OnlineMessageHeader::kTypeOffset], message.size());
        return;
    }
    // The owner is side 0 and the other player side 1. The state changed below is the one in the
    // local player's own entry, so a request from the peer marks this side as asked.
    const int side = IsLocalOwner() ? 0 : 1;
    // On side 1 the room needs at least two members, on side 0 at least one; otherwise there is no
    // entry to change. A ranked room also ignores the message while it is busy.
    if (GetRoomMemberCount() <= side || (IsRankMatchRoom() && IsBusy())) return;
    const std::int32_t state = m_Members.m_MemberInfo[static_cast<std::size_t>(side)].m_RematchState;
    switch (code) {
    case kRematchRequest:
        // Request and accept move the state forward only from below 2. A late request after an
        // accept, for instance, does not set 2 back to 1.
        if (state < kRematchAccept) SetMemberRematchState(kRematchAskedByPeer, side);
        break;
    case kRematchIgnored: break;
    case kRematchAccept:
        if (state < kRematchAccept) SetMemberRematchState(kRematchAccept, side);
        break;
    case kRematchDecline: SetMemberRematchState(kRematchDecline, side); break;
    case kRematchConfirmed:
        // A confirmation counts as 4 while this side is in the game; outside it the state becomes
        // 5, back in the lobby.
        SetMemberRematchState(m_Room.m_FlgInGame ? kRematchConfirmed : kRematchBackInLobby, side);
        break;
    default: SetMemberRematchState(kRematchBackInLobby, side); break;
    }
}

void OnlineMatchingImpl::HandleGameSyncStart(std::uint64_t sender)
{
    // The owner ignores this message; the other side answers it with the same type.
    if (IsLocalOwner()) return;
    if (m_GameSync.m_State == OnlineMatchingGameSync::kStarting) {
        SendShortPeerMessage(k_EMsgP2PGameSyncStart, 0, sender);
    } else {
        // The start came before this side was ready to answer, so it is remembered in place of a
        // reply.
        m_GameSync.m_FlgPeerStartedGameSync = true;
    }
}

// Stores up to eight values of one side and returns true, or returns false without storing when
// the game is not running or the frame is not beyond the local sync frame. HandleSyncHistory uses
// false as its cue to answer.
bool OnlineMatchingImpl::StoreSyncHistory(int side, std::span<const std::uint8_t> message)
{
    if (m_GameSync.m_State != OnlineMatchingGameSync::kRunning) return false;
    const bool ack = message[OnlineMessageHeader::kTypeOffset] == k_EMsgP2PSyncHistoryAck;
    const std::int32_t frame = ReadU16(message, ack ? kAckFrameAt : kHistoryFrameAt);
    if (frame <= m_GameSync.m_LocalSyncFrame) return false;
    const std::span<const std::uint8_t> values =
        message.subspan(ack ? kAckValuesAt : kHistoryValuesAt, 4 * kHistoryValueCount);
    const auto at = static_cast<std::size_t>(side & 1);
    // Value k belongs to frame - k; there is none before frame 0.
    for (std::size_t k = 0; k < kHistoryValueCount && static_cast<std::int32_t>(k) <= frame; ++k) {
        const std::int32_t entryFrame = frame - static_cast<std::int32_t>(k);
        OnlineMatchingGameSync::HistoryEntry& entry =
            m_GameSync.m_History[static_cast<std::size_t>(entryFrame) % OnlineMatchingGameSync::kHistorySize];
        entry.m_Value[at] = ReadU32(values, 4 * k);
        // The history is a ring in which different frames share an entry, so the frame number is
        // kept beside the value for each side. A reader can then tell whether the value is the one
        // it wants.
        entry.m_Frame[at] = entryFrame;
    }
    return true;
}

void OnlineMatchingImpl::HandleSyncHistory(std::span<const std::uint8_t> message, std::uint64_t sender)
{
    if (m_GameSync.m_State != OnlineMatchingGameSync::kRunning) return;
    const std::uint8_t type = message[OnlineMessageHeader::kTypeOffset];
    const bool ack = type == k_EMsgP2PSyncHistoryAck;
    const int localSide = IsLocalOwner() ? 0 : 1;
    // The store stands first so that it runs for all three types; with the type test in front,
    // replies and acks would not be stored. Only message type k_EMsgP2PSyncHistory gets an answer,
    // so two sides cannot reply to each other's replies without end.
    if (!StoreSyncHistory(1 - localSide, message) && type == k_EMsgP2PSyncHistory) {
        // Our values for F down to F-7; 0 for frames before the first.
        const std::int32_t frame = ReadU16(message, kHistoryFrameAt);
        const auto local = static_cast<std::size_t>(localSide);
        std::array<std::uint8_t, 40> payload{};
        // Frame at 2 and values from 4 match the offsets at which StoreSyncHistory reads a reply.
        // The last value ends at byte 36 of the 40.
        WriteU16(payload, 2, static_cast<std::uint16_t>(frame));
        for (std::size_t i = 0; i < kHistoryValueCount; ++i) {
            const std::int32_t at = frame - static_cast<std::int32_t>(i);
            if (at < 0) break;
            const OnlineMatchingGameSync::HistoryEntry& entry =
                m_GameSync.m_History[static_cast<std::size_t>(at) % OnlineMatchingGameSync::kHistorySize];
            // An entry that now holds another frame is sent as 0, so an old value does not pass
            // for the requested frame.
            WriteU32(payload, 4 + 4 * i, entry.m_Frame[local] == at ? entry.m_Value[local] : 0);
        }
        SendPeerMessage(k_EMsgP2PSyncHistoryReply, payload, sender);
    }
    // The code goes back whether or not the values were stored, as the peer times its round trip
    // by it.
    if (ack) SendShortPeerMessage(k_EMsgP2PCodeAck, ReadU16(message, kAckCodeAt), sender);
}

// ----- Round trips ------------------------------------------------------------------------------------

std::int64_t OnlineMatchingImpl::RoundTripTimerMs() const
{
    // Time since the last restart. Values from before and after a restart cannot be compared.
    return OnlineClock::NowMs() - m_GameSync.m_RoundTripStartMs;
}

void OnlineMatchingImpl::RestartRoundTripTimer()
{
    m_GameSync.m_RoundTripStartMs = OnlineClock::NowMs();
    m_GameSync.m_RoundTripElapsedMs = 0;
}

// Sends the probed fields at payload 12 as a probe or an echo, depending on type. They may be at
// most 24 bytes long, which fills the 36-byte payload to its end.
void OnlineMatchingImpl::SendRoundTripProbe(std::uint64_t target, std::span<const std::uint8_t> probedFields,
                                            std::uint8_t type)
{
    std::array<std::uint8_t, 36> payload{};
    std::copy(probedFields.begin(), probedFields.end(), payload.begin() + 12);
    SendPeerMessage(type, payload, target);
}

void OnlineMatchingImpl::HandleRoundTripProbe(std::span<const std::uint8_t> message, std::uint64_t sender)
{
    // The fields return unchanged, including the sender's own time, so the delay is worked out on
    // one clock and this side keeps no state.
    SendRoundTripProbe(sender, message.subspan(kProbeFieldsAt, kProbeFieldsSize), k_EMsgP2PRoundTripEcho);
}

// Handles both passes of a ping measurement. The stage 0 echo shows that the peer answers and
// starts a second probe carrying the current time; the stage 1 echo brings that time back and
// yields the delay for the search result.
void OnlineMatchingImpl::HandleRoundTripEcho(std::span<const std::uint8_t> message, std::uint64_t sender)
{
    const std::uint8_t type = message[OnlineMessageHeader::kTypeOffset];
    const std::int32_t index = static_cast<std::int16_t>(ReadU16(message, kProbeIndexAt));
    // The index comes from the peer and selects an entry in several arrays, so it is held to the
    // probe limit here and to the current result count below.
    if (index < 0 || index >= static_cast<std::int32_t>(OnlineMatchingMessageState::kProbeResults)) {
        RefusePeerMessage(kRefusedResultIndex, type, message.size());
        return;
    }
    const std::uint64_t lobbyId = ReadU64(message, kProbeLobbyAt);
    const auto at = static_cast<std::size_t>(index);
    // The lobby must match as well, since the list may have changed after the probe was sent and
    // the index would then point at another room.
    if (at >= m_Room.m_SearchResults.size() || m_Room.m_SearchResults[at].m_LobbyId != lobbyId) {
        RefusePeerMessage(kRefusedResultLobby, type, message.size());
        return;
    }
    if (message[kProbeStageAt] == 0) {
        m_Messages.m_ProbeAnswered[at] = true;
        ++m_Messages.m_ProbeEchoCount;
        SendRoundTripReply(sender, message.subspan(kProbeFieldsAt, kProbeFieldsSize));
        return;
    }
    const auto sentMs = static_cast<std::int64_t>(ReadU32(message, kProbeTimeAt));
    // With the timer at 165 ms and a sent time of 120 the delay is 45. A zero or negative
    // difference, such as after a timer restart, becomes 1.
    const std::int64_t delay = std::max<std::int64_t>(1, static_cast<std::uint32_t>(RoundTripTimerMs()) - sentMs);
    halde::DebugLogPrintf("!!!DELAY IN TICKS: %lld!!! \n", static_cast<long long>(delay));
    m_Room.m_SearchDelays[at] = delay;
    // The search result holds 32 bits, so a longer delay is capped there while m_SearchDelays
    // keeps the full value.
    m_Room.m_SearchResults[at].m_PingMs = static_cast<std::int32_t>(std::min<std::int64_t>(delay, INT32_MAX));
    SetSearchResultPingProbe(lobbyId, index, delay);
    m_Messages.m_FlgPingMeasured = true;
}

// A code is answered with its ack, while an ack ends the measurement this side began.
void OnlineMatchingImpl::HandleCode(std::span<const std::uint8_t> message, std::uint64_t /*sender*/)
{
    if (message[OnlineMessageHeader::kTypeOffset] == k_EMsgP2PCode) {
        SendCodeReply(message);
        return;
    }
    const std::uint16_t code = ReadU16(message, kArgumentAt);
    // Just the ack for the latest round trip number is timed; one for an earlier number would give
    // a wrong duration. The number is cut to 16 bits because that is the width in which it
    // travels.
    if (code == static_cast<std::uint16_t>(m_GameSync.m_LastRoundTripNo)) {
        m_GameSync.m_LastRoundTripMs = RoundTripTimerMs();
    }
}

// Begins the second pass after a stage 0 echo. It saves the elapsed time before taking a new one,
// and sends nothing if the client is not running.
void OnlineMatchingImpl::SendRoundTripReply(std::uint64_t peer, std::span<const std::uint8_t> echoedFields)
{
    if (!m_Client.IsRunning()) return;
    m_Messages.m_FlgProbeAnswered = true;
    m_GameSync.m_RoundTripPreviousElapsedMs = m_GameSync.m_RoundTripElapsedMs;
    m_GameSync.m_RoundTripElapsedMs = RoundTripTimerMs();
    // The second pass: same lobby and index, stage 1, sent now.
    std::array<std::uint8_t, kProbeFieldsSize> fields{};
    // The lobby and index are carried over, so the next echo can be matched to the same search
    // result.
    std::copy_n(echoedFields.begin(), std::min(echoedFields.size(), fields.size()), fields.begin());
    fields[kProbeStageAt - kProbeFieldsAt] = 1;
    // The time is a timer reading and not a clock time, so the receiver can do no more than echo
    // it.
    WriteU32(fields, kProbeTimeAt - kProbeFieldsAt, static_cast<std::uint32_t>(m_GameSync.m_RoundTripElapsedMs));
    SendRoundTripProbe(peer, fields, k_EMsgP2PRoundTripProbe);
}

void OnlineMatchingImpl::SendCodeReply(std::span<const std::uint8_t> message)
{
    OnlineMessageHeader header;
    OnlineMessageHeader::Read(message, header);
    // The reply goes to the sender named in the header, which CheckPeerMessage has already matched
    // with the room's peer.
    SendShortPeerMessage(k_EMsgP2PCodeAck, ReadU16(message, kArgumentAt), header.m_Sender);
}

void OnlineMatchingImpl::HandleRematchChoice(std::span<const std::uint8_t> message)
{
    constexpr std::int32_t kLeastChoice = -1;
    constexpr std::int32_t kGreatestChoice = 2;
    // The choice is a signed value in 4 bytes, so 0xFFFFFFFF reads as -1, the lowest one accepted.
    const auto choice = static_cast<std::int32_t>(ReadU32(message, kChoiceAt));
    if (choice < kLeastChoice || choice > kGreatestChoice) {
        RefusePeerMessage(kRefusedRematchChoice, message[OnlineMessageHeader::kTypeOffset], message.size());
        return;
    }
    ApplyOpponentRematchChoice(choice);
}

// ----- Watch data ----------------------------------------------------------------------------------------

// Data messages 56 to 61 of a watched match: the watcher's, each stored only
// into the receive buffer its request prepared.
void OnlineMatchingImpl::HandleWatchData(std::span<const std::uint8_t> message) { m_WatchWatcher.HandleData(message); }

} // namespace application
