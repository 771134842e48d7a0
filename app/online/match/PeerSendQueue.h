#pragma once

#include "app/online/match/OnlineMessageHeader.h"
#include "app/online/match/SendRecordQueue.h"

namespace application {

// The queue of peer messages waiting for the match socket (and of each
// watch-game slot's messages to its spectator): records of a target user
// id, the message type, the length and 7168 message bytes, first in first
// out.
class PeerSendQueue : public send_queue_detail::SendRecordQueue<kPeerMessageMaxSize> {};

} // namespace application
