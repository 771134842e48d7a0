// The host's frame stream of a round: live frames from the players' key
// queues while the round is recorded, far enough behind the rollback's
// confirmed frame, and from the replay record once it is; chunks a watcher
// asks for again go first.

#include "app/online/match/WatchGameHost.h"

#include <algorithm>
#include <array>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/match/WatchGameHostDetail.h"
#include "halde/HdDebuggerLog.h"

namespace application {

using namespace watch_game_host_detail;

// ----- The round's frames -----------------------------------------------------------------------------------

bool WatchGameHost::ReadLiveFrames(std::int32_t start, int count, WatchFrameData& frames) const
{
    // The buffer holds one chunk, so count must lie between 0 and kChunk; a larger value would
    // make first(taken) reach past it.
    std::array<KeyOperation, kChunk> keys{};
    const auto taken = static_cast<std::size_t>(count);
    for (std::size_t side = 0; side < ReplayRecord::kSideCount; ++side) {
        if (!m_Layer.m_ReplaySource->ReadLiveKeys(static_cast<int>(side), start, std::span(keys).first(taken))) {
            // Side 0 may already be copied when side 1 fails, and the start and count are not set
            // yet, so after false the caller must discard the frames.
            return false;
        }
        for (std::size_t i = 0; i < taken; ++i) {
            frames.m_Words[side][i] = keys[i].m_Operation;
            frames.m_Flags[side][i] = keys[i].m_OpponentOnLeft;
        }
    }
    frames.m_StartFrame = start;
    frames.m_Count = static_cast<std::uint8_t>(count);
    return true;
}

bool WatchGameHost::ReadRecordFrames(std::int32_t round, std::int32_t start, int count, WatchFrameData& frames) const
{
    WatchGameReplaySource& source = *m_Layer.m_ReplaySource;
    // Held until both sides are copied, because the record pointer is used throughout the loops.
    std::lock_guard lock(source.GetRecordMutex());
    const ReplayRecord* record = source.GetRecord();
    if (record == nullptr) return false;
    for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
        for (int i = 0; i < count; ++i) {
            // A fresh key for each frame keeps the previous frame's input from being carried into
            // one the record does not fill.
            KeyOperation key;
            // Frames from 9,120 on do not exist and stay empty.
            record->ReadKeyOperation(round, side, start + i, key);
            frames.m_Words[static_cast<std::size_t>(side)][static_cast<std::size_t>(i)] = key.m_Operation;
            frames.m_Flags[static_cast<std::size_t>(side)][static_cast<std::size_t>(i)] = key.m_OpponentOnLeft;
        }
    }
    frames.m_StartFrame = start;
    frames.m_Count = static_cast<std::uint8_t>(count);
    return true;
}

// Sends at most one chunk per call. It picks the source, live queues or replay record, then serves
// either the oldest re-send or the running stream.
void WatchGameHost::SendWatchGameFrameData(WatchGameSlot& slot)
{
    WatchGameReplaySource& source = *m_Layer.m_ReplaySource;
    std::int32_t requested = 0;
    {
        std::lock_guard lock(slot.m_Mutex);
        requested = slot.m_RequestedRound;
    }
    // Requested rounds count from 1 while round blocks count from 0: a request of 1 reads block 0,
    // and 0 gives -1 and ends the step.
    const std::int32_t round = requested - 1;
    if (round < 0 || round >= ReplayRecord::kRoundCount) return;
    // Already lowered by kLiveFrameDistance: a confirmed frame of 1000 arrives here as 764, and
    // one of 100 as 0.
    const std::int32_t conf = GetConfirmedFrame_GetWatchGame(false);
    std::int32_t roundCount = 0;
    bool hasRecord = false;
    {
        std::lock_guard lock(source.GetRecordMutex());
        if (const ReplayRecord* record = source.GetRecord()) {
            hasRecord = true;
            roundCount = record->GetFinalRound();
        }
    }
    // With a final round of 2, blocks 0 and 1 come from the record, while block 2 is read live as
    // long as keys are being recorded.
    const bool live = round >= roundCount && source.IsKeyRecording();
    {
        std::lock_guard lock(slot.m_Mutex);
        // A pending re-send takes the whole step, so the stream does not advance until the list is
        // empty. The slot lock is taken before the record lock here and in StreamRoundFrames; keep
        // that order to avoid a deadlock.
        if (!slot.m_ResendFrames.empty()) {
            if (!hasRecord) {
                halde::DebugLogPrintf("[SendWatchGameFrameData] Frame_Data ReSend: ReplayData null. thread(%d)\n",
                                      slot.m_ThreadNo);
                return;
            }
            ResendRoundChunk(slot, round, live, conf);
            return;
        }
    }
    if (!hasRecord) {
        halde::DebugLogPrintf("[SendWatchGameFrameData] Frame_Data Send: ReplayData null. thread(%d)\n",
                              slot.m_ThreadNo);
        return;
    }
    StreamRoundFrames(slot, round, live, conf);
}

