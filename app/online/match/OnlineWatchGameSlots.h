#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "app/online/match/OnlineWatchGameState.h"
#include "app/online/match/WatchGameSlot.h"

namespace application {

// The seven watch-game slots of the match layer and the seven thread
// records that step them once per frame. A thread record is no thread of
// the system: it is numbered 1 to 7, serves (host) or watches (watcher) one
// member and holds the outer state its step runs; the slot carrying its
// number holds the inner state, the request and the queue. Thread k's data
// travel on peer-message channel k + 2.
//
// Locks, each re-entrant because the handlers that take them can run inside
// a step that holds them: the thread lock (the records, the thread count and
// the current thread number), then the slot-state lock (every slot's cancel
// flag), then a slot's own locks. All of them come after the client's
// callback lock.
struct OnlineWatchGameSlots {
    static constexpr int kSlotCount = 7;
    // Thread k's channel is k + 2: 3 to 9; 2 or less receives nothing.
    static constexpr std::int32_t kChannelOffset = 2;
    static constexpr std::int32_t kFirstChannel = 3;
    static constexpr std::int32_t kLastChannel = kSlotCount + kChannelOffset;
    // A slot's receive buffer; a message above the peer-message limit
    // (7168 bytes) is refused before it is copied.
    static constexpr std::size_t kReceiveBufferSize = 24576;
    // Messages taken from a slot's channel per frame.
    static constexpr int kMessagesPerFrame = 5;

    // The outer state of a thread record.
    enum class ThreadState : std::int32_t { Idle, RunStart, Run, RunEnd };

    struct ThreadRecord {
        // The member served or watched (1 to 9); 0 marks the record free.
        std::int32_t m_MemberNo = 0;
        ThreadState m_State = ThreadState::Idle;
        // 1 to 7 while in use; 0 free.
        std::int32_t m_ThreadNo = 0;
        // The slot's cancel request has become its End state.
        bool m_FlgCancelHandled = false;
    };

    std::recursive_mutex m_ThreadLock;
    // Record n - 1 belongs to thread n.
    std::array<ThreadRecord, kSlotCount> m_ThreadRecords{}; // under m_ThreadLock
    // Threads that passed RunStart and have not ended (0 to 7).
    std::int32_t m_ThreadCount = 0; // under m_ThreadLock
    // The thread started last; on a watcher the one it watches through.
    std::int32_t m_CurrentThreadNo = 0; // under m_ThreadLock

    // Guards every slot's cancel flag.
    std::recursive_mutex m_SlotStateLock;
    // Slot keys 0 to 6 are the indexes.
    std::array<WatchGameSlot, kSlotCount> m_Slots{};

    // The watcher's side of the watched match.
    OnlineWatchGameState m_Watcher;

    // What a slot took from its channel, while it is dispatched.
    std::array<std::uint8_t, kReceiveBufferSize> m_ReceiveBuffer{};

    // Senders whose watch message was dropped, by sender and type: each is
    // logged once. A lobby chat sender is its member number, a channel's its
    // user id.
    std::vector<std::pair<std::uint64_t, std::uint8_t>> m_LoggedSenders;
};

} // namespace application
