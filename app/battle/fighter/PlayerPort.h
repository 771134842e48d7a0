#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/anim/AnimDelegateBase.h"
#include "app/input/InputHook.h"
#include "app/input/InputReader.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdVector3.h"

namespace application {

class AnimObjIdentity;
class BattleEnvironment;
class LuaState;
class PlayerController;

// The point through which the program reaches the two fighters. It owns the
// two player controllers (index = side) and, as an input hook, advances them
// at the start of every frame and catch-up pass, side 0 first. It keeps what
// belongs to the pair: the side that landed the last attack, the operation
// lock, the invincibility of both, the training AI's guard timer and the
// frame's projectile counts; after the battle scene's collision pass it
// resolves joints between the fighters and keeps a held pair inside the
// stage's edges. Built on first use, right after the battle profile, at the
// latest when the script host registers the native libraries; lives until
// exit.
//
// Determinism: positions, joints and the edge clamp are `float` in a fixed
// order; nothing here reads a clock. Game thread only, except the key-
// operation mutex, which also guards the controllers' key-operation queues
// for the watch-game sender's thread.
class PlayerPort final : public InputHook {
public:
    static constexpr int kSideCount = 2;
    // The stage's edges that a held pair is kept within.
    static constexpr float kStageEdgeX = 789.0f;
    // The guard timer's value while a weak pause replies.
    static constexpr std::int32_t kZenithGuardFrames = 25;

    static PlayerPort& GetInstance();

    // Joins the program's input root.
    PlayerPort();
    // Joins the given input root.
    explicit PlayerPort(InputRoot& root);
    ~PlayerPort() override;
    PlayerPort(const PlayerPort&) = delete;
    PlayerPort& operator=(const PlayerPort&) = delete;

    // The frame step; a catch-up pass runs the extra-frame form of the
    // key-operation step. The root is not used.
    void OnInputFrame(InputRoot& root) override;
    void OnExtraFrame(InputRoot& root) override;

    // Run by the battle scene right after the collision pass: rolls the
    // projectile counts, applies the joints each controller imposes on the
    // other and keeps a joined pair within the stage's edges.
    void PostCollisionStep();

    // side & 1.
    PlayerController& GetPlayer(int side) noexcept { return *m_Player[static_cast<std::size_t>(side & 1)]; }

    // The side's fighter body: the main animation object that the side's
    // controller drives. Null for a side outside 0..1 and while the
    // controller drives no live object (before the battle makes the fighter
    // and after it is gone), so that the AI, the motion step's facing
    // options and the scripts see "no fighter" rather than a stale one.
    AnimDelegateBase* GetBodyDelegate(int side) const noexcept;

    // The colour variation of the side's controller; 0 outside 0..1.
    int GetColorVariation(int side) const noexcept;
    void SetColorVariation(int side, int variation) noexcept;

    // The battle parts that the fighters ask (the system's unless a test set
    // one).
    BattleEnvironment& GetEnvironment() const noexcept { return *m_Environment; }
    void SetEnvironment(BattleEnvironment& environment) noexcept { m_Environment = &environment; }

    // The score of the side's last hit, shown by the debug text.
    std::int32_t GetLastHitScore(int side) const noexcept { return m_LastHitScore[static_cast<std::size_t>(side & 1)]; }
    void SetLastHitScore(int side, std::int32_t score) noexcept
    {
        m_LastHitScore[static_cast<std::size_t>(side & 1)] = score;
    }

    // For a human side facing a computer side: adds 1 to
    // TARN.AIGameMissionResult[key] of the main Lua state (a missing or
    // non-numeric count is 0). The stack is left as it was found.
    void CountAIGameMissionResult(int side, const char* key);

