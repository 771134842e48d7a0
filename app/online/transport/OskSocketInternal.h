#pragma once

#include "middleware/client/ClientNetworkingMessages.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace application {

class OskContext;
struct OskSocket;

// The socket layer's inner steps, shared by the socket operations and the
// poll. Each runs under the socket's lock.
namespace osk_detail {

// Datagrams go to the peer on channel 0 without delay, reliable unless the
// sender queued them as unreliable.
inline constexpr int kChannel = 0;
inline constexpr int kSendFlags = middleware::client::ClientNetworkingMessages::kSendFlagsReliableNoNagle;
inline constexpr int kUnreliableSendFlags = middleware::client::ClientNetworkingMessages::kSendFlagsUnreliableNoNagle;
// Sent records that await an acknowledgement go again after this long.
inline constexpr std::uint32_t kResendMs = 1000;
// Messages one socket takes from the client per poll.
inline constexpr int kMaxMessagesPerPoll = 4;

// The clock as queue records stamp it.
std::uint32_t StampNowMs();

// A state change, logged with both names.
void oskSockSetStatus(OskContext& context, OskSocket& s, std::int32_t state);
// A refused operation: error code -10001 and OSK_FS_ERROR.
void oskSockSetError(OskContext& context, OskSocket& s);

// Takes one received datagram; the length queued, or -1.
std::int32_t oskSockRecvInternal(OskContext& context, OskSocket& s, std::span<const std::uint8_t> datagram);
// Hands the send queue's records to the client, once.
void oskSockSendInternal(OskContext& context, OskSocket& s);
// Passes a batch of the socket's peer messages, in order, to
// oskSockRecvInternal; a message larger than the receive queue's free space
// drops itself and the rest of the batch.
void oskSockPollRecvBuff(OskContext& context, OskSocket& s,
                         std::vector<std::unique_ptr<middleware::client::PeerMessage>>& batch);

} // namespace osk_detail
} // namespace application
