/*
 * Runs a socket through its states and moves messages between callers and the socket's two queues.
 * Initialising puts it on the context's list as closed; connecting or accepting opens it, closing
 * brings it back to closed, and only then can it be terminated. Sending and receiving only touch
 * the queues here: the poll step fills the receive queue and hands the send queue to the client.
 * The socket's lock guards its state, and where the list lock is needed too, it is taken first.
 */
#include "app/online/transport/OskSocket.h"

#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskControlPacket.h"
#include "app/online/transport/OskLog.h"
#include "app/online/transport/OskSocketInternal.h"
#include "app/online/transport/OskStateSet.h"
#include "app/onlinebase/OnlineClock.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace application {

using osk_detail::IsOneOf;
using osk_detail::oskSockSetError;
using osk_detail::oskSockSetStatus;

namespace {

bool IsNull(const OskContext& context, const OskSocket* s, const char* function)
{
    if (s) return false;
    oskLogPrintf(context, kOskLogError, "Error:%s s = null", function);
    return true;
}

bool IsNullOrNoMessage(const OskContext& context, const OskSocket* s, const void* message, const char* function)
{
    if (s && message) return false;
    oskLogPrintf(context, kOskLogError, "Error:%s s = null or msg = null", function);
    return true;
}

// Appends one send-queue record with the flag bits; the length, or -1.
std::int32_t QueueSend(OskContext& context, OskSocket* s, const void* data, std::int32_t length,
                       std::uint32_t flags, const char* function)
{
    // Null data is refused even with a length of 0. The check comes before the lock because the
    // lock is part of the socket.
    if (IsNullOrNoMessage(context, s, data, function)) return -1;
    std::lock_guard<std::mutex> lock(s->m_Lock);
    if (s->m_State != OSK_FS_CONNECTED) {
        oskSockSetError(context, *s);
        return -1;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The sign is tested first, since a negative length turned into size_t would become a huge
    // one. The length returned below means queued, not sent.
    if (length < 0 || !s->m_SendQueue.Append({bytes, static_cast<std::size_t>(length)}, flags, osk_detail::StampNowMs())) {
        oskLogPrintf(context, kOskLogError, "Error:%s()", function);
        return -1;
    }
    return length;
}

// The payload a receive-queue record delivers, or an empty view with
// `deliverable` false for a record above the most a buffer holds.
std::span<const std::uint8_t> DeliverablePart(std::span<const std::uint8_t> data, bool& deliverable)
{
    // A record with the control magic delivers only what follows its header; any other is
    // delivered whole. One with the magic that cannot be read as a packet stays undeliverable too.
    // The flag is needed because an empty payload is a valid delivery and looks the same as a
    // refusal.
    deliverable = false;
    if (OskControlPacket::HasMagic(data)) {
        OskControlPacket packet;
        if (OskControlPacket::Read(data, packet) != OskControlPacket::Fault::None) return {};
        if (packet.m_PayloadLength > kOskMaxPayloadBytes) return {};
        deliverable = true;
        return data.subspan(OskControlPacket::kHeaderBytes, packet.m_PayloadLength);
    }
    if (data.size() > kOskMaxPayloadBytes) return {};
    deliverable = true;
    return data;
}

} // namespace

const char* oskSockStateName(std::int32_t state) noexcept
{
    switch (state) {
    case OSK_FS_ERROR: return "OSK_FS_ERROR";
    case OSK_FS_NULL: return "OSK_FS_NULL";
    case OSK_FS_CLOSED: return "OSK_FS_CLOSED";
    case OSK_FS_CLOSE: return "OSK_FS_CLOSE";
    case OSK_FS_CONNECT: return "OSK_FS_CONNECT";
    case OSK_FS_LISTEN: return "OSK_FS_LISTEN";
    case OSK_FS_CONNECTED: return "OSK_FS_CONNECTED";
    case OSK_FS_DNSCONNECT: return "OSK_FS_DNSCONNECT";
    case OSK_FS_DNSWAIT: return "OSK_FS_DNSWAIT";
    default: return "(unknown)";
    }
}

// The lock is not recursive, so neither this nor the accessors below may be called by code that
// already holds it.
std::int32_t OskSocket::ReadState()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_State;
}

std::int32_t OskSocket::ReadErrorCode()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_ErrorCode;
}