    // How UpdateAIGameMissionResult combines the recorded number with a
    // value.
    enum class MissionUpdate { kAdd, kKeepMaximum };
    // The one access to the AI missions' record, TARN.AIGameMissionResult
    // of the main Lua state: its number under `key` (0 when missing or not
    // a number) becomes that number plus `value` or the larger of the two.
    // Reads and writes are raw, so a script's metatables cannot raise
    // inside the fighters' steps or the collision pass; nothing happens
    // without a main state or when either table is missing. The stack is
    // left as it was found.
    static void UpdateAIGameMissionResult(const char* key, MissionUpdate how, double value);

    // The lock flag. While the synchroniser re-simulates an online match a
    // cleared flag still locks outside the recorded round: only begin <
    // sync frame < end unlocks, compared as unsigned 32-bit numbers, so an
    // unset begin (-1) keeps the lock and an unset end (-1) never closes
    // the window.
    bool IsOperationLocked() const;
    void SetOperationLock(bool locked) noexcept { m_FlgOperationLock = locked; }

    // The round set-up's handicaps: both sides' attack and defence rates
    // back to 1, then, in round 1, the versus levels or the continue
    // service of the main script table.
    void ApplyRoundStartHandicaps();

    // Both controllers' debug texts, side 0 first.
    void DrawDebugInfo();

    // Registers AnimTest into the main state, then reads the fighter
    // parameters from GameParams.Player; an error there is reported and the
    // remaining parameters keep their built-in values.
    static void RegisterLuaLibrary(LuaState& state);

    // The fighter's position at the start of the frame (the controller's);
    // the origin for a side outside 0..1.
    halde::HdVector3 GetPositionOnNewFrame(int side) const noexcept;
    void SetPositionOnNewFrame(int side, const halde::HdVector3& position) noexcept;

    // The projectile hook counts each of its side's projectiles once a
    // frame; the AI reads the count of the frame before.
    void AddMissileCount(int side) noexcept { ++m_MissileCount[static_cast<std::size_t>(side & 1)]; }
    std::int32_t GetPreviousMissileCount(int side) const noexcept
    {
        return m_PreviousMissileCount[static_cast<std::size_t>(side & 1)];
    }

    // The menu-style readers of the first two users' inputs, bound on the
    // first frame that has users.
    const InputReader& GetInputReader(int side) const noexcept
    {
        return m_InputReaders[static_cast<std::size_t>(side & 1)];
    }
    bool AreInputReadersBound() const noexcept { return m_FlgInputReadersBound; }

    // Held around every access to the controllers' key-operation queues.
    std::mutex& GetKeyOperationMutex() noexcept { return m_KeyOperationMutex; }

    // The battle's source of object identities, installed around the
    // fighters' step so that what they make draws from it as in the node's
    // own steps. The battler node names its source while it is the current
    // battle, and clears it when it goes; null: the program-wide source.
    static void SetBattleObjectIdentity(AnimObjIdentity* identity) noexcept;

    // Forgets both colour variations and frame positions.
    void Reset();

private:
    void StepFrame(bool extraFrame);
    void UpdateInputReaders();
    bool IsFramePaused() const;
    void AdvanceFighters(bool extraFrame);

    std::mutex m_KeyOperationMutex;
    std::array<std::unique_ptr<PlayerController>, kSideCount> m_Player;

public:
    // The side whose attack last connected; the battle scene steps the
    // other side first.
    std::int32_t m_LastAttackSide = 0;
    // Held at kZenithGuardFrames while a weak pause replies, then counts
    // down to 0.
    std::int32_t m_TrainingModeAIZenithGuardTimer = 0;

private:
    bool m_FlgOperationLock = true;

public:
    // No fighter loses health while set.
    bool m_FlgAvatarInvincible = false;

private:
    bool m_FlgInputReadersBound = false;
    std::array<InputReader, kSideCount> m_InputReaders;
    std::array<std::int32_t, kSideCount> m_MissileCount{};
    std::array<std::int32_t, kSideCount> m_PreviousMissileCount{};
    std::array<std::int32_t, kSideCount> m_LastHitScore{};
    BattleEnvironment* m_Environment;
};

} // namespace application
