/*
 * Turns a finished match's replay record into an entry that owns its data, keeps such entries in a
 * list and picks the index for the next one. BuildEntry copies the stage, teams, round headers and
 * keys without touching the list, so it needs the record's lock but not the list's; Append then
 * needs the list's lock. Neither takes a lock itself. The source class forwards to the replay
 * store and, for the running round, copies keys from a player's queue under that queue's own lock.
 */
#include "app/online/match/WatchGameReplayList.h"

#include <algorithm>
#include <utility>

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/replay/ReplayFile.h"
#include "halde/HdDebuggerLog.h"

namespace application {

// Freed indices are used again: entries 1, 2 and 4 give 3, and an empty list gives 1. The order of
// the entries doesn't matter.
std::int32_t WatchGameReplayList::FindFreeIndex(const std::vector<WatchGameReplayEntry>& entries)
{
    std::int32_t index = 1;
    // Each pass either finds `index` free or moves past a used one, so at
    // most entries.size() + 1 passes.
    for (;;) {
        const bool used = std::any_of(entries.begin(), entries.end(),
                                      [index](const WatchGameReplayEntry& entry) { return entry.m_Index == index; });
        if (!used) return index;
        ++index;
    }
}

// The character-select data is not in what is read here, so that field stays empty unless the
// caller fills it in.
WatchGameReplayEntry WatchGameReplayList::BuildEntry(std::int32_t index, const ReplayRecord& record,
                                                     const WatchGameReplaySource& source)
{
    WatchGameReplayEntry entry;
    entry.m_Index = index;
    entry.m_StageId = record.GetStageId();
    for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
        for (int member = 0; member < ReplayRecord::kTeamSize; ++member) {
            entry.m_Teams[static_cast<std::size_t>(side * ReplayRecord::kTeamSize + member)] =
                record.GetTeamEntry(side, member);
        }
    }
    // The final round indexes the five round blocks; a value outside them
    // keeps what lies inside.
    entry.m_RoundCount = std::clamp(record.GetFinalRound(), 0, ReplayRecord::kRoundCount - 1);
    // The bound is inclusive because m_RoundCount holds the final round's index: a final round of
    // 2 copies rounds 0, 1 and 2. Later rounds keep their empty defaults.
    for (int round = 0; round <= entry.m_RoundCount; ++round) {
        halde::DebugLogPrintf("*!*! ProcGameEnding SaveReplay Round(%d)\n", round);
        const std::array<std::int32_t, 2> counters = source.GetRoundFrameCounters(round);
        // The larger counter wins, so counters of 1200 and 1198 give 1200 frames for both sides.
        // The clamp keeps the reads within the record's frames per side and stops a negative
        // counter from becoming a huge resize.
        const std::int32_t last = std::clamp(std::max(counters[0], counters[1]), 0, ReplayRecord::kFramesPerSide);
        WatchGameReplayEntry::Round& held = entry.m_Rounds[static_cast<std::size_t>(round)];
        record.ReadRoundHeader(round, held.m_Header);
        held.m_LastFrame = last;
        if (last != 0) halde::DebugLogPrintf("*!*! ProcGameEnding SaveReplay Frame LastFrame(%d)\n", last);
        for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
            std::vector<KeyOperation>& keys = held.m_Keys[static_cast<std::size_t>(side)];
            keys.resize(static_cast<std::size_t>(last));
            int inputs = 0;
            for (int frame = 0; frame < last; ++frame) {
                KeyOperation& operation = keys[static_cast<std::size_t>(frame)];
                record.ReadKeyOperation(round, side, frame, operation);
                if (operation.m_Operation != 0) ++inputs;
            }
            halde::DebugLogPrintf("*!*! ProcGameEnding SaveReplay Frame KeyInputCount(%d) pid(%d)\n", inputs, side);
        }
    }
    return entry;
}

// The entry must already carry its index, since the search for the next free one reads it. The
// answer is the index for the next match, not for the one just added. Adding may move the entries,
// so references into the list don't survive this call.
std::int32_t WatchGameReplayList::Append(WatchGameReplayEntry entry)
{
    m_Entries.push_back(std::move(entry));
    m_WatchGameReplayIndexNow = FindFreeIndex(m_Entries);
    return m_WatchGameReplayIndexNow;
}

std::mutex& ReplayFileWatchSource::GetRecordMutex() { return ReplayFile::GetInstance().GetRecordMutex(); }

const ReplayRecord* ReplayFileWatchSource::GetRecord() const { return ReplayFile::GetInstance().GetRecord(); }

std::array<std::int32_t, 2> ReplayFileWatchSource::GetRoundFrameCounters(int round) const
{
    return ReplayFile::GetInstance().GetRoundFrameCounters(round);
}

std::int32_t ReplayFileWatchSource::GetRecordState() const { return ReplayFile::GetInstance().GetRecordState(); }

bool ReplayFileWatchSource::IsKeyRecording() const { return ReplayFile::GetInstance().IsKeyRecordOn(); }

bool ReplayFileWatchSource::ReadLiveKeys(int side, std::int32_t start, std::span<KeyOperation> keys) const
{
    // Checked before the conversion to an unsigned position, where a negative start would become a
    // huge one.
    if (start < 0) return false;
    PlayerPort& port = PlayerPort::GetInstance();
    std::lock_guard lock(port.GetKeyOperationMutex());
    const PlayerController& player = port.GetPlayer(side);
    // The held-back count is capped at the queue's size so that the subtraction can't wrap: 3
    // queued and 5 held back leave 0 available.
    const std::deque<KeyOperation>& queue = player.m_KeyOperationQueue;
    // Frames the controller still holds back are not final yet.
    const std::size_t available = queue.size() - std::min<std::size_t>(queue.size(), player.m_PausedKeyFrames);
    const auto first = static_cast<std::size_t>(start);
    // All or nothing: with 60 frames available, 20 keys from frame 40 are copied, while 20 from
    // frame 41 are refused.
    if (first + keys.size() > available) return false;
    std::copy_n(queue.begin() + start, keys.size(), keys.begin());
    return true;
}

} // namespace application
