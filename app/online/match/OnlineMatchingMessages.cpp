// Sending peer, lobby-chat and watcher messages: the queues they wait in,
// their drain once per frame, and whether a member-data exchange is done.

#include "app/online/match/OnlineMatchingImpl.h"

#include <algorithm>
#include <array>

#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/transport/OskSocket.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using middleware::client::ClientCallbacks;

namespace {

// Rollback-session states in which peer messages may leave.
constexpr std::int32_t kFirstSendingState = 3;
// Both bounds are inclusive. In any other state SendQueuedData returns before it touches the queue
// or the pause count, so messages wait rather than being dropped.
constexpr std::int32_t kLastSendingState = 8;
// Where a message repeats its type.
constexpr std::size_t kShortTypeOffset = OnlineMessageHeader::kSize;
// The header is 36 bytes, so a block message repeats its type at offset 40 and its exchange block
// starts at 48.
constexpr std::size_t kBlockTypeOffset = OnlineMessageHeader::kSize + 4;
// Where an exchange block starts.
constexpr std::size_t kExchangeBlockOffset = OnlineMessageHeader::kSize + 12;

// Writes a fresh header of `type` and `size` and the repeated type where
// the type's layout keeps it.
void WriteMessageFrame(std::span<std::uint8_t> message, std::uint8_t type)
{
    OnlineMessageHeader header;
    header.Init(type, static_cast<std::uint16_t>(message.size()));
    header.Write(message);
    // A type missing from the table still gets its header, only without the repeated type.
    const OnlineMessageType* entry = FindOnlineMessageType(type);
    if (entry == nullptr) return;
    // The size test keeps the two-byte write inside the message. In the short layout this lands on
    // the first two payload bytes and replaces what a caller put there.
    if (entry->m_Layout == OnlineMessageLayout::Short && message.size() >= kShortTypeOffset + 2) {
        online_wire::WriteU16(message, kShortTypeOffset, type);
    } else if (entry->m_Layout == OnlineMessageLayout::Block && message.size() >= kBlockTypeOffset + 2) {
        online_wire::WriteU16(message, kBlockTypeOffset, type);
    }
}

// The size of a message of `type` with `payloadSize` payload bytes: at
// least the type's size.
std::size_t MessageSizeOf(std::uint8_t type, std::size_t payloadSize)
{
    const OnlineMessageType* entry = FindOnlineMessageType(type);
    const std::size_t least = entry != nullptr ? entry->m_Size : OnlineMessageHeader::kSize;
    // A 4-byte payload gives 36 + 4 = 40 bytes, but a type whose table size is 48 still goes out
    // with 48. The callers zero their buffers, so the extra 8 bytes are zero.
    return std::max(least, OnlineMessageHeader::kSize + payloadSize);
}

// Queues a message; an answer of which only the newest counts takes the
// place of the one still queued for its target.
template <typename Queue>
bool PushSendRecord(Queue& queue, std::uint64_t target, std::span<const std::uint8_t> message)
{
    // Reads into the header, so callers must have checked that the message is at least a header
    // long.
    const std::uint8_t type = message[OnlineMessageHeader::kTypeOffset];
    return IsNewestOnlyAnswer(type) ? queue.PushReplacing(target, type, message) : queue.Push(target, type, message);
}

} // namespace

// ----- Peer messages ------------------------------------------------------------------------------

void OnlineMatchingImpl::SendPeerMessage(std::uint64_t target, std::span<std::uint8_t> message)
{
    // SendExchangeBlock already holds this lock when it calls here, so the lock has to stay
    // re-entrant on one thread.
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Checked before the header is touched: the calls below work on header bytes that a shorter
    // message would not have.
    if (!middleware::client::IsValidUserId(target) || message.size() < OnlineMessageHeader::kSize ||
        message.size() > kPeerMessageMaxSize) {
        halde::DebugLogPrintf("OnlineMatchingImpl:SendPeerMessage: not queued (%zu bytes)\n", message.size());
        return;
    }
    OnlineMessageHeader::Address(message, GetOwnSteamId(), target);
    OnlineMessageHeader::SetSessionValue(message, m_Room.m_LobbyNumber);
    // Nothing is sent here; the record leaves in SendQueuedData. A full queue drops the message
    // with a log line only, and the caller is not told.
    if (!PushSendRecord(m_Peer.m_SendQueue, target, message)) {
        halde::DebugLogPrintf("OnlineMatchingImpl:SendPeerMessage: queue full, type %d not queued\n",
                              message[OnlineMessageHeader::kTypeOffset]);
    }
}

// The form the layer's own senders use: the payload from offset 36, the
// message at least the type's size, the type repeated where its layout
// keeps it.
void OnlineMatchingImpl::SendPeerMessage(std::uint8_t type, std::span<const std::uint8_t> payload,
                                         std::uint64_t target)
{
    const std::string name = "SendPeerMessage " + std::to_string(type);
    Trace(name.c_str());
    const std::size_t size = MessageSizeOf(type, payload.size());
    // Must come before the copy, which would otherwise run past the fixed buffer.
    if (size > kPeerMessageMaxSize) return;
    std::array<std::uint8_t, kPeerMessageMaxSize> message{};
    std::copy(payload.begin(), payload.end(), message.begin() + OnlineMessageHeader::kSize);
    const std::span<std::uint8_t> bytes(message.data(), size);
    // Written after the payload copy so that the repeated type wins over whatever the payload held
    // at that offset.
    WriteMessageFrame(bytes, type);
    SendPeerMessage(target, bytes);
}

