/*
 * Moves datagrams between one socket's queues and the client's peer messages, and keeps the
 * handshake, sequence numbers and acknowledgements. oskSockPollRecvBuff feeds oskSockRecvInternal,
 * which queues data for the owner and acts on control packets itself. Answers go out at once
 * through SendControl, past the send queue, while oskSockSendInternal works through that queue.
 * Taking in a control packet can therefore put the socket into the error state and empty its
 * backlog, so callers must not rely on either being unchanged afterwards.
 */
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskControlPacket.h"
#include "app/online/transport/OskInterface.h"
#include "app/online/transport/OskLog.h"
#include "app/online/transport/OskSocket.h"
#include "app/online/transport/OskSocketInternal.h"
#include "app/onlinebase/OnlineClock.h"

#include "middleware/client/Client.h"

#include <string>

namespace application::osk_detail {
namespace {

using middleware::client::ClientNetworkingMessages;
using middleware::client::PeerMessage;

std::string PeerName(const OskSocket& s) { return std::to_string(s.m_PeerIdentity.m_SteamId); }

// Whether a datagram may go out now; otherwise it waits (queued data) or is
// not sent (control packets).
bool CanSend(OskContext& context, const OskSocket& s)
{
    middleware::client::Client& client = context.GetClient();
    return client.IsRunning() && (s.m_State == OSK_FS_CONNECT || s.m_State == OSK_FS_CONNECTED) &&
           client.User().BLoggedOn() && s.m_PeerIdentity.IsValid();
}

bool SendDatagram(OskContext& context, const OskSocket& s, std::span<const std::uint8_t> datagram,
                  int sendFlags = kSendFlags)
{
    const int result = context.GetClient().NetworkingMessages().SendMessageToUser(
        s.m_PeerIdentity, datagram.data(), static_cast<std::uint32_t>(datagram.size()), sendFlags, kChannel);
    return result == ClientNetworkingMessages::kResultOk;
}

// Sends an empty control packet at once. A socket that is neither
// connecting nor connected refuses; other unmet conditions just send nothing.
bool SendControl(OskContext& context, OskSocket& s, std::uint32_t sequence, std::uint32_t acknowledged,
                 std::uint32_t flags)
{
    // Tested apart from CanSend because a wrong state is an error that changes the socket, while a
    // logged-off user or an invalid peer identity only means no packet goes out now.
    if (s.m_State != OSK_FS_CONNECT && s.m_State != OSK_FS_CONNECTED) {
        oskSockSetError(context, s);
        return false;
    }
    if (!CanSend(context, s)) return false;
    return SendDatagram(context, s, OskControlPacket::Write(sequence, acknowledged, flags));
}

// A datagram without the control magic carries no sequence number, so it is queued with flags 0
// and is neither checked for order nor acknowledged.
std::int32_t QueueRaw(OskSocket& s, std::span<const std::uint8_t> datagram)
{
    if (!s.m_RecvQueue.Append(datagram, 0, StampNowMs())) return -1;
    return static_cast<std::int32_t>(datagram.size());
}

void AnswerConnectionRequest(OskContext& context, OskSocket& s, const OskControlPacket& request)
{
    // The peer's number becomes the next one expected: after a request with sequence 500, the data
    // packet numbered 500 is the first one accepted. The answer carries this side's own send
    // sequence and returns 500 as acknowledged.
    s.m_ExpectedRecvSequence = request.m_Sequence;
    if (SendControl(context, s, s.m_SendSequence, request.m_Sequence,
                    OskControlPacket::kFlagConnectionRequest | OskControlPacket::kFlagAck)) {
        oskLogPrintf(context, kOskLogTrace, "---- oskSockSendInternal(s[%s]): ReplyConnectionRequest to %s",
                     PeerName(s).c_str(), PeerName(s).c_str());
    }
}

void AnswerConnectionReply(OskContext& context, OskSocket& s, const OskControlPacket& reply)
{
    // When watching a game is requested, the expected sequence stays as it was; the closing
    // acknowledgement goes out either way.
    if (!context.IsWatchGameRequested()) {
        s.m_ExpectedRecvSequence = reply.m_Sequence;
    } else {
        oskLogPrintf(context, kOskLogTrace, "---- ReplyConnectionRequestReply seq(%d),ack(%d)",
                     static_cast<int>(reply.m_Acknowledged), static_cast<int>(reply.m_Sequence));
    }
    // The two numbers change places: what the peer acknowledged is this side's sequence, and the
    // peer's sequence is what is acknowledged now.
    if (SendControl(context, s, reply.m_Acknowledged, reply.m_Sequence, OskControlPacket::kFlagAck)) {
        oskLogPrintf(context, kOskLogTrace, "---- oskSockSendInternal(s[%s]): ReplyConnectionRequestReply to %s",
                     PeerName(s).c_str(), PeerName(s).c_str());
    }
}

// Removes the first record awaiting this acknowledgement.
void TakeAcknowledgement(OskSocket& s, const OskControlPacket& ack)
{
    OskSocketQueue& queue = s.m_SendQueue;
    OskSocketQueue::Record record;
    for (std::uint32_t offset = 0; queue.ReadRecord(offset, record);
         offset += OskSocketQueue::kRecordHeaderBytes + record.m_Length) {
        if ((record.m_Flags & OskSocketQueue::kFlagAwaitingAck) == 0) continue;
        OskControlPacket sent;
        const std::span<const std::uint8_t> data = queue.GetData(record);
        // The sequence is read back from the queued datagram's own header, so a record that does
        // not parse as a control packet cannot be matched and is passed over.
        if (!OskControlPacket::HasMagic(data) || OskControlPacket::Read(data, sent) != OskControlPacket::Fault::None)
            continue;
        if (sent.m_Sequence != ack.m_Acknowledged) continue;
        // The walk must end here, because the removal has moved the following records over this
        // offset. An acknowledgement that matches nothing changes nothing.
        queue.Remove(record);
        return;
    }
}

// A data packet in order is queued, counted and acknowledged; an old one is
// acknowledged again; one ahead is dropped, and the peer's resend brings it
// in its turn. One that does not fit is neither counted nor acknowledged.
std::int32_t TakeDataPacket(OskContext& context, OskSocket& s, const OskControlPacket& packet,
                            std::span<const std::uint8_t> datagram)
{
    // With 7 expected, packet 7 is queued, 8 becomes the expected number and 7 is acknowledged. A
    // second 7 then gets only another acknowledgement, as the first may have been lost and the
    // peer would keep resending. A 9 gets no answer.
    if (packet.m_Sequence == s.m_ExpectedRecvSequence) {
        // Queued before the count moves, so that a full queue leaves the same number expected for
        // the resend. The whole datagram is stored, its control header included.
        if (!s.m_RecvQueue.Append(datagram, packet.GetFlagBits(), StampNowMs())) return -1;
        ++s.m_ExpectedRecvSequence;
        SendControl(context, s, 0, packet.m_Sequence, OskControlPacket::kFlagAck);
        return static_cast<std::int32_t>(datagram.size());
    }
    if (packet.m_Sequence < s.m_ExpectedRecvSequence) {
        SendControl(context, s, 0, packet.m_Sequence, OskControlPacket::kFlagAck);
    }
    return -1;
}

// What waited for a connection that is over is not read by anyone.
void DropRecvBacklog(OskSocket& s)
{
    s.m_RecvBacklog.clear();
    s.m_RecvBacklogBytes = 0;
}

} // namespace

// The cut to 32 bits wraps about every 49.7 days, so stamps may be compared only by unsigned
// difference, as the resend test does.
std::uint32_t StampNowMs() { return static_cast<std::uint32_t>(OnlineClock::NowMs()); }

void oskSockSetStatus(OskContext& context, OskSocket& s, std::int32_t state)
{
    oskLogPrintf(context, kOskLogTrace, "oskSockSetStatus: %s -> %s", oskSockStateName(s.m_State),
                 oskSockStateName(state));
    s.m_PreviousState = s.m_State;
    s.m_State = state;
    // The backlog survives the step from connecting to connected; a change to any other state
    // empties it. The receive queue is left alone.
    if (state != OSK_FS_CONNECT && state != OSK_FS_CONNECTED) DropRecvBacklog(s);
}

// Sets the state directly instead of through oskSockSetStatus; m_PreviousState then shows the
// state in which the operation was refused.
void oskSockSetError(OskContext& context, OskSocket& s)
{
    DropRecvBacklog(s);
    s.m_PreviousState = s.m_State;
    s.m_ErrorCode = kOskErrorNotAllowed;
    s.m_State = OSK_FS_ERROR;
    oskLogPrintf(context, kOskLogError, "oskSockSetError: %d", kOskErrorNotAllowed);
}

std::int32_t oskSockRecvInternal(OskContext& context, OskSocket& s, std::span<const std::uint8_t> datagram)
{
    oskLogPrintf(context, kOskLogDatagram, "---- oskSockRecvInternal(s, msg, %d)", static_cast<int>(datagram.size()));
    if (!OskControlPacket::HasMagic(datagram)) return QueueRaw(s, datagram);

    OskControlPacket packet;
    const OskControlPacket::Fault fault = OskControlPacket::Read(datagram, packet);
    if (fault != OskControlPacket::Fault::None) {
        oskLogPrintf(context, kOskLogError, "oskSockRecvInternal: dropped a control packet of %d bytes from %s: %s",
                     static_cast<int>(datagram.size()), PeerName(s).c_str(), OskControlPacket::DescribeFault(fault));
        return -1;
    }
    // The order of these tests matters: a connection reply carries both the request and the
    // acknowledgement flag, so testing IsAck first would take it for the acknowledgement of a data
    // packet. The handled control packets answer 0, as they queue nothing.
    if (packet.IsConnectionRequest() && !packet.IsAck()) {
        AnswerConnectionRequest(context, s, packet);
        return 0;
    }
    if (packet.IsConnectionRequest()) {
        AnswerConnectionReply(context, s, packet);
        return 0;
    }
    if (packet.IsAck()) {
        TakeAcknowledgement(s, packet);
        return 0;
    }
    return TakeDataPacket(context, s, packet, datagram);
}

void oskSockSendInternal(OskContext& context, OskSocket& s)
{
    OskSocketQueue& queue = s.m_SendQueue;
    const std::uint32_t now = StampNowMs();
    OskSocketQueue::Record record;
    for (std::uint32_t offset = 0; queue.ReadRecord(offset, record);
         offset += OskSocketQueue::kRecordHeaderBytes + record.m_Length) {
        const bool sent = (record.m_Flags & OskSocketQueue::kFlagSent) != 0;
        const bool awaiting = (record.m_Flags & OskSocketQueue::kFlagAwaitingAck) != 0;
        // The unsigned difference holds across a wrap: a stamp of 0xFFFFFF00 and a clock of 744
        // give 1000, so the record is due.
        const bool due = !sent || (awaiting && now - record.m_StampMs >= kResendMs);
        const int sendFlags =
            (record.m_Flags & OskSocketQueue::kFlagUnreliable) != 0 ? kUnreliableSendFlags : kSendFlags;
        // A record that could not be sent keeps its flags and stamp, so it is still due at the
        // next call.
        if (!due || !CanSend(context, s) || !SendDatagram(context, s, queue.GetData(record), sendFlags)) continue;
        // Flags 0x1 become 0x3 and the record stays for its acknowledgement; 0x4 becomes 0x6 and
        // the record leaves in the loop below. The new stamp restarts the resend wait.
        queue.SetFlags(record, (record.m_Flags | OskSocketQueue::kFlagSent) & OskSocketQueue::kFlagBitsMask);
        queue.SetStamp(record, now);
    }
    // Whatever was handed over and awaits nothing leaves; the client's
    // reliable delivery does the rest (an unreliable record's loss the
    // sender's next message makes good).
    std::uint32_t offset = 0;
    while (queue.ReadRecord(offset, record)) {
        const bool sent = (record.m_Flags & OskSocketQueue::kFlagSent) != 0;
        const bool awaiting = (record.m_Flags & OskSocketQueue::kFlagAwaitingAck) != 0;
        if (sent && !awaiting) {
            queue.Remove(record);
        } else {
            // The offset advances only past a kept record; after a removal the next one already
            // lies at the same offset.
            offset += OskSocketQueue::kRecordHeaderBytes + record.m_Length;
        }
    }
}

// What waited for room goes first, then the batch; a message that the
// receive queue cannot hold yet waits, with everything after it, for the
// owner to read. Only past the backlog's bound is a message dropped.
void oskSockPollRecvBuff(OskContext& context, OskSocket& s, std::vector<std::unique_ptr<PeerMessage>>& batch)
{
    while (!s.m_RecvBacklog.empty() && s.m_RecvQueue.Fits(static_cast<std::uint32_t>(s.m_RecvBacklog.front().size()))) {
        // The message is taken out and its bytes subtracted before it is handled, because handling
        // it may raise an error that clears the backlog and sets the byte count to 0. Subtracting
        // afterwards would wrap the count below zero.
        const std::vector<std::uint8_t> waited = std::move(s.m_RecvBacklog.front());
        s.m_RecvBacklog.pop_front();
        s.m_RecvBacklogBytes -= waited.size();
        oskSockRecvInternal(context, s, waited);
    }
    for (std::unique_ptr<PeerMessage>& message : batch) {
        std::vector<std::uint8_t> copy = std::move(message->m_Data);
        message.reset();
        // At most 24577 - 12 = 24565 bytes fit even an empty queue. A larger message must not
        // enter the backlog, where it would stay at the front and block everything behind it.
        const bool everFits = copy.size() + OskSocketQueue::kRecordHeaderBytes <= OskSocketQueue::kAreaBytes;
        // The backlog must be empty as well, or a small message would overtake a larger one that
        // still waits for room.
        if (s.m_RecvBacklog.empty() && s.m_RecvQueue.Fits(static_cast<std::uint32_t>(copy.size()))) {
            oskSockRecvInternal(context, s, copy);
        } else if (everFits && s.m_RecvBacklogBytes + copy.size() <= kOskMaxRecvBacklogBytes) {
            // Counted before the move, which leaves copy without its bytes.
            s.m_RecvBacklogBytes += copy.size();
            s.m_RecvBacklog.push_back(std::move(copy));
        } else {
            oskLogPrintf(context, kOskLogError, "SteamNetworkingMessages Invalid Recv len=%d",
                         static_cast<int>(copy.size()));
        }
    }
    // Taken from the client is released.
    batch.clear();
}

} // namespace application::osk_detail
