#pragma once

#include "app/online/transport/OskSocketQueue.h"

#include "middleware/client/ClientIdentity.h"
#include "middleware/client/ClientNetworkingMessages.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace application {

class OskContext;
struct OskInterface;

// Socket states; any other value prints as "(unknown)".
enum OskSocketState : std::int32_t {
    OSK_FS_ERROR = -1,     // an operation was refused; the error code says why
    OSK_FS_NULL = 0,       // not initialised, or terminated
    OSK_FS_CLOSED = 1,     // in the socket list, not connected
    OSK_FS_CLOSE = 2,      // passed through while closing
    OSK_FS_CONNECT = 3,    // connecting; connected at the next poll
    OSK_FS_LISTEN = 4,     // no operation sets it; a close accepts it
    OSK_FS_CONNECTED = 5,  // traffic flows
    OSK_FS_DNSCONNECT = 6, // named only
    OSK_FS_DNSWAIT = 7,    // named only
};

const char* oskSockStateName(std::int32_t state) noexcept;

// The protocol number oskSockInit stores, and the port the connect and
// accept lines show.
inline constexpr std::int32_t kOskSockProtocol = 17;
inline constexpr std::int32_t kOskSockPort = 1;
// The most a delivered record may carry; oskSockRecv's buffer holds this.
inline constexpr std::uint32_t kOskMaxPayloadBytes = 0x6000;
// The most an unreliable datagram carries: one datagram on the wire.
inline constexpr std::uint32_t kOskMaxUnreliableBytes =
    middleware::client::ClientNetworkingMessages::kMaxUnreliableMessageBytes;
// What may wait for room in a socket's receive queue (as much as the client
// holds unread for a session's channel).
inline constexpr std::size_t kOskMaxRecvBacklogBytes = 1u << 20;

// A socket: bound to one peer, with a send and a receive queue. Every field
// is read and written under m_Lock (the socket-list lock first where both
// are taken). The owner writes the peer identity before it connects or
// accepts; while it is invalid nothing is sent.
struct OskSocket {
    std::int32_t m_State = OSK_FS_NULL;
    std::int32_t m_PreviousState = OSK_FS_NULL;
    OskInterface* m_Interface = nullptr;
    std::int32_t m_Protocol = 0;
    OskSocketQueue m_RecvQueue;
    OskSocketQueue m_SendQueue;
    // Recorded by a connect (the accept's owner writes the time-out); the
    // layer enforces no time-out.
    std::int32_t m_ConnectTimeoutMs = 0;
    std::int64_t m_ConnectStartMs = 0;
    std::int32_t m_ErrorCode = 0;
    std::uint32_t m_SendSequence = 0;
    std::uint32_t m_ExpectedRecvSequence = 0;
    middleware::client::NetworkingIdentity m_PeerIdentity;
    // Messages taken from the client that the receive queue could not hold
    // yet, in arrival order: the client delivered them reliably and its peer
    // will not send them again.
    std::deque<std::vector<std::uint8_t>> m_RecvBacklog;
    std::size_t m_RecvBacklogBytes = 0;
    std::mutex m_Lock;

    // Short reads and writes for the socket's owner, each under the lock.
    std::int32_t ReadState();
    std::int32_t ReadErrorCode();
    // 0: everything queued has been handed to the client.
    std::uint32_t ReadSendQueueUsed();
    void WritePeerIdentity(const middleware::client::NetworkingIdentity& identity);
    void WriteConnectTimeoutMs(std::int32_t timeoutMs);
};

// The socket operations. A refused state sets error code -10001 and
// OSK_FS_ERROR. The forms without a stack act on the program's stack.
bool oskSockInit(OskContext& context, OskSocket* s, OskInterface* dev);
bool oskSockInit(OskSocket* s, OskInterface* dev);
bool oskSockTerm(OskContext& context, OskSocket* s);
bool oskSockTerm(OskSocket* s);
bool oskSockConnect(OskContext& context, OskSocket* s, std::int32_t timeoutMs);
bool oskSockConnect(OskSocket* s, std::int32_t timeoutMs);
bool oskSockAccept(OskContext& context, OskSocket* s);
bool oskSockAccept(OskSocket* s);
void oskSockClose(OskContext& context, OskSocket* s);
void oskSockClose(OskSocket* s);
// Queues `length` bytes for the next poll; the length, or -1.
std::int32_t oskSockSend(OskContext& context, OskSocket* s, const void* data, std::int32_t length);
std::int32_t oskSockSend(OskSocket* s, const void* data, std::int32_t length);
// As oskSockSend, but the bytes go to the peer unreliably: the datagram may
// be lost, doubled or overtaken, and a lost one holds back nothing sent
// after it. For data that each datagram repeats until the peer acknowledges
// it (rollback inputs). At most kOskMaxUnreliableBytes.
std::int32_t oskSockSendUnreliable(OskContext& context, OskSocket* s, const void* data, std::int32_t length);
// Delivers the first deliverable record into `buffer`, which holds
// kOskMaxPayloadBytes; its length, or -1 when there is none.
std::int32_t oskSockRecv(OskContext& context, OskSocket* s, void* buffer);
std::int32_t oskSockRecv(OskSocket* s, void* buffer);

} // namespace application
