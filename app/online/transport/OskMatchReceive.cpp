// The receive step of a match context and the user messages it keeps.

#include "app/online/transport/OskMatchImpl.h"

#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskLog.h"
#include "app/online/transport/OskMatchFixedWorkArea.h"
#include "app/online/transport/OskMatchMessage.h"
#include "app/online/transport/OskSocket.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace application {

namespace msg = OskMatchMessage;

// Reads every message the socket has queued. A failed read or a message of
// another session ends the step; the rest waits for the next poll.
void OskMatchImpl::ReceiveMessages(OskContext& stack)
{
    std::array<std::uint8_t, kOskMaxPayloadBytes> buffer;
    for (std::size_t socketIndex = 0; socketIndex < m_Sockets.size(); ++socketIndex) {
        for (;;) {
            const std::int32_t length = oskSockRecv(stack, m_Sockets[socketIndex], buffer.data());
            if (length < 0) return;
            if (length == 0) break;
            const std::span<std::uint8_t> message(buffer.data(), static_cast<std::size_t>(length));
            if (!ReceiveMessage(stack, socketIndex, message)) return;
        }
    }
}

// One received message; false when the step must end.
bool OskMatchImpl::ReceiveMessage(OskContext& stack, std::size_t socketIndex, std::span<std::uint8_t> message)
{
    // A message too short to carry a session value cannot carry ours.
    if (message.size() < msg::kHeaderSize || msg::ReadU32(message, msg::kSessionValueOffset) != m_SessionValue) {
        oskLogPrintf(stack, kOskLogError, "Error:oskMatchRecvMsg() - message of %d bytes from another session.",
                     static_cast<int>(message.size()));
        return false;
    }
    const std::uint8_t sender = message[msg::kSenderOffset];
    const std::uint16_t frameCounter = msg::ReadU16(message, msg::kFrameCounterOffset);
    if (!msg::HasMagic(message)) {
        oskLogPrintf(stack, kOskLogDatagram, "-------- oskMatchRecvDataImpl(p_buf, %d) - receive other message.",
                     static_cast<int>(message.size()));
        if (m_OtherMessageCallback) m_OtherMessageCallback(message);
        return true;
    }
    if (message[msg::kTypeOffset] == msg::kTypeUser) {
        oskLogPrintf(stack, kOskLogDatagram,
                     "-------- oskMatchRecvDataImpl(p_buf, %d, %d, %d) - receive user message.",
                     static_cast<int>(message.size()), frameCounter, sender);
        return ReceiveUserMessage(stack, message);
    }
    oskLogPrintf(stack, kOskLogDatagram, "-------- oskMatchRecvDataImpl(p_buf, %d, %d, %d) - receive library message.",
                 static_cast<int>(message.size()), frameCounter, sender);
    HandleLayerMessage(stack, socketIndex, message);
    return true;
}

// Keeps a user message as its header declares it. A declared length that
// is shorter than a header, longer than a user message or longer than what
// arrived is dropped here, so every kept record can be read back whole.
// The socket layer has acknowledged the message, so the peer never sends it
// again: one that the work area's receive buffer cannot take waits behind it
// in arrival order, and only past that queue's bound is it dropped.
bool OskMatchImpl::ReceiveUserMessage(OskContext& stack, std::span<const std::uint8_t> message)
{
    const std::uint16_t total = msg::ReadU16(message, msg::kTotalLengthOffset);
    if (total < msg::kHeaderSize || total > msg::kMaxUserLength || total > message.size()) {
        oskLogPrintf(stack, kOskLogError, "Error:oskMatchRecvMsg() - user message of %d bytes declares %d.",
                     static_cast<int>(message.size()), total);
        return true;
    }
    const std::span<const std::uint8_t> kept = message.first(total);
    if (m_HeldUserMessages.empty() && GetWorkArea().AppendUserMessage(kept)) return true;
    if (m_HeldUserBytes + kept.size() > kMaxHeldUserBytes) {
        oskLogPrintf(stack, kOskLogError, "Error:FixedWorkArea Recv buffer size exceeded.");
        return false;
    }
    m_HeldUserMessages.emplace_back(kept.begin(), kept.end());
    m_HeldUserBytes += kept.size();
    return true;
}

// Moves the held user messages that now fit into the receive buffer, oldest
// first.
void OskMatchImpl::RefillReceiveBuffer()
{
    OskMatchFixedWorkArea workArea = GetWorkArea();
    while (!m_HeldUserMessages.empty() && workArea.AppendUserMessage(m_HeldUserMessages.front())) {
        m_HeldUserBytes -= m_HeldUserMessages.front().size();
        m_HeldUserMessages.pop_front();
    }
}

