#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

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

    struct Slot {
        std::int32_t m_Key = 0;
        // The member it serves (1 to 9), 0 none.
        std::int32_t m_MemberNo = 0;
        bool m_FlgThreadRunning = false;
        std::vector<std::uint8_t> m_ExchangeBuffer;
        // Messages to the slot's spectator.
        PeerSendQueue m_SendQueue;
    };

    // 0 none, 1 running.
    std::int32_t m_State = 0;
    bool m_FlgWatchingOfferPending = false;
    std::int32_t m_RequestState = 0;
    std::array<Slot, kSlotCount> m_Slots{};
    std::array<ThreadRecord, kSlotCount> m_ThreadRecords{};
    std::mutex m_ThreadLock;
};

} // namespace application