// Called with the slot lock held.
bool WatchGameHost::ResendRoundChunk(WatchGameSlot& slot, std::int32_t round, bool live, std::int32_t conf)
{
    const std::int32_t frame = slot.m_ResendFrames.front();
    WatchFrameData frames;
    if (live) {
        if (!IsConfirmedPast(frame, conf)) {
            slot.m_WaitMs = kNotReadyWaitMs;
            return false;
        }
        if (frame + kChunk - 1 > kFramesPerRound - 1) return false;
        if (!ReadLiveFrames(frame, kChunk, frames)) {
            slot.m_WaitMs = kNotReadyWaitMs;
            return false;
        }
    } else if (!ReadRecordFrames(round, frame, kChunk, frames)) {
        return false;
    }
    SendFrameData(slot, frames);
    // Removed only after the send, so a chunk that was not ready stays at the front and is tried
    // again.
    slot.m_ResendFrames.pop_front();
    halde::DebugLogPrintf("[SendWatchGameFrameData] Frame_Data Send: ReSend End\n");
    return true;
}

// Sends the next chunk from m_NextFrame and charges it to m_FrameValue, the number of frames still
// to stream.
void WatchGameHost::StreamRoundFrames(WatchGameSlot& slot, std::int32_t round, bool live, std::int32_t conf)
{
    std::unique_lock lock(slot.m_Mutex);
    // Zero or less means no stream is open; the end of a recorded round sets it back to 0 below.
    if (slot.m_FrameValue <= 0) return;
    const std::int32_t next = slot.m_NextFrame;
    WatchFrameData frames;
    if (live) {
        if (!IsConfirmedPast(next, conf)) {
            slot.m_WaitMs = kNotReadyWaitMs;
            return;
        }
        // Live chunks are always whole: one starting at 9120 - kChunk still fits, one starting a
        // frame later does not. A shorter tail can only go out through the record path, which
        // trims its count.
        if (next + kChunk - 1 > kFramesPerRound - 1) return;
        if (!ReadLiveFrames(next, kChunk, frames)) {
            slot.m_WaitMs = kNotReadyWaitMs;
            return;
        }
        // The position moves while the lock is held, so the next holder sees this chunk as taken;
        // the frames are a local copy and can be sent after unlocking.
        slot.m_NextFrame += kChunk;
        slot.m_FrameValue -= kChunk;
        lock.unlock();
        SendFrameData(slot, frames);
        return;
    }
    // The final round is read afresh under the record lock; without a record it counts as 0, which
    // makes every valid round current.
    const bool current = round >= [&] {
        WatchGameReplaySource& source = *m_Layer.m_ReplaySource;
        std::lock_guard recordLock(source.GetRecordMutex());
        const ReplayRecord* record = source.GetRecord();
        return record != nullptr ? record->GetFinalRound() : 0;
    }();
    if (current && next == 0) {
        // The round has not started recording yet.
        halde::DebugLogPrintf("[SendWatchGameFrameData] data.frame_num > 0\n");
        return;
    }
    halde::DebugLogPrintf("[SendWatchGameFrameData] Frame_Data Send: !replayFile.IsReplayKeyRecord()\n");
    const std::array<std::int32_t, 2> counters = m_Layer.m_ReplaySource->GetRoundFrameCounters(round);
    // The side with more frames sets the round's length: counters of 1000 and 990 give 1000.
    const std::int32_t last = std::clamp(std::max(counters[0], counters[1]), 0, kFramesPerRound);
    if (last == 0) return;
    // With last at 1000 and next at 995, at most 5 frames remain. A position already past the end
    // gives a negative count, which becomes 0 below.
    std::int32_t count = std::min(last - next, kChunk);
    if (count < 0) {
        halde::DebugLogPrintf("[SendWatchGameFrameData] Frame_Data Send: finish. frame_num < 0 (%d) count(%d)\n", next,
                              count);
        count = 0;
    }
    count = std::min(count, kFramesPerRound - next);
    if (count > 0) ReadRecordFrames(round, next, count, frames);
    slot.m_NextFrame += count;
    slot.m_FrameValue -= count;
    // Ends the stream when the round or the requested amount runs out. The watcher is told the
    // frame after the last one taken, 1000 in the example above, and clearing both values keeps
    // later steps idle until they are set again.
    if (slot.m_NextFrame >= last || slot.m_FrameValue <= 0) {
        SendChatValue(slot, k_EMsgWatching_LastFrame, slot.m_NextFrame);
        slot.m_NextFrame = 0;
        slot.m_FrameValue = 0;
    }
    lock.unlock();
    if (count > 0) {
        SendFrameData(slot, frames);
    } else {
        halde::DebugLogPrintf("[SendWatchGameFrameData] data.frame_num > 0\n");
    }
}

} // namespace application
