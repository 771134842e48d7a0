#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>

#include "app/online/match/PeerSendQueue.h"
#include "app/online/match/WatchGameData.h"

namespace application {

// One of the seven spectator slots. On the host a slot serves one watcher:
// what it must send next, how far the frame stream has gone and which
// select members are still to go. On a watcher the one slot stands for the
// match it watches: its re-send list holds the chunks to ask for again.
// A slot is built free.
struct WatchGameSlot {
    // What the host must send next.
    enum Request : std::int32_t {
        kRequestNone = 0,
        kRequestCharaSelectAdvance = 1,
        kRequestCharaSelectFrames = 2,
        kRequestOrderSelectAdvance = 3,
        kRequestOrderSelectFrames = 4,
        kRequestStartData = 5,
        kRequestRoundData = 6,
        kRequestFrameData = 7,
        kRequestSteady = 8,
    };
    // The slot's inner state.
    enum class State : std::int32_t { None, Accept, Connect, Connected, End };

    // Frames 0..9119 in chunks of 20: the re-send list never holds more.
    static constexpr std::size_t kResendCapacity = 457;

    // Back to a free slot: no thread, no state, nothing queued, every
    // request field and flag clear. The locks and the session index stay.
    void Reset()
    {
        m_ThreadNo = 0;
        m_State = State::None;
        // Its watcher is gone: so is the memory its data waited in.
        m_SendQueue.Release();
        m_MemberNo = 0;
        m_Channel = 0;
        m_ReplayIndex = 0;
        {
            std::lock_guard lock(m_Mutex);
            m_ResendFrames.clear();
            ClearRequest();
        }
        m_FlgLastRoundSent = false;
        m_FlgPhaseSent = false;
        {
            std::lock_guard lock(m_SelectMutex);
            m_SelectFlags.fill(false);
        }
        m_LastSendMs = 0;
        m_WaitMs = 0;
        m_FlgCancel = false;
    }
    // The request, its round, frame value and next frame back to 0; the
    // caller holds m_Mutex.
    void ClearRequest()
    {
        m_Request = kRequestNone;
        m_RequestedRound = 0;
        m_FrameValue = 0;
        m_NextFrame = 0;
    }

    // The watch-game thread (1 to 7) that drives the slot; 0 free.
    std::int32_t m_ThreadNo = 0;
    State m_State = State::None;
    // Messages to the slot's member, sent on its channel.
    PeerSendQueue m_SendQueue;
    // The member served (host) or watched (watcher), 1 to 9; 0 none.
    std::int32_t m_MemberNo = 0;
    // The peer-message channel of the slot's data: 3 to 9, 0 none.
    std::int32_t m_Channel = 0;
    // The match (replay) index the host serves the watcher from.
    std::int32_t m_ReplayIndex = 0;
    // The slot's spectator session (0 to 6, the slot's key; its
    // session-layer context is watcher context key + 1).
    std::int32_t m_SessionIndex = 0;

    // Guards the re-send list and the request fields against the lobby
    // chat handlers; re-entrant, as the handlers can run inside a step.
    std::recursive_mutex m_Mutex;
    // Start frames of chunks to send (host) or ask for (watcher) again,
    // each once, oldest first.
    std::deque<std::int32_t> m_ResendFrames; // under m_Mutex
    std::int32_t m_Request = kRequestNone;    // under m_Mutex
    // 1-based round of the last round request.
    std::int32_t m_RequestedRound = 0; // under m_Mutex
    // The start frame of the last select-scene request, or the frames the
    // live stream has still to send (9119 when it starts).
    std::int32_t m_FrameValue = 0; // under m_Mutex
    // The next frame of the running stream to send.
    std::int32_t m_NextFrame = 0; // under m_Mutex

    // The final round went out (type 54); the start battle phase went out
    // (type 47).
    bool m_FlgLastRoundSent = false;
    bool m_FlgPhaseSent = false;

    // One flag per select member: to send (host) or arrived (watcher).
    std::recursive_mutex m_SelectMutex;
    std::array<bool, watch_game_data::kEntryCount> m_SelectFlags{}; // under m_SelectMutex

    // Online clock milliseconds of the last send or check, and the extra
    // wait before the next (500 after data was not ready).
    std::int64_t m_LastSendMs = 0;
    std::int64_t m_WaitMs = 0;

    // Asked to end; read and written under the slots' state lock
    // (OnlineWatchGameSlots::m_SlotStateLock).
    bool m_FlgCancel = false;
};

} // namespace application
