#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <mutex>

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

    std::int32_t GetStartBattlePhase()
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

    std::mutex m_StartPhaseMutex;
    std::int32_t m_StartBattlePhase = kPhaseNone; // under m_StartPhaseMutex
    std::mutex m_StageMutex;
    Stage m_Stage; // under m_StageMutex

    std::array<SceneFrames, kRoundCount> m_RoundFrames{};
    SceneFrames m_CharaSelectFrames;
    SceneFrames m_OrderSelectFrames;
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
};

} // namespace application
