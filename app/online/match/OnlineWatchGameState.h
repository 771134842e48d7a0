#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "app/online/match/WatchGameData.h"
#include "app/replay/ReplayRecord.h"

namespace application {

// What a watcher keeps of the lobby match it watches: whether it watches,
// the slot it watches through, the phase the watched match started in,
// what it last asked the host for and since when, how far each round and
// select scene has arrived and where each ends, the pair it watches and
// the flags of the lobby connection's watcher duties. The final round the
// host announced is the watch-game replay list's (under its lock).
//
// The start battle phase and the request stage with its timer are shared
// with the watch-game slots' handlers, so each is read and written only
// under its own lock (the start-phase lock, the stage mutex); the rest is
// game-thread state.
struct OnlineWatchGameState {
    static constexpr int kRoundCount = 5;

    // Start battle phases.
    static constexpr std::int32_t kPhaseNone = -1;
    static constexpr std::int32_t kPhaseBattle = 0;
    static constexpr std::int32_t kPhaseOrderSelect = 1;
    static constexpr std::int32_t kPhaseCharaSelect = 2;

    // Request stages: the data the watcher waits for, which is also the
    // request kind that asked for it.
    static constexpr std::int32_t kStageNone = 0;
    static constexpr std::int32_t kStageStart = 1;
    static constexpr std::int32_t kStageCharaSelectAdvance = 2;
    static constexpr std::int32_t kStageCharaSelect = 3;
    static constexpr std::int32_t kStageOrderSelectAdvance = 4;
    static constexpr std::int32_t kStageOrderSelect = 5;
    // Round data of round stage - 5 (1 to 5).
    static constexpr std::int32_t kStageFirstRound = 6;
    static constexpr std::int32_t kStageLastRound = 10;
    static constexpr std::int32_t kStageFrames = 11;

    // Received-frame flags: flag j says frames 20j to 20j + 19 arrived. One
    // set serves the running round or select scene.
    static constexpr std::size_t kChunkCount = 457;

    // How far a round or select scene has arrived without gaps, and where
    // the host said it ends (0 until then).
    struct SceneFrames {
        std::int32_t m_Confirmed = 0;
        std::int32_t m_Last = 0;
    };

    // The request stage and its timer, read together.
    struct Stage {
        std::int32_t m_Stage = kStageNone;
        // Online clock milliseconds of its start; 0 when stopped.
        std::int64_t m_TimerMs = 0;
    };

    std::int32_t GetStartBattlePhase() const
    {
        std::lock_guard lock(m_StartPhaseMutex);
        return m_StartBattlePhase;
    }
    void SetStartBattlePhase(std::int32_t phase)
    {
        std::lock_guard lock(m_StartPhaseMutex);
        m_StartBattlePhase = phase;
    }
    Stage GetStage()
    {
        std::lock_guard lock(m_StageMutex);
        return m_Stage;
    }
    // A new stage starts with its timer stopped.
    void SetStage(std::int32_t stage)
    {
        std::lock_guard lock(m_StageMutex);
        m_Stage = Stage{stage, 0};
    }
    // Empties the received-frame flags between two rounds or scenes.
    void ClearReceivedArea() { m_ReceivedChunks.reset(); }

    // The local member watches a match (watcher mode); it watches through
    // the slot of the watch-game slots' current thread number.
    bool m_FlgWatching = false;

    mutable std::mutex m_StartPhaseMutex;
    std::int32_t m_StartBattlePhase = kPhaseNone; // under m_StartPhaseMutex
    std::mutex m_StageMutex;
    Stage m_Stage; // under m_StageMutex

    // The confirmed and last frames are read by the replay's pacing while
    // it holds the record lock, so they have a lock of their own that
    // nothing is taken under.
    SceneFrames GetRoundFrames(std::int32_t round) const
    {
        if (round < 0 || round >= kRoundCount) return {};
        std::lock_guard lock(m_FramesMutex);
        return m_RoundFrames[static_cast<std::size_t>(round)];
    }
    void SetRoundFrames(std::int32_t round, SceneFrames frames)
    {
        if (round < 0 || round >= kRoundCount) return;
        std::lock_guard lock(m_FramesMutex);
        m_RoundFrames[static_cast<std::size_t>(round)] = frames;
    }
    // Stage 3 (or phase 1) is the character select, anything else the order
    // select.
    SceneFrames GetSelectFrames(bool charaSelect) const
    {
        std::lock_guard lock(m_FramesMutex);
        return charaSelect ? m_CharaSelectFrames : m_OrderSelectFrames;
    }
    void SetSelectFrames(bool charaSelect, SceneFrames frames)
    {
        std::lock_guard lock(m_FramesMutex);
        (charaSelect ? m_CharaSelectFrames : m_OrderSelectFrames) = frames;
    }

