#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "app/online/match/OnlineWatchGameState.h"
#include "app/online/match/PeerSendQueue.h"

namespace application {

class OnlineMatchingImpl;
class TitleGgpoMatch;

// The seven watch-game slots of the match layer and the thread records
// that step them. Each slot has its own spectator session (match context
// selectors 1 to 7); a thread record's state function answers the state
// function for its next step, or none to keep its own.
struct OnlineWatchGameSlots {
    static constexpr int kSlotCount = 7;

    struct ThreadRecord;
    struct NextState;
    using StateFunction = NextState (*)(OnlineMatchingImpl& layer, ThreadRecord& record);
    struct NextState {
        StateFunction m_Function = nullptr;
    };

    struct ThreadRecord {
        // The state function that keeps the record's state.
        static NextState KeepState(OnlineMatchingImpl& layer, ThreadRecord& record);

        StateFunction m_StateFunction = &KeepState;
        std::uint64_t m_MemberId = 0;
        std::int32_t m_MemberNo = 0;
        std::int32_t m_State = 0;
    };

    // What a slot must send next (its request code).
    static constexpr std::int32_t kRequestNone = 0;
    static constexpr std::int32_t kRequestOrderSelectFrames = 4;
    static constexpr std::int32_t kRequestStartData = 5;

    struct Slot {
        // Back to a free slot (its locks stay).
        void Reset()
        {
            m_Key = 0;
            m_MemberNo = 0;
            m_FlgThreadRunning = false;
            m_ExchangeBuffer.clear();
            m_SendQueue = PeerSendQueue{};
            m_ThreadNo = 0;
            std::lock_guard lock(m_Mutex);
            m_ResendFrames.clear();
            m_Request = kRequestNone;
        }

        std::int32_t m_Key = 0;
        // The member it serves (1 to 9), 0 none.
        std::int32_t m_MemberNo = 0;
        bool m_FlgThreadRunning = false;
        std::vector<std::uint8_t> m_ExchangeBuffer;
        // Messages to the slot's spectator.
        PeerSendQueue m_SendQueue;
        // The watch-game thread (1 to 7) that drives the slot; 0 free.
        std::int32_t m_ThreadNo = 0;
        // Guards the resend list and the request code against the lobby
        // chat handlers.
        std::mutex m_Mutex;
        // Frames whose data is to be asked for (watcher) or sent (host)
        // again, oldest first.
        std::deque<std::int32_t> m_ResendFrames; // under m_Mutex
        std::int32_t m_Request = kRequestNone;   // under m_Mutex
    };

    // 0 none, 1 running.
    std::int32_t m_State = 0;
    bool m_FlgWatchingOfferPending = false;
    std::int32_t m_RequestState = 0;
    std::array<Slot, kSlotCount> m_Slots{};
    std::array<ThreadRecord, kSlotCount> m_ThreadRecords{};
    std::mutex m_ThreadLock;
    // The watcher's side of the watched match.
    OnlineWatchGameState m_Watcher;
};

} // namespace application