void OskMatchImpl::DropHeldUserMessages()
{
    m_HeldUserMessages.clear();
    m_HeldUserBytes = 0;
}

// The sender is named by its index: one that is no remote client reached
// through this socket is unknown, and nothing is answered or counted for it.
void OskMatchImpl::HandleLayerMessage(OskContext& stack, std::size_t socketIndex, std::span<const std::uint8_t> message)
{
    OskMatchClient* sender = FindRemoteClient(message[msg::kSenderOffset], socketIndex);
    if (sender != nullptr) {
        sender->m_FrameCounter = std::max(sender->m_FrameCounter, msg::ReadU16(message, msg::kFrameCounterOffset));
    }
    const OskMatchClient* local = FindLocalClient();
    const std::uint32_t localState = local != nullptr ? static_cast<std::uint32_t>(local->m_State) : 0;
    switch (message[msg::kTypeOffset]) {
    case msg::kTypeStartRequest:
        // Answered only once this side has asked to start too.
        if (sender != nullptr && (m_MainState == OSK_MATCH_NSS_MATCH_WAIT || m_MainState == OSK_MATCH_NSS_MATCH)) {
            SendShort(stack, sender->m_Index, msg::kTypeStartAck, localState);
        }
        break;
    case msg::kTypeStartAck:
        if (sender != nullptr && sender->m_State != kOskMatchClientInMatch) {
            sender->m_State = kOskMatchClientStartAgreed;
        }
        break;
    case msg::kTypeStopRequest:
        // A running match answers only once this side has asked to stop too.
        if (sender != nullptr && !(m_MainState == OSK_MATCH_NSS_MATCH && m_SubState != OSK_MATCH_NSC_WAIT_STOP)) {
            SendShort(stack, sender->m_Index, msg::kTypeStopAck, localState);
        }
        // A peer that asks to stop agrees to the stop, whenever this side
        // asks for it. Its answer to this side's own request is not waited
        // for as well: once it has this side's answer it is stopped and may
        // leave, and that answer may be lost with it.
        if (sender != nullptr && m_MainState == OSK_MATCH_NSS_MATCH) sender->m_State = kOskMatchClientStopAgreed;
        break;
    case msg::kTypeStopAck:
        if (sender != nullptr && sender->m_State != kOskMatchClientStartAgreed) {
            sender->m_State = kOskMatchClientStopAgreed;
        }
        break;
    case msg::kTypePingRequest:
        if (sender != nullptr) {
            std::array<std::uint8_t, msg::kPingLength> reply{};
            msg::WriteHeader(reply, msg::kTypePingReply);
            const std::size_t echoed = std::min(message.size() - msg::kHeaderSize, msg::kPingPayloadSize);
            std::memcpy(reply.data() + msg::kHeaderSize, message.data() + msg::kHeaderSize, echoed);
            SendMsg(stack, sender->m_Index, reply);
        }
        break;
    case msg::kTypePingReply:
        if (sender != nullptr) HandlePingReply(stack, *sender, message);
        break;
    default:
        break;
    }
}

// ---- User messages ----

std::int32_t OskMatchImpl::RecvRawData(OskContext& stack, void* buffer, std::uint8_t bufferSize, int* sender)
{
    if (bufferSize == 0 || m_WorkArea == nullptr) return 0;
    OskMatchFixedWorkArea workArea = GetWorkArea();
    if (!workArea.HasUserMessage()) return 0;
    const std::uint32_t length = workArea.GetOldestLength();
    if (length > msg::kMaxUserLength) {
        oskLogPrintf(stack, kOskLogError, "Error:FixedWorkArea Insufficient read buffer size.");
        return -1;
    }
    std::array<std::uint8_t, msg::kMaxUserLength> message{};
    workArea.TakeOldest(message);
    RefillReceiveBuffer();
    // The payload's length comes from the kept record, which holds exactly
    // the message its header declared.
    if (length < msg::kHeaderSize || message[msg::kTypeOffset] != msg::kTypeUser) return -1;
    const std::uint32_t payloadLength = length - static_cast<std::uint32_t>(msg::kHeaderSize);
    if (payloadLength > bufferSize) return -1;
    std::memcpy(buffer, message.data() + msg::kHeaderSize, payloadLength);
    const int from = message[msg::kSenderOffset];
    if (sender != nullptr) *sender = from;
    oskLogPrintf(stack, kOskLogDatagram, "-------- oskMatchRecvRawData(p_buf, %d, %d, %d)",
                 static_cast<int>(payloadLength), msg::ReadU16(message, msg::kFrameCounterOffset), from);
    return static_cast<std::int32_t>(payloadLength);
}

} // namespace application
