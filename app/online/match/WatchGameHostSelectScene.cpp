// The host's stream of a select scene's input words: while the scene runs
// online only what the rollback has confirmed, and the scene's last frame
// once it is over; chunks asked for again go first.

#include "app/online/match/WatchGameHost.h"

#include <algorithm>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/match/WatchGameHostDetail.h"
#include "halde/HdDebuggerLog.h"

namespace application {

using namespace watch_game_host_detail;

// ----- The select scenes ---------------------------------------------------------------------------------------

void WatchGameHost::SendWatchGameData_SelectScene(WatchGameSlot& slot, std::int32_t request)
{
    bool resend = false;
    {
        // The choice is made under the slot lock, and a re-send also runs under it. While a chunk
        // is queued the stream is held back, even if that chunk can't be sent yet.
        std::lock_guard lock(slot.m_Mutex);
        resend = !slot.m_ResendFrames.empty();
        if (resend) ResendSelectChunk(slot, request);
    }
    if (!resend) StreamSelectFrames(slot, request);
}

// Called with the slot lock held.
void WatchGameHost::ResendSelectChunk(WatchGameSlot& slot, std::int32_t request)
{
    HostState& host = m_Layer.m_WatchHostState;
    const std::int32_t frame = slot.m_ResendFrames.front();
    std::int32_t phase = 0;
    {
        std::lock_guard lock(host.m_Mutex);
        phase = host.m_SelectScenePhase;
    }
    const bool running = phase == RunningPhaseOfRequest(request);
    // Only the reference is taken here; the sizes and words behind it are read under the host lock
    // below.
    const auto& words = host.m_SelectWords[static_cast<std::size_t>(SceneOfRequest(request))];
    std::int32_t count = kChunk;
    if (running) {
        // In a running scene the chunk goes only once its start frame passes the confirmation
        // test. Until then it stays at the front of the queue and the slot waits.
        if (!IsConfirmedPast(frame, GetConfirmedFrame_GetWatchGame(true))) {
            slot.m_WaitMs = kNotReadyWaitMs;
            return;
        }
    } else {
        std::lock_guard lock(host.m_Mutex);
        const auto shorter = static_cast<std::int32_t>(std::min(words[0].size(), words[1].size()));
        // A finished scene may end in a short chunk: with 50 words on the shorter side and a start
        // at 40, the count is 10. A start beyond the end keeps the full size, which the bounds
        // check below then refuses.
        count = shorter - frame < 0 ? kChunk : std::min(shorter - frame, kChunk);
    }
    WatchSelectSceneFrames frames;
    {
        std::lock_guard lock(host.m_Mutex);
        const auto end = static_cast<std::size_t>(frame + count);
        // Both sides must hold the chunk; it stays queued until they do.
        if (count <= 0 || end > words[0].size() || end > words[1].size()) return;
        for (std::size_t side = 0; side < words.size(); ++side) {
            std::copy_n(words[side].begin() + frame, count, frames.m_Words[side].begin());
        }
    }
    frames.m_StartFrame = frame;
    frames.m_Count = static_cast<std::uint8_t>(count);
    frames.m_Scene = SceneByteOfRequest(request);
    SendData(slot, k_EMsgWatchingData_SelectFrame, frames);
    // Removed only after the send, so each early return above leaves the chunk queued.
    slot.m_ResendFrames.pop_front();
}

// Sends the next chunk of the scene and closes the stream at its end. The slot lock is taken first
// and the host lock inside it, the same order as in ResendSelectChunk.
void WatchGameHost::StreamSelectFrames(WatchGameSlot& slot, std::int32_t request)
{
    HostState& host = m_Layer.m_WatchHostState;
    std::unique_lock slotLock(slot.m_Mutex);
    // Here the frame value only switches the stream on; it isn't counted down as it is for an old
    // match.
    if (slot.m_FrameValue <= 0) return;
    const std::int32_t next = slot.m_NextFrame;
    WatchSelectSceneFrames frames;
    std::int32_t count = 0;
    std::int32_t longer = 0;
    bool over = false;
    {
        std::lock_guard lock(host.m_Mutex);
        const std::int32_t phase = host.m_SelectScenePhase;
        const auto& words = host.m_SelectWords[static_cast<std::size_t>(SceneOfRequest(request))];
        const auto shorter = static_cast<std::int32_t>(std::min(words[0].size(), words[1].size()));
        longer = static_cast<std::int32_t>(std::max(words[0].size(), words[1].size()));
        const bool running = phase == RunningPhaseOfRequest(request);
        // Phases are compared by order: a phase later than the scene's running one means the scene
        // has ended and its words are complete.
        over = phase > RunningPhaseOfRequest(request);
        if (running && (m_Layer.IsGameSyncRunning() || m_SyncConfirmedForTesting.has_value())) {
            // A running online scene sends full chunks only. With chunks of 20 and the next frame
            // at 40, both sides must hold at least 60 words.
            if (!IsConfirmedPast(next, GetConfirmedFrame_GetWatchGame(true)) || shorter < next + kChunk) {
                slot.m_WaitMs = kNotReadyWaitMs;
                return;
            }
        } else if (running) {
            if (longer == 0) {
                halde::DebugLogPrintf("[SendWatchGameData_SelectScene] SelectScene Start\n");
                slot.m_WaitMs = kNotReadyWaitMs;
                return;
            }
            // Offline nothing is confirmed later: what is there is served
            // and the scene ends with it.
            over = true;
        }
        count = std::min(shorter - next, kChunk);
        // Zero is let through on purpose. If 40 frames were already sent and the scene then ends
        // at exactly 40, there is no chunk left, but the last-frame message still has to go out
        // below.
        if (count < 0) {
            slot.m_WaitMs = kNotReadyWaitMs;
            return;
        }
        for (std::size_t side = 0; side < words.size(); ++side) {
            // Copied into the message while the host lock is held, so the send at the end needs
            // neither lock.
            std::copy_n(words[side].begin() + next, count, frames.m_Words[side].begin());
        }
    }
    slot.m_NextFrame += count;
    // The end is measured on the longer side and announced before the final chunk. Clearing the
    // frame value makes the next call return at once.
    if (over && slot.m_NextFrame >= longer) {
        SendChatValue(slot, k_EMsgWatching_LastFrame, longer);
        halde::DebugLogPrintf("[SendWatchGameData_SelectScene] Frame_Data Send: LastFrame(%d) Send , member(%d)\n",
                              longer, slot.m_MemberNo);
        slot.m_FrameValue = 0;
        slot.m_NextFrame = 0;
    }
    slotLock.unlock();
    if (count <= 0) return;
    // The local start frame is used, as m_NextFrame has already advanced or been cleared.
    frames.m_StartFrame = next;
    frames.m_Count = static_cast<std::uint8_t>(count);
    frames.m_Scene = SceneByteOfRequest(request);
    SendData(slot, k_EMsgWatchingData_SelectFrame, frames);
}

} // namespace application
