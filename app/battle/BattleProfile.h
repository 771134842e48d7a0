#pragma once

#include <array>
#include <cstdint>

namespace application {

// The round and match record, as far as the AI reads it: each side's game
// state and the arcade stage. Round flow, scores, training, trial and
// tutorial state join it with the battle profile's own operations. Game
// thread only.
class BattleProfile {
public:
    struct PlayerState {
        // 0 to 3; 1 while the side plays.
        std::int32_t game_operation = 0;
    };

    static BattleProfile& GetInstance()
    {
        static BattleProfile instance;
        return instance;
    }

    std::array<PlayerState, 2> m_PlayerState{};
    // 1-based.
    std::uint32_t m_ArcadeStage = 1;
};

} // namespace application