// The argument ends up at message offset 38, right after the repeated type at 36.
void OnlineMatchingImpl::SendShortPeerMessage(std::uint8_t type, std::uint16_t argument, std::uint64_t target)
{
    std::array<std::uint8_t, 4> payload{};
    online_wire::WriteU16(payload, 0, type);
    online_wire::WriteU16(payload, 2, argument);
    SendPeerMessage(type, payload, target);
}

void OnlineMatchingImpl::SendExchangeBlock(std::uint8_t type, std::span<const std::uint8_t> block,
                                           std::uint64_t target)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Stays 0 for every type but the two exchange types, and 0 is refused below.
    std::size_t blockSize = 0;
    if (type == k_EMsgP2PRoomMemberInfo) blockSize = OnlineMemberInfo::kSize;
    if (type == k_EMsgP2PGamePlayerData) blockSize = GamePlayerData::kSize;
    // A longer block is accepted, but only its first blockSize bytes are sent.
    if (blockSize == 0 || block.size() < blockSize || !middleware::client::IsValidUserId(target)) {
        halde::DebugLogPrintf("OnlineMatchingImpl:SendExchangeBlock: type %d not sent\n", type);
        return;
    }
    std::array<std::uint8_t, kPeerMessageMaxSize> message{};
    const std::span<std::uint8_t> bytes(message.data(), kExchangeBlockOffset + blockSize);
    WriteMessageFrame(bytes, type);
    std::copy_n(block.begin(), blockSize, message.begin() + kExchangeBlockOffset);
    SendPeerMessage(target, bytes);
}

// The pause is tested once, before the loop, so one call may send the whole queue. The next 60
// calls in a sending state then only count down, and the one after them sends again.
void OnlineMatchingImpl::SendQueuedData()
{
    Trace("SendQueuedData");
    const std::int32_t state = m_RoomSession->GetMainState();
    if (state < kFirstSendingState || state > kLastSendingState) return;
    if (m_Peer.m_SendPauseCount > 0) {
        --m_Peer.m_SendPauseCount;
        return;
    }
    // The socket state is read again on each pass because a send may have changed it.
    while (!m_Peer.m_SendQueue.Empty() && m_RoomSession->GetSocketState() == OSK_FS_CONNECTED) {
        const PeerSendQueue::Record& record = m_Peer.m_SendQueue.Front();
        halde::DebugLogPrintf("OnlineMatchingImpl:SendQueuedData: send data type=%d\n",
                              static_cast<int>(record.m_Type));
        const auto length = static_cast<std::int32_t>(record.m_Length);
        const std::int32_t sent = m_RoomSession->SendOnSocket(record.m_Target, record.Message());
        if (sent < length) {
            // The record stays at the front for the next frame.
            halde::DebugLogPrintf("OnlineMatchingImpl:SendQueuedData: short send %d of %d\n", sent, length);
            // Leaves the pop and the pause below undone. If an earlier record went out in this
            // same call, the pause it set still holds the retry back.
            return;
        }
        // Popped only after the last use of `record`, which refers to the queue's front.
        m_Peer.m_SendQueue.PopFront();
        m_Peer.m_SendPauseCount = OnlineMatchingMessageState::kSendPauseFrames;
    }
    // Without a connection the waiting messages are dropped, so they do not reach a connection
    // made later.
    if (m_RoomSession->GetSocketState() != OSK_FS_CONNECTED) m_Peer.m_SendQueue.Clear();
}

// ----- Lobby chat -----------------------------------------------------------------------------------

void OnlineMatchingImpl::QueueLobbyChatMessage(std::uint64_t target, std::span<std::uint8_t> message)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Only a zero target is refused here, while SendPeerMessage asks for a valid user id. No
    // session value is written either.
    if (target == 0 || message.size() < OnlineMessageHeader::kSize || message.size() > kLobbyChatMessageMaxSize) {
        halde::DebugLogPrintf("OnlineMatchingImpl:QueueLobbyChatMessage: not queued (%zu bytes)\n", message.size());
        return;
    }
    OnlineMessageHeader::Address(message, GetOwnSteamId(), target);
    if (!PushSendRecord(m_LobbyChat.m_SendQueue, target, message)) {
        halde::DebugLogPrintf("OnlineMatchingImpl:QueueLobbyChatMessage: queue full, type %d not queued\n",
                              message[OnlineMessageHeader::kTypeOffset]);
    }
}

// Same as the overload above with the arguments swapped; the lock and the checks are there.
void OnlineMatchingImpl::QueueLobbyChatMessage(std::span<std::uint8_t> message, std::uint64_t target)
{
    QueueLobbyChatMessage(target, message);
}

