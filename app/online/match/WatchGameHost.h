#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/online/match/OnlineMessageHeader.h"
#include "app/online/match/WatchGameData.h"
#include "app/onlinebase/OnlineWireBytes.h"

namespace application {

class OnlineMatchingImpl;
struct WatchGameSlot;
struct WatchGameReplayEntry;

// The host's side of the watch game: what a connected slot sends its
// watcher each step, from the running match or from the old-match list,
// the watchers' requests, and what the battle and the select scenes hand
// over for the watchers. Its state is the match layer's; this class holds
// the work.
class WatchGameHost {
public:
    // Live frames trail the rollback's confirmed frame by at least this
    // many, so a watcher never sees a frame a rollback can still change.
    static constexpr std::int32_t kLiveFrameDistance = 236;
    // A step waits this long after data was not ready yet.
    static constexpr std::int64_t kNotReadyWaitMs = 500;
    // The least time between two steps of a slot, before its wait.
    static constexpr std::int64_t kStepIntervalMs = 10;
    // The frame value of a request that starts a stream.
    static constexpr std::int32_t kStreamStartFrame = 9119;
    // The last start frame a re-sent chunk of a round may have.
    static constexpr std::int32_t kLastChunkStart = 9100;

    explicit WatchGameHost(OnlineMatchingImpl& layer) : m_Layer(layer) {}

    // One sending step of the slot that watch-game thread `threadNo` (1 to
    // 7) drives.
    void SendWatchGameData(std::int32_t threadNo);
    // Forgets everything the host side keeps of the watched match.
    void Reset();

    // The rollback's confirmed frame as the watchers are served: 0 outside
    // a room with a running game sync (or in a ranked room that is busy)
    // and while no frame is confirmed; with `raw` false, kLiveFrameDistance
    // less, at least 0.
    std::int32_t GetConfirmedFrame_GetWatchGame(bool raw) const;
    // The same from its parts.
    static std::int32_t ConfirmedFrameFor(bool synced, std::int32_t confirmed, bool raw);

    // Both sides' teams and colours as exchanged (the local side from the
    // own game player data, the other from the peer's) and the match's
    // seed: the character-select data of the last match played.
    WatchCharaSelectAdvanceData BuildCharaSelectAdvanceData() const;

    // ----- What the battle and the scripts hand over ---------------------------
    // Stores the final round, which each slot sends once (type 54); false
    // while no slot runs.
    bool DoWatchGameSendTerm(std::int32_t finalRound);
    void SetWatchGamePhase(std::int32_t phase);
    // In a running select scene, appends a side's input word to the scene's
    // queue, or takes the last `count` back (frames a rollback plays again).
    void DoPushWatchGameFrames(int side, std::uint32_t word);
    int DoPopWatchGameFrames(int side, int count);
    // A member joined a side's team in a select scene: the first empty
    // entry of the side takes it, and the slots of the current match are
    // told to send it.
    bool DoPushWatchGame_SelectMember(int side, std::int32_t avatarId, std::int32_t colorVariation,
                                      std::uint8_t colorDataIndex, std::uint8_t alternative);

    // ----- The watchers' requests (lobby chat 45, 46, 49 to 52) ------------------
    // `value` is the message's 32-bit value (0 for 40-byte types).
    void HandleWatcherRequest(std::uint8_t type, std::int32_t senderNo, std::int32_t value);

    // Tests: stands for a running game sync whose last confirmed frame is
    // `frame` (none: the layer's own session).
    void SetSyncConfirmedFrameForTesting(std::optional<std::int32_t> frame) { m_SyncConfirmedForTesting = frame; }

private:
    WatchGameSlot* FindSlotByThread(std::int32_t threadNo);

    void SendByRequest(WatchGameSlot& slot, std::int32_t request);
    void SendCharaSelectAdvanceData(WatchGameSlot& slot);
    void SendOrderSelectAdvanceData(WatchGameSlot& slot);
    void SendStartData(WatchGameSlot& slot);
    void SendRoundData(WatchGameSlot& slot);
    void SendStartPhase(WatchGameSlot& slot);
    void SendSelectMembers(WatchGameSlot& slot);
    void SendWatchGameFrameData(WatchGameSlot& slot);
    bool ResendRoundChunk(WatchGameSlot& slot, std::int32_t round, bool live, std::int32_t conf);
    void StreamRoundFrames(WatchGameSlot& slot, std::int32_t round, bool live, std::int32_t conf);
    void SendWatchGameData_SelectScene(WatchGameSlot& slot, std::int32_t request);
    void ResendSelectChunk(WatchGameSlot& slot, std::int32_t request);
    void StreamSelectFrames(WatchGameSlot& slot, std::int32_t request);
    void SendWatchGame_OldMatch(WatchGameSlot& slot);
    void SendOldMatchFrames(WatchGameSlot& slot, const WatchGameReplayEntry& entry);

    // Whether the live data serves frame `frame` of the running round: the
    // confirmed frame lies far enough ahead.
    static bool IsConfirmedPast(std::int32_t frame, std::int32_t conf);
    // Frames start .. start + count - 1 of both players' live key queues;
    // false while either does not hold them.
    bool ReadLiveFrames(std::int32_t start, int count, WatchFrameData& data) const;
    // The same from round block `round` of the replay record; false
    // without one.
    bool ReadRecordFrames(std::int32_t round, std::int32_t start, int count, WatchFrameData& data) const;
    void SendFrameData(WatchGameSlot& slot, const WatchFrameData& data);
    // A watch data record goes to the slot's watcher as a peer message on
    // its channel: the header (no sender or receiver: the channel says
    // whose it is), the type again, and the record from offset 40.
    template <typename Record>
    void SendData(WatchGameSlot& slot, std::uint8_t type, const Record& record)
    {
        std::vector<std::uint8_t> message(Record::kMessageSize, 0);
        OnlineMessageHeader header;
        header.Init(type, static_cast<std::uint16_t>(Record::kMessageSize));
        header.Write(message);
        online_wire::WriteU16(message, OnlineMessageHeader::kSize, type);
        record.Write(std::span(message).subspan(watch_game_data::kDataOffset));
        SendWatcherData(slot, message);
    }
    void SendWatcherData(WatchGameSlot& slot, std::span<const std::uint8_t> message);
    void SendChatValue(const WatchGameSlot& slot, std::uint8_t type, std::int32_t value);
    void SendSelectMember(const WatchGameSlot& slot, int entry, const WatchSelectMember& member);

    OnlineMatchingImpl& m_Layer;
    std::optional<std::int32_t> m_SyncConfirmedForTesting;
};

} // namespace application
