#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/online/match/LobbyChatSendQueue.h"

namespace application {

// One received lobby-chat record: in use, its sender and the message.
struct OnlineLobbyChatRecord {
    static constexpr std::size_t kMessageSize = 3072;

    bool m_FlgUsed = false;
    std::uint64_t m_SenderId = 0;
    std::vector<std::uint8_t> m_Message;
};

// The lobby-chat queues of a room: what waits to be sent and what arrived
// for the dispatcher.
struct OnlineMatchingLobbyChat {
    static constexpr std::size_t kPreparedRecords = 27;
    // The frame step takes every entry that arrived since the last frame; a
    // lobby of nine sends far fewer. Entries beyond the bound are dropped,
    // so members flooding the chat cannot make the list grow without end.
    static constexpr std::size_t kReceiveRecordLimit = 64;

    LobbyChatSendQueue m_SendQueue;
    std::vector<OnlineLobbyChatRecord> m_ReceiveList;
};

} // namespace application
