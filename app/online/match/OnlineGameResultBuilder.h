#pragma once

#include <cstdint>
#include <span>

#include "app/battle/profile/BattleProfile.h"
#include "app/onlinebase/OnlineGameResult.h"

namespace application {

// What decides how the two sides of a finished game compare: the room's
// matching type (ranked) and, outside ranked games, its versus mode.
struct OnlineGameRules {
    // Versus mode whose games are won by single-battle wins rather than by
    // the fighters left.
    static constexpr std::int32_t kVsModeSingleBattle = 1;

    bool m_FlgRanked = false;
    std::int32_t m_VsMode = 0;
};

// The two results of the game the battle profile holds: the local side's
// first, then the peer's. Each side's result copies its point map and team
// (in a ranked game every team character earns 1,000 more points); the side
// with the higher value wins, equal values draw, and the loser keeps a tenth
// of each character's points. The value is the fighters left, or the
// single-battle wins under kVsModeSingleBattle outside ranked games; values
// compare unsigned. False, the results untouched, for a local side other
// than 0 and 1.
bool BuildGameResults(std::span<const BattleProfile::PlayerState, BattleProfile::kSideCount> sides, int localSide,
                      const OnlineGameRules& rules, OnlineGameResults& results);
inline bool BuildGameResults(const BattleProfile& profile, int localSide, const OnlineGameRules& rules,
                             OnlineGameResults& results)
{
    return BuildGameResults(profile.m_PlayerState, localSide, rules, results);
}

} // namespace application