    mutable std::mutex m_FramesMutex;
    std::array<SceneFrames, kRoundCount> m_RoundFrames{}; // under m_FramesMutex
    SceneFrames m_CharaSelectFrames;                      // under m_FramesMutex
    SceneFrames m_OrderSelectFrames;                      // under m_FramesMutex
    // The round the received round data named (0 to 4).
    std::int32_t m_RoundIndex = 0;
    // Member numbers of the two players watched (P1, P2); 0 none.
    std::int32_t m_WatchedP1 = 0;
    std::int32_t m_WatchedP2 = 0;
    // The watched match no longer appears among the lobby's matches.
    bool m_FlgWatchGameNotExist = false;
    // The running round or select scene has arrived whole and the next one
    // was asked for: each completion happens once.
    bool m_FlgRecvComplete = false;
    // Online clock milliseconds of the last frame resend asked for.
    std::int64_t m_LastResendMs = 0;
    std::bitset<kChunkCount> m_ReceivedChunks;

    // Character-select data before any arrived: empty teams.
    static WatchCharaSelectAdvanceData NoCharaSelect()
    {
        WatchCharaSelectAdvanceData data;
        for (SelectData& side : data.m_Sides) side.m_Team = PackTeamEntries(OnlineTeamEntries{});
        return data;
    }
    // Order-select data before any arrived: no member at any position.
    static WatchOrderSelectAdvanceData NoOrder()
    {
        WatchOrderSelectAdvanceData order;
        order.m_AvatarIds.fill(-1);
        return order;
    }

    // ----- Reception ---------------------------------------------------------------------
    // The receive buffer the last request prepared: the data message type
    // that may fill it (56 to 61; 0 none), its size and how much arrived.
    // A data message of another type finds no buffer prepared for it.
    struct ReceiveBuffer {
        std::uint8_t m_Type = 0;
        std::size_t m_Expected = 0;
        std::size_t m_Length = 0;
    };
    ReceiveBuffer m_Receive;
    // What arrived last of each kind; the advance data stay for the teams,
    // colours and the order of a rematch.
    WatchStartData m_StartData;
    WatchRoundData m_RoundData;
    WatchFrameData m_FrameData;
    WatchSelectSceneFrames m_SelectFrames;
    WatchCharaSelectAdvanceData m_CharaSelectAdvance = NoCharaSelect();
    WatchOrderSelectAdvanceData m_OrderSelectAdvance = NoOrder();
    // The select scenes' words of each side by frame (character select,
    // order select), under m_SelectSceneMutex.
    static constexpr std::size_t kSelectFrames = ReplayRecord::kFramesPerSide;
    using SelectWords = std::array<std::array<std::uint32_t, kSelectFrames>, ReplayRecord::kSideCount>;
    std::recursive_mutex m_SelectSceneMutex;
    std::unique_ptr<SelectWords> m_CharaSelectWords = std::make_unique<SelectWords>();
    std::unique_ptr<SelectWords> m_OrderSelectWords = std::make_unique<SelectWords>();
    // The start frame the next select-scene chunk should have: a chunk
    // that starts before it is one asked for again.
    std::int32_t m_NextSelectStart = 0;

    // ----- Playback controls ---------------------------------------------------------------
    // The scripts' play speed and select-scene pause; the frame check's
    // stop flag, which the input readers take as "no input yet".
    std::atomic<std::int32_t> m_PlaySpeed{1};
    std::atomic<bool> m_FlgPauseOfSelectScene{false};
    std::atomic<bool> m_FlgFrameCheckStop{false};
    // 0 until start data was first accepted, 1 from then, -1 once the
    // watch-game data were torn down after that.
    std::atomic<std::int32_t> m_WatchGameState{0};
};

} // namespace application
