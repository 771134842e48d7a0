#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "app/online/match/WatchGameData.h"
#include "app/replay/KeyOperation.h"
#include "app/replay/ReplayRecord.h"

namespace application {

// What the replay store reads of the match that just ended: the live
// replay record and, per round, the frame counters the match recorded.
class WatchGameReplaySource {
public:
    virtual ~WatchGameReplaySource() = default;
    // The record's lock; GetRecord and GetRoundFrameCounters are asked
    // under it. The game ending takes it under the client's callback lock,
    // so nothing may take the callback lock while holding it.
    virtual std::mutex& GetRecordMutex() = 0;
    // The record; null when none is held.
    virtual const ReplayRecord* GetRecord() const = 0;
    // The two frame counters of round 0 to 4.
    virtual std::array<std::int32_t, 2> GetRoundFrameCounters(int round) const = 0;
    // The record no longer serves the watched game.
    virtual void ClearWatchGameReference() = 0;

    // What the host of a watched match serves its watchers from. A source
    // that records nothing keeps these answers: the record state stays 0,
    // no key is recorded and no live key is there.
    //
    // The record's state (the replay store's: 2 once the teams are in, 3
    // once a round header is).
    virtual std::int32_t GetRecordState() const { return 0; }
    // The players' keys of the running round are being recorded now.
    virtual bool IsKeyRecording() const { return false; }
    // Frames start .. start + keys.size() - 1 of side `side`'s live key
    // queue of the running round; false, leaving `keys` unspecified, while
    // the queue does not hold them all yet.
    virtual bool ReadLiveKeys(int /*side*/, std::int32_t /*start*/, std::span<KeyOperation> /*keys*/) const
    {
        return false;
    }
};

// One finished match kept for those who watch the room's games: the replay
// index it was saved under, the stage, both teams and each round's keys up
// to the round's last frame.
struct WatchGameReplayEntry {
    struct Round {
        // The round's header as recorded.
        ReplayRecord::RoundHeader m_Header;
        // The larger of the round's two frame counters, 0..9,120.
        std::int32_t m_LastFrame = 0;
        // Per side, the frames before the last frame.
        std::array<std::vector<KeyOperation>, ReplayRecord::kSideCount> m_Keys;
    };

    std::int32_t m_Index = 0;
    std::array<char, ReplayRecord::kStageIdSize> m_StageId{};
    // Side 0 members 0..2, then side 1.
    std::array<ReplayRecord::TeamEntry, ReplayRecord::kSideCount * ReplayRecord::kTeamSize> m_Teams{};
    // The record's final round: rounds 0 to it are held.
    std::int32_t m_RoundCount = 0;
    std::array<Round, ReplayRecord::kRoundCount> m_Rounds{};
    // The match's character-select data (both sides' teams and colours
    // and its seed), which a watcher needs before the start data; none
    // when it is not known.
    std::optional<WatchCharaSelectAdvanceData> m_CharaSelectAdvance;
};

// The watch-game replay list: the finished matches of the room and the
// index the next one is saved under. Shared with the watch-game slots;
// everything here is used under GetMutex().
class WatchGameReplayList {
public:
    std::mutex& GetMutex() { return m_Mutex; }
    std::vector<WatchGameReplayEntry>& GetEntries() { return m_Entries; }
    std::int32_t GetIndexNow() const { return m_WatchGameReplayIndexNow; }
    void SetIndexNow(std::int32_t index) { m_WatchGameReplayIndexNow = index; }
    std::int32_t GetFinalRound() const { return m_WatchGameFinalRound; }
    void SetFinalRound(std::int32_t round) { m_WatchGameFinalRound = round; }

    // The smallest positive index no entry uses.
    static std::int32_t FindFreeIndex(const std::vector<WatchGameReplayEntry>& entries);
    // The entry of `record` under `index`; the source's frame counters
    // give each round's last frame. Logs each round as it is read.
    static WatchGameReplayEntry BuildEntry(std::int32_t index, const ReplayRecord& record,
                                           const WatchGameReplaySource& source);
    // Appends `entry` and moves the index on to the smallest free one;
    // answers it.
    std::int32_t Append(WatchGameReplayEntry entry);

private:
    std::mutex m_Mutex;
    std::vector<WatchGameReplayEntry> m_Entries;
    std::int32_t m_WatchGameReplayIndexNow = 1;
    std::int32_t m_WatchGameFinalRound = 0;
};

// The program's source: the replay store's record, its state, key
// recording switch and per-round frame counters, and the fighters' key
// queues. The record's watch-game reference is not kept by the replay
// store, so there is nothing to clear.
class ReplayFileWatchSource final : public WatchGameReplaySource {
public:
    std::mutex& GetRecordMutex() override;
    const ReplayRecord* GetRecord() const override;
    std::array<std::int32_t, 2> GetRoundFrameCounters(int round) const override;
    void ClearWatchGameReference() override {}
    std::int32_t GetRecordState() const override;
    bool IsKeyRecording() const override;
    bool ReadLiveKeys(int side, std::int32_t start, std::span<KeyOperation> keys) const override;
};

} // namespace application