std::uint32_t OskSocket::ReadSendQueueUsed()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_SendQueue.GetUsed();
}

// The poll files messages by this identity. While a closed socket on the list has none, early data
// from any valid sender is held for it, so write it before connecting.
void OskSocket::WritePeerIdentity(const middleware::client::NetworkingIdentity& identity)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_PeerIdentity = identity;
}

// Holds only until the next successful connect, which stores its own value, or accept, which
// stores 0.
void OskSocket::WriteConnectTimeoutMs(std::int32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_ConnectTimeoutMs = timeoutMs;
}

bool oskSockInit(OskContext& context, OskSocket* s, OskInterface* dev)
{
    if (IsNull(context, s, "oskSockInit")) return false;
    oskLogPrintf(context, kOskLogTrace, "---- oskSockInit(s, dev, proto:%d)", kOskSockProtocol);
    // List lock before socket lock, the order the poll and oskSockTerm use too; the reverse could
    // deadlock with them.
    std::lock_guard<std::mutex> listLock(context.GetSocketListLock());
    std::lock_guard<std::mutex> lock(s->m_Lock);
    if (s->m_State != OSK_FS_NULL) {
        oskSockSetError(context, *s);
        return false;
    }
    s->m_Protocol = kOskSockProtocol;
    s->m_Interface = dev;
    // The list keeps a bare pointer, so the socket must outlive its entry, until oskSockTerm. The
    // state check above keeps it from being added twice.
    context.GetSocketList().push_back(s);
    oskSockSetStatus(context, *s, OSK_FS_CLOSED);
    return true;
}

bool oskSockTerm(OskContext& context, OskSocket* s)
{
    if (IsNull(context, s, "oskSockTerm")) return false;
    oskLogPrintf(context, kOskLogTrace, "---- oskSockTerm(s)");
    // The poll holds this lock for its whole pass over the sockets, so once the entry is gone no
    // later pass can reach the socket.
    std::lock_guard<std::mutex> listLock(context.GetSocketListLock());
    std::lock_guard<std::mutex> lock(s->m_Lock);
    if (s->m_State != OSK_FS_CLOSED) {
        oskSockSetError(context, *s);
        return false;
    }
    std::vector<OskSocket*>& list = context.GetSocketList();
    list.erase(std::remove(list.begin(), list.end(), s), list.end());
    oskSockSetStatus(context, *s, OSK_FS_NULL);
    return true;
}

bool oskSockConnect(OskContext& context, OskSocket* s, std::int32_t timeoutMs)
{
    if (IsNull(context, s, "oskSockConnect")) return false;
    oskLogPrintf(context, kOskLogTrace, "---- oskSockConnect(s, port:%d, tout:%d)", kOskSockPort, timeoutMs);
    std::lock_guard<std::mutex> lock(s->m_Lock);
    if (s->m_State != OSK_FS_CLOSED) {
        oskSockSetError(context, *s);
        return false;
    }
    s->m_ConnectTimeoutMs = timeoutMs;
    s->m_ConnectStartMs = OnlineClock::NowMs();
    // The next poll turns this into connected; until then sends and receives return -1.
    oskSockSetStatus(context, *s, OSK_FS_CONNECT);
    return true;
}

bool oskSockAccept(OskContext& context, OskSocket* s)
{
    if (IsNull(context, s, "oskSockAccept")) return false;
    oskLogPrintf(context, kOskLogTrace, "---- oskSockAccept(s, port:%d, tout:%d)", kOskSockPort, 0);
    std::lock_guard<std::mutex> lock(s->m_Lock);
    if (s->m_State != OSK_FS_CLOSED) {
        oskSockSetError(context, *s);
        return false;
    }
    s->m_ConnectTimeoutMs = 0;
    // Skips the connecting state, so sends can be queued at once, without waiting for a poll.
    oskSockSetStatus(context, *s, OSK_FS_CONNECTED);
    return true;
}

