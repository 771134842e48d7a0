#pragma once

#include <array>
#include <cstdint>

namespace application {

// The player record attached to a leaderboard entry's replay. The empty
// detail is zero everywhere.
struct RankingReplayDetail {
    static constexpr int kTeamSize = 3;

    std::uint32_t m_PlayerSkillPoint = 0;
    // Rank experience in the low 32 bits, the rank icon in the high 32.
    std::uint64_t m_RankPair = 0;
    // Best-character points in the low 32 bits, its icon in the high 32.
    std::uint64_t m_BestCharPair = 0;
    std::int32_t m_RankMatchWin = 0;
    std::int32_t m_RankMatchLose = 0;
    std::int32_t m_MostConsecutiveWins = 0;
    std::uint32_t m_BattleCount = 0;
    std::uint32_t m_BattleCompleteCount = 0;
    std::uint32_t m_BattleRecordPastTen = 0;
    std::int32_t m_PlayerMatchWin = 0;
    std::int32_t m_PlayerMatchLose = 0;
    std::array<std::int8_t, kTeamSize> m_TeamMembers{};
};

} // namespace application
