#pragma once

#include <array>
#include <cstdint>

namespace application {

// The state of a match apart from the fighters: per side who plays and its
// scores, which side joined second, the round time and the arcade stage. For
// now only the members that the script library and the AI read and that the
// debug functions change; the battle library that writes them (game states,
// scores, rounds, teams, training, trial and tutorial state) comes with the
// battle. Built on first use; lives until exit. Game thread only.
class BattleProfile {
public:
    static constexpr int kSideCount = 2;
    static constexpr std::int32_t kMaxScore = 99'999'999;

    // One side of the match.
    struct PlayerState {
        // 0 ready, 1 playing, 2 continue, 3 game over, 4 name entry.
        std::int32_t game_state = 0;
        // 0 to 3; 1 while the side plays.
        std::int32_t game_operation = 0;
        // The three score counters, each capped at kMaxScore, and the wins.
        std::int32_t stage_score = 0;
        std::int32_t total_score = 0;
        std::int32_t battle_score = 0;
        std::int32_t win_count = 0;
    };

    // The special-move and finish counters of the current battle, for the
    // trophies; each stops at kMaxCount instead of wrapping.
    struct BattleSkillHitData {
        static constexpr std::int32_t kMaxCount = 99999999;

        std::int32_t skill_hit = 0;
        std::int32_t ex_skill_hit = 0;
        std::int32_t super_skill_hit = 0;
        std::int32_t ex_super_skill_hit = 0;
        std::int32_t hyper_skill_hit = 0;
        std::int32_t drive_cancel = 0;
        std::int32_t super_cancel = 0;
        std::int32_t hd_cancel = 0;
        std::int32_t max_cancel = 0;
        std::int32_t perfect_win = 0;
        std::int32_t straight_win = 0;
        std::int32_t super_skill_finish = 0;
        std::int32_t zenith_finish = 0;

        static void Increment(std::int32_t& counter) noexcept
        {
            if (counter < kMaxCount) ++counter;
        }
        bool operator==(const BattleSkillHitData&) const = default;
    };

    static BattleProfile& GetInstance()
    {
        static BattleProfile profile;
        return profile;
    }

    // Starts (true) or stops (false) the round-time count-down. Offline
    // nothing else happens.
    void RoundTimeCountDown(bool on) noexcept { m_FlgRoundTimeCountDown = on; }

    std::array<PlayerState, kSideCount> m_PlayerState{};
    // Remaining round time, 16.16 fixed point seconds.
    std::int32_t m_RoundTimeCount = 0;
    // The side that joined second.
    std::int32_t m_ChallengerSide = 0;
    // 1-based.
    std::uint32_t m_ArcadeStage = 1;
    std::uint32_t m_ArcadeFinalStage = 0;
    // The round timer is running.
    bool m_FlgRoundTimeCountDown = false;
    // The arcade run has passed its last stage.
    bool m_FlgArcadeStageOver = false;
    BattleSkillHitData m_BattleSkillHitData;
};

} // namespace application