void oskSockClose(OskContext& context, OskSocket* s)
{
    if (IsNull(context, s, "oskSockClose")) return;
    std::lock_guard<std::mutex> lock(s->m_Lock);
    // A socket that is already closed is not in this list, so a second close takes the error path.
    if (!IsOneOf(s->m_State, {OSK_FS_CONNECT, OSK_FS_LISTEN, OSK_FS_CONNECTED, OSK_FS_ERROR})) {
        oskSockSetError(context, *s);
        return;
    }
    // What was queued to send before the close is handed to the client now:
    // the network thread's next step would find the socket closed. (A match
    // may stop and close within a frame of queueing its last answer.)
    if (s->m_State == OSK_FS_CONNECTED) osk_detail::oskSockSendInternal(context, *s);
    // Queues and sequence numbers stay: a socket may connect again.
    oskSockSetStatus(context, *s, OSK_FS_CLOSE);
    // Both changes are made under one lock, so ReadState sees the socket closed, not the step
    // between.
    oskSockSetStatus(context, *s, OSK_FS_CLOSED);
}

std::int32_t oskSockSend(OskContext& context, OskSocket* s, const void* data, std::int32_t length)
{
    return QueueSend(context, s, data, length, 0, "oskSockSend");
}

std::int32_t oskSockSendUnreliable(OskContext& context, OskSocket* s, const void* data, std::int32_t length)
{
    // The signed comparison lets a negative length through; QueueSend refuses it.
    if (length > static_cast<std::int32_t>(kOskMaxUnreliableBytes)) {
        // The client would refuse it at every poll while it blocked the queue.
        oskLogPrintf(context, kOskLogError, "Error:oskSockSendUnreliable() - %d bytes", static_cast<int>(length));
        return -1;
    }
    return QueueSend(context, s, data, length, OskSocketQueue::kFlagUnreliable, "oskSockSendUnreliable");
}

// The buffer's size is not passed, so it must have room for kOskMaxPayloadBytes. A result of 0 is
// an empty message that was taken; -1 means an error or nothing to deliver.
std::int32_t oskSockRecv(OskContext& context, OskSocket* s, void* buffer)
{
    if (IsNullOrNoMessage(context, s, buffer, "oskSockRecv")) return -1;
    std::lock_guard<std::mutex> lock(s->m_Lock);
    if (s->m_State != OSK_FS_CONNECTED) {
        oskSockSetError(context, *s);
        return -1;
    }
    OskSocketQueue& queue = s->m_RecvQueue;
    OskSocketQueue::Record record;
    // Takes the oldest deliverable record. One that must stay is stepped over by its header and
    // data, so it does not block those behind it, but each later call walks past it again.
    for (std::uint32_t offset = 0; queue.ReadRecord(offset, record);
         offset += OskSocketQueue::kRecordHeaderBytes + record.m_Length) {
        bool deliverable = false;
        const std::span<const std::uint8_t> part = DeliverablePart(queue.GetData(record), deliverable);
        if (!deliverable) continue; // too long for any buffer: it stays
        const auto length = static_cast<std::int32_t>(part.size());
        // The part is a view, not a copy, so its bytes are taken out before the record is removed.
        if (!part.empty()) std::memcpy(buffer, part.data(), part.size());
        queue.Remove(record);
        oskLogPrintf(context, kOskLogTrace, "---- oskSockRecv(s[%llu], msg, %d)",
                     static_cast<unsigned long long>(s->m_PeerIdentity.m_SteamId), length);
        return length;
    }
    return -1;
}

// These forms work on the shared context. A socket must be terminated through the context that
// initialised it, or its pointer stays on that context's list.
bool oskSockInit(OskSocket* s, OskInterface* dev) { return oskSockInit(OskContext::GetInstance(), s, dev); }
bool oskSockTerm(OskSocket* s) { return oskSockTerm(OskContext::GetInstance(), s); }
bool oskSockConnect(OskSocket* s, std::int32_t timeoutMs)
{
    return oskSockConnect(OskContext::GetInstance(), s, timeoutMs);
}
bool oskSockAccept(OskSocket* s) { return oskSockAccept(OskContext::GetInstance(), s); }
void oskSockClose(OskSocket* s) { oskSockClose(OskContext::GetInstance(), s); }
std::int32_t oskSockSend(OskSocket* s, const void* data, std::int32_t length)
{
    return oskSockSend(OskContext::GetInstance(), s, data, length);
}
std::int32_t oskSockRecv(OskSocket* s, void* buffer) { return oskSockRecv(OskContext::GetInstance(), s, buffer); }

} // namespace application
