// Serving a watcher whose match is already over, from the old-match list:
// its character-select data and start data, round headers and frames,
// without select scenes.

#include "app/online/match/WatchGameHost.h"

#include <algorithm>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/match/WatchGameHostDetail.h"
#include "halde/HdDebuggerLog.h"

namespace application {

using namespace watch_game_host_detail;

// ----- A match already over ---------------------------------------------------------------------------------------

void WatchGameHost::SendWatchGame_OldMatch(WatchGameSlot& slot)
{
    // The request and its round are copied out under the slot lock, which is released before the
    // list lock is taken below. Code further down takes the slot lock again while it holds the
    // list lock, so the order between the two is list first, then slot.
    std::int32_t request = Slot::kRequestNone;
    std::int32_t requested = 0;
    {
        std::lock_guard lock(slot.m_Mutex);
        request = slot.m_Request;
        requested = slot.m_RequestedRound;
    }
    // The range test relies on the enum order: values 1 to 4 are the select-scene requests.
    if (request >= Slot::kRequestCharaSelectAdvance && request <= Slot::kRequestOrderSelectFrames) {
        // An old match is watched from its start data on, without select
        // scenes.
        SendChatValue(slot, k_EMsgWatching_StartBattlePhase, OnlineWatchGameState::kPhaseBattle);
        halde::DebugLogPrintf("[SendWatchGame_OldMatch] WatchingData_Start Phase send..1 (%d)\n",
                              OnlineWatchGameState::kPhaseBattle);
        std::lock_guard lock(slot.m_Mutex);
        // Rewriting the request here makes the next call take the start-data path without the
        // watcher having to ask for it.
        slot.m_Request = Slot::kRequestStartData;
        slot.m_FlgPhaseSent = true;
        return;
    }
    // The phase message goes out once per slot use. If the watcher came through the select
    // requests, the flag is already set and nothing is sent; if it asked for start data directly,
    // the message goes out here. Reset clears the flag.
    if (request == Slot::kRequestSteady) {
        if (slot.m_FlgPhaseSent) return;
        SendChatValue(slot, k_EMsgWatching_StartBattlePhase, OnlineWatchGameState::kPhaseBattle);
        halde::DebugLogPrintf("[SendWatchGame_OldMatch] WatchingData_Start Phase send..2 (%d)\n",
                              OnlineWatchGameState::kPhaseBattle);
        slot.m_FlgPhaseSent = true;
        return;
    }
    if (request != Slot::kRequestStartData && request != Slot::kRequestRoundData &&
        request != Slot::kRequestFrameData) {
        return;
    }
    WatchGameReplayList& list = m_Layer.m_WatchGameReplays;
    // Held until the function returns, also through SendOldMatchFrames. The entry used below is a
    // reference into the list's vector, and an Append from another thread could move the entries
    // while it is being read.
    std::lock_guard listLock(list.GetMutex());
    const std::vector<WatchGameReplayEntry>& entries = list.GetEntries();
    const auto found = std::find_if(entries.begin(), entries.end(), [&slot](const WatchGameReplayEntry& entry) {
        return entry.m_Index == slot.m_ReplayIndex;
    });
    // The request is left as it was, so a later call searches the list again.
    if (found == entries.end()) {
        const char* what = request == Slot::kRequestStartData   ? "start"
                           : request == Slot::kRequestRoundData ? "round"
                                                                : "frame";
        halde::DebugLogPrintf("[SendWatchGame_OldMatch] <%s send failed> ReplayIndex not found. thread(%d)\n", what,
                              slot.m_ThreadNo);
        return;
    }
    const WatchGameReplayEntry& entry = *found;
    if (request == Slot::kRequestStartData) {
        WatchStartData start;
        start.m_StageId = entry.m_StageId;
        start.m_Teams = entry.m_Teams;
        // As for the running match: the seed and the teams' select data go
        // first, so that the watcher plays the old match seeded.
        if (entry.m_CharaSelectAdvance) {
            SendData(slot, k_EMsgWatchingData_CharaSelectAdvanceData, *entry.m_CharaSelectAdvance);
        }
        SendData(slot, k_EMsgWatchingData_Start, start);
        halde::DebugLogPrintf("[SendWatchGame_OldMatch] WatchingData_Start send thread(%d) < ReplayList > \n",
                              slot.m_ThreadNo);
        // The slot goes steady only after the start data has been sent. From then on nothing but
        // the phase message can follow until a new request is set.
        std::lock_guard lock(slot.m_Mutex);
        slot.m_Request = Slot::kRequestSteady;
        return;
    }
    // Requested rounds count from 1, so round 1 becomes index 0 and an unset request of 0 becomes
    // -1, which the checks below reject.
    const std::int32_t round = requested - 1;
    if (request == Slot::kRequestRoundData) {
        // m_RoundCount is the index of the last held round, not a count, hence the comparison with
        // > and not >=. With m_RoundCount 2, indices 0, 1 and 2 are served and 3 is refused. A
        // refused request stays pending and is tried again after the wait.
        if (round < 0 || round >= ReplayRecord::kRoundCount || round > entry.m_RoundCount) {
            halde::DebugLogPrintf("[SendWatchGame_OldMatch] <round send failed> round(%d) not found\n", round);
            slot.m_WaitMs = kNotReadyWaitMs;
            return;
        }
        WatchRoundData data;
        data.m_RoundIndex = round;
        data.m_Header = entry.m_Rounds[static_cast<std::size_t>(round)].m_Header;
        SendData(slot, k_EMsgWatchingData_Round, data);
        halde::DebugLogPrintf("[SendWatchGame_OldMatch] WatchingData_Round send round = %d <ReplayList>\n", round);
        std::lock_guard lock(slot.m_Mutex);
        // The header moves the slot on to frame data, so the next call streams the round that was
        // just announced.
        slot.m_Request = Slot::kRequestFrameData;
        return;
    }
    SendOldMatchFrames(slot, entry);
}

// Called with the replay-list lock held.
void WatchGameHost::SendOldMatchFrames(WatchGameSlot& slot, const WatchGameReplayEntry& entry)
{
    // Takes the slot lock inside the list lock and rereads the round, since the request may have
    // changed after the caller's copy. It is a unique_lock so that it can be dropped before a
    // frame chunk is sent.
    std::unique_lock lock(slot.m_Mutex);
    const std::int32_t round = slot.m_RequestedRound - 1;
    if (round >= ReplayRecord::kRoundCount) {
        halde::DebugLogPrintf("[SendWatchGame_OldMatch] Frame_Data Send: ReqestRound(%d) <ReplayList>\n", round);
        return;
    }
    if (round < 0 || round > entry.m_RoundCount) {
        halde::DebugLogPrintf("[SendWatchGame_OldMatch] <frame send failed> round(%d) not found\n", round);
        return;
    }
    const WatchGameReplayEntry::Round& held = entry.m_Rounds[static_cast<std::size_t>(round)];
    // Builds one chunk from the held round alone, without touching the slot, so it can run after
    // the slot lock is released; the caller's list lock keeps the keys in place. A re-sent chunk
    // is asked for at full size and may reach past the recorded keys, so the bounds check ends the
    // copy there. A negative start wraps to a huge index and is stopped the same way.
    const auto fill = [&held](std::int32_t start, std::int32_t count) {
        WatchFrameData frames;
        for (std::size_t side = 0; side < held.m_Keys.size(); ++side) {
            const std::vector<KeyOperation>& keys = held.m_Keys[side];
            for (std::int32_t i = 0; i < count; ++i) {
                const auto at = static_cast<std::size_t>(start + i);
                if (at >= keys.size()) break;
                frames.m_Words[side][static_cast<std::size_t>(i)] = keys[at].m_Operation;
                frames.m_Flags[side][static_cast<std::size_t>(i)] = keys[at].m_OpponentOnLeft;
            }
        }
        frames.m_StartFrame = start;
        frames.m_Count = static_cast<std::uint8_t>(count);
        return frames;
    };
    // One queued chunk goes out per call, ahead of the stream. m_NextFrame and m_FrameValue are
    // not touched, so the stream later continues where it stopped.
    if (!slot.m_ResendFrames.empty()) {
        const std::int32_t frame = slot.m_ResendFrames.front();
        halde::DebugLogPrintf("[SendWatchGame_OldMatch] Frame_Data ReSend: frameNum(%d) start_frame = %d, round(%d) "
                              "<ReplayList>\n",
                              kChunk, frame, round);
        slot.m_ResendFrames.pop_front();
        lock.unlock();
        SendFrameData(slot, fill(frame, kChunk));
        return;
    }
    const std::int32_t last = held.m_LastFrame;
    // m_FrameValue is what the stream may still send; 0 means that no stream was asked for or that
    // it has ended.
    if (slot.m_FrameValue <= 0 || slot.m_RequestedRound <= 0 || last <= 0) return;
    const std::int32_t next = slot.m_NextFrame;
    // The last chunk may be short: with 50 frames and chunks of 20, the calls send 20, 20 and then
    // 10.
    std::int32_t count = std::min(last - next, kChunk);
    halde::DebugLogPrintf("[SendWatchGame_OldMatch] Frame_Data Send: send_frame(%d) count(%d) <ReplayList>\n", next,
                          count);
    // A next frame beyond the round's end would move both counters backwards. With the count at 0
    // they stay put, and the end test below still closes the stream.
    if (count < 0) {
        halde::DebugLogPrintf("[SendWatchGame_OldMatch] finish. frame_num < 0 (%d) count(%d) <ReplayList>\n", next,
                              count);
        count = 0;
    }
    slot.m_NextFrame += count;
    slot.m_FrameValue -= count;
    // The last-frame message leaves before the final chunk. It carries m_NextFrame, so it has to
    // be sent before that is cleared. In the 50-frame example it says 50, and frames 40 to 49
    // follow it.
    if (slot.m_NextFrame >= last || slot.m_FrameValue <= 0) {
        SendChatValue(slot, k_EMsgWatching_LastFrame, slot.m_NextFrame);
        halde::DebugLogPrintf("[SendWatchGame_OldMatch] LastFrame(%d) Send , member(%d) <ReplayList>\n",
                              slot.m_NextFrame, slot.m_MemberNo);
        // Clearing both makes later calls return early until a new request sets the frame value
        // again.
        slot.m_NextFrame = 0;
        slot.m_FrameValue = 0;
    }
    lock.unlock();
    if (count <= 0) return;
    // The local copy of the start frame is used because m_NextFrame has moved on by now or is
    // already back at 0.
    SendFrameData(slot, fill(next, count));
    halde::DebugLogPrintf("[SendWatchGame_OldMatch] WatchingData_Frame send thread(%d) FinalFrame(%d) <ReplayList>\n",
                          slot.m_ThreadNo, last);
}

} // namespace application
