#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/onlinebase/CustomizeColor.h"
#include "app/onlinebase/OnlineTeamEntry.h"

namespace application {

class OnlineMatchingImpl;
struct OnlineWatchGameState;
struct WatchGameSlot;

// The watcher's side of the watch game: the requests for each piece of the
// watched match, the storing of what arrives and the checks that find the
// gaps, and the answers the playback reads. Its state is the match layer's
// (OnlineWatchGameState); this class holds the work. Everything runs on the
// game thread under the client's callback lock, except the queries the
// replay's pacing and the battle make, which take only the locks of what
// they read.
class WatchGameWatcher {
public:
    // Request kinds: each asks the watched member for one piece.
    static constexpr std::int32_t kKindStart = 1;
    static constexpr std::int32_t kKindCharaSelectAdvance = 2;
    static constexpr std::int32_t kKindCharaSelectFrames = 3;
    static constexpr std::int32_t kKindOrderSelectAdvance = 4;
    static constexpr std::int32_t kKindOrderSelectFrames = 5;
    static constexpr std::int32_t kKindFirstRound = 6;
    static constexpr std::int32_t kKindLastRound = 10;
    static constexpr std::int32_t kKindFrames = 11;
    // A frame request from this frame starts the stream.
    static constexpr std::int32_t kStreamStart = 9119;

    explicit WatchGameWatcher(OnlineMatchingImpl& layer) : m_Layer(layer) {}

    // ----- Requests and answers ----------------------------------------------------------
    // Asks the watched member for the piece of `kind` (index: the start
    // frame of a stream or chunk, the round of a round request; 0 there
    // means round kind - 5) and prepares its receive buffer. Answers the
    // size expected; 0 for an unknown kind, which sends nothing.
    std::int32_t SendReqWatchGameData(std::int32_t kind, std::int32_t index);
    // Lobby chat answers of the watched member: 47, 48, 53 and 54.
    void HandleAnswer(std::uint8_t type, std::int32_t senderNo, std::span<const std::uint8_t> message);
    // Data messages 56 to 61 on the slot's channel, their length checked
    // against their type.
    void HandleData(std::span<const std::uint8_t> message);
    // Stores the current receive buffer's data of `kind`: 1 character
    // select advance data, 2 and 4 select-scene frames, 3 order select
    // advance data, 5 start data, 6 round data, 7 frame data.
    void SetReplayData(std::int32_t kind);

    // ----- Reception checks --------------------------------------------------------------
    // The reception checks of a round and of a select scene, run by the
    // connected slot of watch-game thread `threadNo` (1 to 7).
    void UpdateFrameCount(std::int32_t threadNo);
    void UpdateFrameCount_Select(std::int32_t threadNo);

    // ----- What the playback asks -------------------------------------------------------
    std::int32_t GetConfirmFrame(int round) const;
    std::int32_t GetLastFrame(int round) const;
    bool TeamAppendMember(int side);
    int GetTeamMemberAvatarID(int side, int index) const;
    bool FrameCheck(int now, int speed);
    std::uint32_t GetInput(int side, int frame) const;
    int GetLiveDelay() const;
    OnlineTeamEntry GetTeamEntry(int side, int index) const;
    CustomizeColor GetCustomizeColor(int side, int character, int slot) const;

    // Forgets everything the watcher side keeps of the watched match.
    void Reset();
    // Forgets the receive buffer the last request prepared and the data
    // messages taken into it. The advance data stay: a rematch plays their
    // teams, colours and order again.
    void ClearExchangeBuffers();

private:
    OnlineWatchGameState& State() const;
    // The slot of the watch-game thread that watches (the current thread).
    WatchGameSlot* FindCurrentSlot() const;
    WatchGameSlot* FindSlot(std::int32_t threadNo) const;
    // Logs a refused message once per sender and type.
    void Refuse(std::int32_t senderNo, std::uint8_t type, const char* fault);

    void OnStartBattlePhase(std::int32_t phase);
    void OnSelectAvatarData(std::span<const std::uint8_t> message);
    void OnLastFrame(std::int32_t lastFrame);
    void OnLastRound(std::int32_t finalRound);

    // Copies a data message into the receive buffer its type's request
    // prepared; false (logged) when none is.
    bool TakeIntoBuffer(std::uint8_t type, std::span<const std::uint8_t> data);
    void OnStartData(std::span<const std::uint8_t> message);
    void OnRoundData(std::span<const std::uint8_t> message);
    void OnFrameData(std::span<const std::uint8_t> message);
    void OnCharaSelectAdvanceData(std::span<const std::uint8_t> message);
    void OnOrderSelectAdvanceData(std::span<const std::uint8_t> message);
    void OnSelectSceneFrames(std::span<const std::uint8_t> message);

    void StoreCharaSelectAdvance();
    void StoreStartData();
    void PackStartColors();
    std::optional<std::array<std::string, 2>> WatchedPlayerNames() const;
    void StoreRoundData();
    void StoreFrameData();
    void StoreSelectFrames(bool charaSelect);

    // Both checks: due (wait + 60 ms since the last) and not paused.
    bool IsCheckDue(WatchGameSlot& slot);
    void QueueFirstGap(WatchGameSlot& slot);
    // The first chunk that has not arrived (457 when all have).
    std::int32_t FirstMissingChunk() const;
    // Moves the confirmed frame to the first missing chunk; answers
    // whether it changed.
    bool AdvanceConfirmed(std::int32_t& confirmed, std::int32_t last) const;
    void MarkWatchStarted(const char* line);
    // The select-scene phase the scripts set (1 character select, 3 order
    // select playing).
    std::int32_t GetSelectScenePhase() const;

    OnlineMatchingImpl& m_Layer;
};

} // namespace application
