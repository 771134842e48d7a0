#pragma once

#include <cstdint>

namespace application {

// The little state that belongs to the pair of fighters rather than to one:
// which side landed the last attack, the training AI's guard timer, whether
// the fighters' operation is locked and whether no fighter loses health.
// The player port owns these; until it carries them the controllers read
// and write them here, under the port's names. Built on first use; lives
// until exit. Game thread only.
struct PlayerPairState {
    std::int32_t m_LastAttackSide = 0;
    std::int32_t m_TrainingModeAIZenithGuardTimer = 0;
    bool m_FlgOperationLocked = true;
    bool m_FlgAvatarInvincible = false;

    // The round has not started: the fighters take no commands.
    bool IsOperationLocked() const noexcept { return m_FlgOperationLocked; }

    static PlayerPairState& GetInstance()
    {
        static PlayerPairState state;
        return state;
    }
};

} // namespace application
