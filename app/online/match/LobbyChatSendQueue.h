#pragma once

#include "app/online/match/OnlineMessageHeader.h"
#include "app/online/match/SendRecordQueue.h"

namespace application {

// The queue of lobby-chat messages waiting to be sent to the current
// lobby: records of a target user id, the message type, the length and
// 3072 message bytes, a double-ended queue that grows by doubling.
class LobbyChatSendQueue : public send_queue_detail::SendRecordQueue<kLobbyChatMessageMaxSize> {};

} // namespace application