// Unlike the peer form, this writes no repeated type: a body that needs one must bring it, as
// SendMatchPlayerEndGame does.
void OnlineMatchingImpl::SendLobbyChatMessage(std::uint8_t type, std::span<const std::uint8_t> payload,
                                              std::uint64_t target)
{
    const std::string name = "SendLobbyChatMessage " + std::to_string(type);
    Trace(name.c_str());
    const std::size_t size = MessageSizeOf(type, payload.size());
    if (size > kLobbyChatMessageMaxSize) return;
    std::array<std::uint8_t, kLobbyChatMessageMaxSize> message{};
    std::copy(payload.begin(), payload.end(), message.begin() + OnlineMessageHeader::kSize);
    const std::span<std::uint8_t> bytes(message.data(), size);
    OnlineMessageHeader header;
    header.Init(type, static_cast<std::uint16_t>(size));
    header.Write(bytes);
    QueueLobbyChatMessage(target, bytes);
}

void OnlineMatchingImpl::FlushLobbyChatSendQueue()
{
    Trace("FlushLobbyChatSendQueue");
    middleware::client::ClientMatchmaking& matchmaking = m_Client.Matchmaking();
    // The count includes this player, so more than 1 means somebody can receive the message.
    while (!m_LobbyChat.m_SendQueue.Empty() && matchmaking.GetNumLobbyMembers(m_Room.m_LobbyId) > 1) {
        const LobbyChatSendQueue::Record& record = m_LobbyChat.m_SendQueue.Front();
        // The call takes no target: the message goes to the lobby, and whom it is meant for stands
        // only in its header.
        if (!matchmaking.SendLobbyChatMsg(m_Room.m_LobbyId, record.m_Message.data(),
                                          static_cast<std::int32_t>(record.m_Length))) {
            halde::DebugLogPrintf("OnlineMatchingImpl:FlushLobbyChatSendQueue: send of type %d failed\n",
                                  static_cast<int>(record.m_Type));
            // The failed record stays at the front, so the order is kept and the next call tries
            // it again.
            return;
        }
        m_LobbyChat.m_SendQueue.PopFront();
    }
    // Nobody to send to (a lobby left, or alone in it): the queue and its
    // memory go.
    if (matchmaking.GetNumLobbyMembers(m_Room.m_LobbyId) <= 1) m_LobbyChat.m_SendQueue.Release();
}

// ----- Watchers ----------------------------------------------------------------------------------------

void OnlineMatchingImpl::SendWatcherMessage(std::int32_t threadNo, std::span<const std::uint8_t> message)
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // Taken after the callbacks lock; code that needs both must keep this order or risk a
    // deadlock. It is held through the push because `slot` points into shared state.
    std::lock_guard threadLock(m_Watch.m_ThreadLock);
    WatchGameSlot* slot = m_WatchThreads.FindSlotByThread(threadNo);
    // Member numbers start at 1, so member 3 is index 2. A missing slot gives 0 and with it target
    // 0, which the check below must refuse before `slot` is dereferenced.
    const std::int32_t memberNo = slot != nullptr ? slot->m_MemberNo : 0;
    const std::uint64_t target = memberNo >= 1 && memberNo <= OnlineMatchingMemberTable::kSlotCount
                                     ? m_Members.m_MemberIds[static_cast<std::size_t>(memberNo - 1)]
                                     : 0;
    if (!middleware::client::IsValidUserId(target) || message.size() > kPeerMessageMaxSize ||
        message.size() < OnlineMessageHeader::kSize) {
        halde::DebugLogPrintf("OnlineMatchingImpl:SendWatcherMessage: thread %d, %zu bytes not sent\n", threadNo,
                              message.size());
        return;
    }
    // The message is queued as it came: no addresses are written, and a newer answer does not
    // replace a queued one.
    if (!slot->m_SendQueue.Push(target, message[OnlineMessageHeader::kTypeOffset], message)) {
        halde::DebugLogPrintf("OnlineMatchingImpl:SendWatcherMessage: thread %d, queue full\n", threadNo);
    }
}

// ----- Exchanges -----------------------------------------------------------------------------------------

bool OnlineMatchingImpl::IsDataExchanged() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // An error also ends the exchange, so a waiting caller is released. True therefore does not
    // prove that data arrived.
    if (m_Room.m_LastError != kErrorNone) return true;
    // No destination and slot -1 mean that no answer is still awaited.
    const bool replyFilled = m_Peer.m_ReplyDestination.empty() && m_Peer.m_MemberReplySlot < 0;
    return m_Peer.m_FlgBlockSent && m_Peer.m_FlgPeerReadyForData && replyFilled;
}

bool OnlineMatchingImpl::IsGamePlayerDataExchanged() const
{
    ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
    // The held type tells this exchange from one of member records. Both tests apply even after an
    // error, so an error alone does not make this true.
    return m_Peer.m_HeldBlockType == k_EMsgP2PGamePlayerData &&
           m_Peer.m_FlgPeerGamePlayerDataReceived && IsDataExchanged();
}

} // namespace application
