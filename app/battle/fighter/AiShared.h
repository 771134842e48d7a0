#pragma once

#include <array>
#include <cstdint>

namespace application {

// The values that the fighters, the battle's script functions and the AI
// share. They live with the battle, below the AI, so that both sides read
// and write them without the battle naming the AI. Plain statics of the
// game thread; nothing here is archived except through the battle code that
// owns the meaning of each value.
struct AiShared {
    // Bits of SenseFlags: what the battle code saw of a side during the
    // frame. Set during the collision pass, read by the resumes at the end
    // of the frame, cleared right after them.
    static constexpr std::uint32_t kSenseStandGuard = 0x001;
    static constexpr std::uint32_t kSenseCrouchGuard = 0x002;
    static constexpr std::uint32_t kSenseBody = 0x004;
    static constexpr std::uint32_t kSenseThrowable = 0x008;
    static constexpr std::uint32_t kSenseAttack = 0x010;
    static constexpr std::uint32_t kSenseGuardTouched = 0x020;
    static constexpr std::uint32_t kSenseMissile = 0x080;
    static constexpr std::uint32_t kSenseStickyMissile = 0x100;
    static constexpr std::uint32_t kSenseJumpableMissile = 0x200;
    static constexpr std::uint32_t kSenseRigidGuard = 0x400;

    static constexpr float kNoFixedDifficulty = -1.0f;

    // Per side, the number of the fighter's last judge (collision) event.
    static inline std::array<int, 2> LastJudgeEvent{};
    static inline std::array<std::uint32_t, 2> SenseFlags{};
    // Per side, what the fighter's hit handling marked for the AI (bit
    // 0x20: the dummy guarded a hit).
    static inline std::array<std::uint32_t, 2> EventFlags{};
    // Per side, the attacking projectiles seen in the previous and in the
    // latest AI frame.
    static inline std::array<std::uint32_t, 2> MissileCountPrev{};
    static inline std::array<std::uint32_t, 2> MissileCount{};
    // A difficulty forced by a mission, in [0, 1]; kNoFixedDifficulty none.
    static inline float FixedDifficulty = kNoFixedDifficulty;
    // Set by the debug library, cleared at the end of every factory update.
    static inline bool TestModeDifficulty = false;
    // A scene "training_scene" / "trial_battle_bg_scene" exists (refreshed
    // by every factory update).
    static inline bool TrainingMode = false;
    static inline bool TrialDummyMode = false;
    static inline bool TutorialMode = false;
    static inline int TrialAiActionId = 0;
    static inline int TutorialAiActionId = 0;
};

} // namespace application
